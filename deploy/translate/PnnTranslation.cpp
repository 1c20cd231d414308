// C and C++ translation of PNN and GRNN networks (model type 10): every
// training row becomes a point of constant tables, and the scoring routine
// sums the kernels of the record's scaled distance from every point as the
// system's evaluation does. Inputs are scaled by the network's own column
// centres and spreads.
#include "deploy/translate/PnnTranslation.h"

#include <cmath>
#include <string>
#include <vector>

#include "deploy/translate/ClassifierBlocks.h"
#include "deploy/translate/NetworkTranslation.h"
#include "deploy/translate/SourceText.h"
#include "deploy/translate/SourceTranslator.h"
#include "deploy/translate/TreeTranslation.h"
#include "foundation/NumberFormat.h"
#include "models/neural/NetworkModel.h"
#include "project/ProjectClass.h"

namespace
{

// Returns a string rather than filling a buffer, so that WritePnnTablesC can join braces to the
// number and gather the texts. The digits come before the width here, in the order FormatNumber
// takes them.
std::string Number(double x, int digits, int width)
{
  char text[NUMBER_TEXT_SIZE];
  FormatNumber(x, text, digits, width, false);
  return text;
}

// The line must bring its own leading star and its newline, because only the opening and closing
// marks are added here. It is passed as an argument to "%s", so a percent sign in it is not read
// as a format.
void Comment(SourceTranslator& t, const char* line)
{
  t.WriteSource("/*\n");
  t.WriteSource("%s", line);
  t.WriteSource(" */\n");
}

// The network's points (its training rows) in row order.
std::vector<int> PointRows(NetworkModel* net)
{
  // The position in this list is the point number px of the generated code. All the point tables
  // are written from the same list, so entry px of each one belongs to the same training row.
  std::vector<int> rows;
  // Starting from -1 lets the search find row 0, and each later call continues from the row just
  // found. A negative result ends the walk, and so does a set bit at or past the row count.
  for (int r = net->trainingRows.NextSetBit(-1); r >= 0 && r < net->PnnRowCount();
       r = net->trainingRows.NextSetBit(r))
    rows.push_back(r);
  return rows;
}

// The point, target, sigma and (when needed) weight tables; true when the
// weight table was written.
bool WritePnnTablesC(SourceTranslator& t, NetworkModel* net, const std::vector<int>& points)
{
  const int I = net->inputCount;
  const int n = static_cast<int>(points.size());
  // The tables are written at file scope, before the routine that reads them, so this must run
  // before WriteRoutineOpening.
  Comment(t, " *  Coordinates of training points.\n");
  t.WriteSource("static double PointCenter[%d][%d] = {\n", n, I);
  // One braced row per point, so the table compiles without warnings.
  std::vector<std::string> values;
  for (int r : points)
    for (int j = 0; j < I; j++)
      values.push_back((j == 0 ? "{" : "") +
                       Number(net->rowInputs[static_cast<size_t>(r) * I + j], 17, 26) +
                       (j == I - 1 ? "}" : ""));
  WriteGatheredValues(t, values);
  // One vector gathers every table in turn. Without emptying it here the coordinates would be
  // written again as targets.
  values.clear();
  // A category is written as an integer because the generated code uses it as a subscript, both
  // into ProbVec and, with sigmas per class, into Sigma. A regression target stays a double, since
  // it is multiplied by the kernel value.
  if (net->categoricalTarget)
  {
    Comment(t, " *  Target category for each point.\n");
    t.WriteSource("static long PointTarget[%d] = {\n", n);
    for (int r : points)
      values.push_back(std::to_string(static_cast<int>(net->rowTargets[r])));
  }
  else
  {
    Comment(t, " *  Target value for each point.\n");
    t.WriteSource("static double PointTarget[%d] = {\n", n);
    for (int r : points)
      values.push_back(Number(net->rowTargets[r], 16, 26));
  }
  WriteGatheredValues(t, values);
  values.clear();
  // With mode 4 the sigmas lie class after class, so variable ivar of class c is at inputCount * c
  // + ivar: with 3 inputs, variable 1 of class 2 is Sigma[7]. Mode 2 is indexed by the variable
  // alone, and otherwise the loop reads Sigma[0].
  Comment(t, net->sigmaMode == 4   ? " *  Sigma values (one per variable and class).\n"
             : net->sigmaMode == 2 ? " *  Sigma values (one per variable).\n"
                                   : " *  Sigma values (single sigma for all points).\n");
  t.WriteSource("static double Sigma[%d] = {\n", net->weightCount);
  for (int i = 0; i < net->weightCount; i++)
    values.push_back(Number(net->weights[i], 16, 26));
  WriteGatheredValues(t, values);
  // One point whose weight is not 1 is enough to need the table; when all are 1 the multiplication
  // would change nothing. The result must be handed on to WritePointLoop, which otherwise would
  // name a PointWeight table that was never written, or leave the weights out.
  bool weighted = false;
  for (int r : points)
    weighted = weighted || net->rowWeights[r] != 1.0;
  if (weighted)
  {
    values.clear();
    Comment(t, " *  Weight for each point.\n");
    t.WriteSource("static double PointWeight[%d] = {\n", n);
    for (int r : points)
      values.push_back(Number(net->rowWeights[r], 16, 26));
    WriteGatheredValues(t, values);
  }
  return weighted;
}

// The inputs, continuous ones scaled by the network's own column centres
// and spreads.
void WriteInputs(SourceTranslator& t, NetworkModel* net)
{
  // Centres and spreads are used as a pair: if either array is absent, both are passed as null.
  const bool own = net->columnMedians && net->columnSpreads;
  WriteScaledNetworkInputsC(t, net->inputCount, net->inputs, t.Project->PnnMissingValues,
                            own ? net->columnMedians : nullptr, own ? net->columnSpreads : nullptr);
}

// Leaves the function's brace open. The caller writes the local declarations next, then the
// statements, and closes the function itself.
void WriteRoutineOpening(SourceTranslator& t)
{
  t.WriteSource("\n");
  t.WriteSource("/*----------------------------------------------------------------\n");
  t.WriteSource(" *  Call this routine to compute the predicted value.\n");
  t.WriteSource(" */\n");
  t.WriteSource("void %s%sScoreRecord(void)\n", t.Qualifier, t.Prefix);
  t.WriteSource("{\n");
}

// This goes to the header stream, so it can be called while the routine's body is being written to
// the source. The prototype has no qualifier, because in C++ it lands inside the class definition.
void WritePrototype(SourceTranslator& t)
{
  t.WriteHeader("/*\n");
  t.WriteHeader(" *  Function prototypes.\n");
  t.WriteHeader(" */\n");
  t.WriteHeader("void %sScoreRecord(void);\n", t.Prefix);
}

// The loop over the points up to the kernel value in dist.
void WritePointLoop(SourceTranslator& t, NetworkModel* net, int points, bool weighted)
{
  // The loop over px is left open after the kernel value is ready. The caller adds the statements
  // that accumulate dist and then the closing brace, which is where classification and regression
  // differ.
  Comment(t, " *  Compute distance of input vector from each point.\n");
  // The sums must be zeroed in the generated code itself, because they are locals of a routine
  // that runs once per record.
  if (net->categoricalTarget)
    t.WriteSource("\tfor (tclass=0; tclass<%d; tclass++) ProbVec[tclass] = 0.0;\n",
                  net->outputCount);
  else
  {
    t.WriteSource("\tNumerator = 0.0;\n");
    t.WriteSource("\tDenominator = 0.0;\n");
  }
  t.WriteSource("\tfor (px=0; px<%d; px++) {\n", points);
  t.WriteSource("\t\t/* Compute squared Euclidean distance of input from point */\n");
  t.WriteSource("\t\tdist = 0.0;\n");
  t.WriteSource("\t\tfor (ivar=0; ivar<%d; ivar++) {\n", net->inputCount);
  t.WriteSource("\t\t\tdiff = InputValue[ivar] - PointCenter[px][ivar];\n");
  // The difference is divided by sigma before it is squared, so each variable adds ((x - centre) /
  // sigma) squared. For x = 3, a centre of 1 and a sigma of 2, diff becomes 1 and adds 1 to dist.
  if (net->sigmaMode == 4 && net->categoricalTarget)
    t.WriteSource("\t\t\tdiff /= Sigma[%d*PointTarget[px] + ivar];\n", net->inputCount);
  else if (net->sigmaMode == 2)
    t.WriteSource("\t\t\tdiff /= Sigma[ivar];\n");
  else
    t.WriteSource("\t\t\tdiff /= Sigma[0];\n");
  t.WriteSource("\t\t\tdist += diff * diff;\n");
  t.WriteSource("\t\t}\n");
  Comment(t, " *  Apply the kernel function.\n");
  // From here on dist holds the kernel value and no longer a distance. A squared distance of 1
  // gives about 0.368 with the Gaussian kernel and 0.5 with the reciprocal one.
  if (net->kernelType == 1)
    t.WriteSource("\t\tdist = exp(-dist);\t/* Gaussian */\n");
  else if (net->kernelType == 2)
    t.WriteSource("\t\tdist = 1.0 / (1.0 + dist);\t/* Reciprocal */\n");
  // The weight scales the kernel value, so it has to follow the kernel and not the distance.
  if (weighted)
    t.WriteSource("\t\tdist *= PointWeight[px];\t/* Apply weight for this point */\n");
  // For a far point exp(-dist) underflows to zero, for instance at a squared distance of 800. The
  // floor comes after the weight, so even a point of weight zero still adds 1e-180 to its sum.
  t.WriteSource("\t\tif (dist < 1e-180) dist = 1e-180;\n");
}

bool WritePnnClassifierC(SourceTranslator& t, NetworkModel* net)
{
  ProjectClass* p = t.Project;
  const int K = net->outputCount, I = net->inputCount;
  // The writer object is kept to the end of the function: the probability names and category texts
  // it holds are needed again when the results are stored and the category is decided.
  TreeSourceWriter names(t, 0);
  names.WriteOutputDeclaration("predicted value");
  names.WriteProbabilityDeclarations(false, true);
  const std::vector<int> points = PointRows(net);
  const bool weighted = WritePnnTablesC(t, net, points);
  WritePriorsTableC(t, K, net->classWeights);
  // Settled once, before the routine opens, because it governs which locals are declared.
  // BestCost, BestCat and the cost matrix exist only when the threshold case does not hold, so
  // code written later into the routine may name them only then.
  const bool threshold = ThresholdCaseHolds(p, K);
  WriteRoutineOpening(t);
  t.WriteSource("\tdouble ProbVec[%d];\n", K);
  t.WriteSource("\tdouble diff,dist,psum;\n");
  // These three serve only the products and logarithms of per-class sigmas, and declaring them for
  // the other modes would leave unused variables in the generated code.
  if (net->sigmaMode == 4)
    t.WriteSource("\tdouble *dptr,temp,top;\n");
  t.WriteSource("\tlong px,tclass,ivar,overflow;\n");
  if (!threshold)
  {
    t.WriteSource("\tdouble BestCost,sum;\n");
    t.WriteSource("\tlong BestCat,i,j;\n");
    WriteCostMatrixC(t, K, 12, 16, false);
  }
  WritePrototype(t);
  // The result is set to missing before the inputs are prepared, so that a routine left early
  // still reports a missing category. A text target holds a string and needs strcpy; otherwise the
  // predicted value takes the missing index.
  if (t.CheckMissing)
  {
    Comment(t, " *  Initialize to missing values in case we can't classify this case.\n");
    if (SourceTranslator::IsTextVariable(p->TargetVariable))
      t.WriteSource("\tstrcpy(%sPredictedValue,%sMissing_Category);\n", t.Prefix, t.Prefix);
    else
      t.WriteSource("\t%sPredictedValue = %sMissing_Index;\n", t.Prefix, t.Prefix);
  }
  for (const std::string& name : names.ProbNames)
    t.WriteSource("\t%s = 0.0;\n", name.c_str());
  WriteInputs(t, net);
  WritePointLoop(t, net, static_cast<int>(points.size()), weighted);
  Comment(t, " *  Accumulate probability for each target category.\n");
  // Adds to the category of the point itself, so after the loop ProbVec holds one kernel sum per
  // category, not yet a probability.
  t.WriteSource("\t\tProbVec[PointTarget[px]] += dist;\n");
  t.WriteSource("\t}\n");
  Comment(t, " *  Compute probability for each target category.\n");
  t.WriteSource("\tpsum = 0.0;\n");
  t.WriteSource("\toverflow = 0;\n");
  // Per-class sigmas give each category's kernel a different volume, so each sum is divided by the
  // product of its own sigmas before the prior is applied and the results are scaled to add up to
  // 1.
  if (net->sigmaMode == 4)
  {
    // A sigma product too small for a double: the category sums are
    // compared in logarithms instead.
    t.WriteSource("\tfor (tclass=0; tclass<%d; tclass++) {\n", K);
    // dptr points at the first sigma of the category, so dptr[ivar] below is the same element the
    // point loop reads as inputs * category + ivar.
    t.WriteSource("\t\tdptr = Sigma + %d*tclass;\n", I);
    t.WriteSource("\t\ttemp = 1.0;\n");
    t.WriteSource("\t\tfor (ivar=0; ivar<%d; ivar++) {\n", I);
    t.WriteSource("\t\t\ttemp *= dptr[ivar];\n");
    t.WriteSource("\t\t}\n");
    // One small product is enough to send all categories through logarithms, since they must be
    // compared on the same scale. With 100 inputs and every sigma at 0.01 the product is 1e-200,
    // which is below the limit.
    t.WriteSource("\t\tif (temp < 1e-190) overflow = 1;\n");
    t.WriteSource("\t}\n");
    t.WriteSource("\tif (overflow) {\n");
    t.WriteSource("\t\ttop = -HUGE_VAL;\n");
    t.WriteSource("\t\tfor (tclass=0; tclass<%d; tclass++) {\n", K);
    t.WriteSource("\t\t\tdptr = Sigma + %d*tclass;\n", I);
    // The logarithm of zero is never taken: a category with an empty sum or a zero prior gets
    // minus infinity instead and ends with probability 0.
    t.WriteSource("\t\t\tif (ProbVec[tclass] > 0.0 && Priors[tclass] > 0.0) {\n");
    t.WriteSource("\t\t\t\ttemp = log(ProbVec[tclass]) + log(Priors[tclass]);\n");
    t.WriteSource("\t\t\t\tfor (ivar=0; ivar<%d; ivar++) {\n", I);
    t.WriteSource("\t\t\t\t\ttemp -= log(dptr[ivar]);\n");
    t.WriteSource("\t\t\t\t}\n");
    t.WriteSource("\t\t\t} else {\n");
    t.WriteSource("\t\t\t\ttemp = -HUGE_VAL;\n");
    t.WriteSource("\t\t\t}\n");
    t.WriteSource("\t\t\tProbVec[tclass] = temp;\n");
    t.WriteSource("\t\t\tif (temp > top) top = temp;\n");
    t.WriteSource("\t\t}\n");
    t.WriteSource("\t\tfor (tclass=0; tclass<%d; tclass++) {\n", K);
    // Subtracting the largest logarithm makes the best category exactly 1 and keeps the others in
    // range. Logarithms of -1000 and -1002 would both give 0 directly; shifted they give 1 and
    // 0.135, hence probabilities of about 0.881 and 0.119. When no category has a finite logarithm
    // the subtraction would yield NaN, so all are set to 0.
    t.WriteSource("\t\t\tProbVec[tclass] = top == -HUGE_VAL ? 0.0 : exp(ProbVec[tclass] - top);\n");
    t.WriteSource("\t\t\tpsum += ProbVec[tclass];\n");
    t.WriteSource("\t\t}\n");
    t.WriteSource("\t\tfor (tclass=0; tclass<%d; tclass++) {\n", K);
    t.WriteSource("\t\t\tProbVec[tclass] = psum > 0.0 ? ProbVec[tclass] / psum : 0.0;\n");
    t.WriteSource("\t\t}\n");
    t.WriteSource("\t} else {\n");
    // Here each product is at least 1e-190, so the division is done directly, and the products are
    // recomputed because the test above kept none of them.
    t.WriteSource("\t\tfor (tclass=0; tclass<%d; tclass++) {\n", K);
    t.WriteSource("\t\t\tdptr = Sigma + %d*tclass;\n", I);
    t.WriteSource("\t\t\ttemp = 1.0;\n");
    t.WriteSource("\t\t\tfor (ivar=0; ivar<%d; ivar++) {\n", I);
    t.WriteSource("\t\t\t\ttemp *= dptr[ivar];\n");
    t.WriteSource("\t\t\t}\n");
    t.WriteSource("\t\t\tProbVec[tclass] /= temp;\n");
    t.WriteSource("\t\t\tProbVec[tclass] *= Priors[tclass];\n");
    t.WriteSource("\t\t\tpsum += ProbVec[tclass];\n");
    t.WriteSource("\t\t}\n");
    t.WriteSource("\t\tif (psum < 1e-190) psum = 1e-190;\n");
    t.WriteSource("\t\tfor (tclass=0; tclass<%d; tclass++) ProbVec[tclass] /= psum;\n", K);
    t.WriteSource("\t}\n");
  }
  else
  {
    // With sigmas shared by all categories, the product of sigmas would be the same factor for
    // each and cancel in the final division, so it is left out. Sums of 0.2 and 0.6 with equal
    // priors of 0.5 become 0.1 and 0.3, then 0.25 and 0.75.
    t.WriteSource("\tfor (tclass=0; tclass<%d; tclass++) {\n", K);
    t.WriteSource("\t\tProbVec[tclass] *= Priors[tclass];\n");
    t.WriteSource("\t\tpsum += ProbVec[tclass];\n");
    t.WriteSource("\t}\n");
    // Guards the division below against a zero sum, which arises when every category that has
    // points has a zero prior.
    t.WriteSource("\tif (psum < 1e-190) psum = 1e-190;\n");
    t.WriteSource("\tif (overflow) {\n");
    t.WriteSource("\t\tfor (tclass=0; tclass<%d; tclass++) ProbVec[tclass] = 0.0;\n", K);
    t.WriteSource("\t} else {\n");
    t.WriteSource("\t\tfor (tclass=0; tclass<%d; tclass++) ProbVec[tclass] /= psum;\n", K);
    t.WriteSource("\t}\n");
  }
  // Bounded by both counts, so neither a missing probability name nor an entry past the end of
  // ProbVec is used.
  for (int k = 0; k < K && k < static_cast<int>(names.ProbNames.size()); k++)
    t.WriteSource("\t%s = ProbVec[%d];\n", names.ProbNames[k].c_str(), k);
  WriteCategoryDecisionC(t, K, names.CategoryTexts);
  t.WriteSource("/*\n");
  t.WriteSource(" *  Finished calculation.  The predicted category is in %sPredictedValue.\n",
                t.Prefix);
  t.WriteSource(" */\n");
  t.WriteSource("\treturn;\n");
  t.WriteSource("}\n");
  return true;
}

bool WriteGrnnRegressionC(SourceTranslator& t, NetworkModel* net)
{
  ProjectClass* p = t.Project;
  char target[VariableNameLength * 2 + 8];
  // Escaped text can be longer than the name, hence the buffer of twice the name length. A project
  // without a target variable gives an empty name.
  EscapeCommentText(p->TargetVariable ? p->TargetVariable->Name : "", target, sizeof(target));
  // In C++ the predicted value is a class member, so it is written to the header alone. In C the
  // source file holds the one definition and the header only declares it with the storage prefix.
  if (t.Language == 2)
  {
    t.WriteHeader("/*\n");
    t.WriteHeader(" *  Variable that will receive predicted value of %s.\n", target);
    t.WriteHeader(" */\n");
    t.WriteHeader("double %sPredictedValue;\t/* Gets computed predicted category */\n", t.Prefix);
  }
  else
  {
    t.WriteSource("/*\n");
    t.WriteSource(" *  Define variable that will receive predicted value of %s.\n", target);
    t.WriteSource(" */\n");
    t.WriteSource("double %sPredictedValue = 0.0;\t/* Gets computed predicted category */\n",
                  t.Prefix);
    t.WriteHeader("/*\n");
    t.WriteHeader(" *  Variable that will receive predicted value of %s.\n", target);
    t.WriteHeader(" */\n");
    t.WriteHeader("%sdouble %sPredictedValue;\t/* Gets computed predicted category */\n",
                  t.StoragePrefix, t.Prefix);
  }
  const std::vector<int> points = PointRows(net);
  const bool weighted = WritePnnTablesC(t, net, points);
  WriteRoutineOpening(t);
  t.WriteSource("\tdouble Numerator,Denominator,diff,dist;\n");
  t.WriteSource("\tlong px,ivar;\n");
  WritePrototype(t);
  if (t.CheckMissing)
  {
    Comment(t, " *  Initialize to missing values in case we can't classify this case.\n");
    // Regression reports missing through the continuous code, set ahead of the inputs so that an
    // early return leaves it in place.
    t.WriteSource("\t%sPredictedValue = %sMissing_Continuous;\n", t.Prefix, t.Prefix);
  }
  WriteInputs(t, net);
  WritePointLoop(t, net, static_cast<int>(points.size()), weighted);
  Comment(t, " *  Accumulate numerator and denominator values.\n");
  // Together these give a mean of the targets weighted by kernel value. Kernels of 0.5 and 0.25
  // for targets 10 and 4 make a numerator of 6 and a denominator of 0.75, so the prediction is 8.
  t.WriteSource("\t\tNumerator += dist * PointTarget[px];\n");
  t.WriteSource("\t\tDenominator += dist;\n");
  t.WriteSource("\t}\n");
  // The floored kernels keep the denominator positive: a record far from
  // every point gets the points' mean target.
  Comment(t, " *  Compute predicted target value.\n");
  t.WriteSource("\t%sPredictedValue = Numerator / Denominator;\n", t.Prefix);
  t.WriteSource("/*\n");
  t.WriteSource(" *  Finished calculation.  The predicted category is in %sPredictedValue.\n",
                t.Prefix);
  t.WriteSource(" */\n");
  t.WriteSource("\treturn;\n");
  t.WriteSource("}\n");
  return true;
}

bool TranslatePnnC(SourceTranslator& t, char* message, int)
{
  NetworkModel* net = t.Project->Network;
  // All the checks come before the first write, so a refused translation leaves no partial text in
  // the source or the header.
  if (!net || net->kind != 2 || !net->weights)
  {
    snprintf(message, TranslationMessageSize, "A neural network model has not been generated.");
    return false;
  }
  // Every input needs its variable; the points need the network's rows.
  for (int j = 0; j < net->inputCount; j++)
    if (!net->inputs[j].Variable)
      return false;
  // The point tables are read from the cached rows. An existing cache is used as it is and one is
  // built only when absent.
  if (!net->rowInputs && !net->BuildPnnRowCache())
    return false;
  return net->categoricalTarget ? WritePnnClassifierC(t, net) : WriteGrnnRegressionC(t, net);
}

} // namespace

// Sets only the source translator, and the rest of the registration keeps its values.
void InstallPnnTranslators()
{
  EditModelRegistration(MODEL_PNN_GRNN)->TranslateSource = TranslatePnnC;
}
