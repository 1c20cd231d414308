// C, C++ and SAS translation of PNN and GRNN networks (model type 10): every
// training row becomes a point of constant tables, and the scoring routine
// sums the kernels of the record's scaled distance from every point as the
// system's evaluation does. Inputs are scaled by the network's own column
// centres and spreads.
#include "deploy/translate/neural/PnnTranslation.h"

#include <cmath>
#include <string>
#include <vector>

#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/neural/NetworkTranslation.h"
#include "deploy/translate/frame/SasFrame.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/TreeTranslation.h"
#include "foundation/NumberFormat.h"
#include "models/neural/common/NetworkModel.h"
#include "project/ProjectClass.h"

namespace
{

// Turns a trained PNN or GRNN network into scoring code, written as text through the
// SourceTranslator. The entry points check the network and its row cache with BoundPnn, then pick
// a classifier or a regression writer by categoricalTarget. The writers list the training points
// with PointRows, write them as tables, write the inputs, and call a loop writer that leaves its
// loop over the points open. The writer then adds its own accumulation line and closes the loop.
// Table order, table names and the weighted flag are shared between these steps, so the tables
// have to be written before the loop that refers to them.
void Comment(SourceTranslator& t, const char* line)
{
  t.WriteSource("/*\n");
  t.WriteSource("%s", line);
  t.WriteSource(" */\n");
}

// The network's points (its training rows) in row order.
std::vector<int> PointRows(NetworkModel* net)
{
  // NextSetBit looks past the index it is given, so starting at -1 lets row 0 be found, and a
  // negative result ends the scan. The position in the returned list, not the row number, becomes
  // the subscript in the generated tables: training rows 0, 2 and 5 become points 0, 1 and 2.
  std::vector<int> rows;
  for (int r = net->trainingRows.NextSetBit(-1); r >= 0 && r < net->PnnRowCount();
       r = net->trainingRows.NextSetBit(r))
    rows.push_back(r);
  return rows;
}

// The numbers of a network's tables as the generated code writes them.
struct PnnTables
{
  std::vector<std::string> Centres;  // point by point, input by input
  std::vector<std::string> Targets;  // category index or value of each point
  std::vector<std::string> Sigmas;
  std::vector<std::string> Weights;  // empty when every point weighs 1
};

// Formats the numbers once for both languages, so the C and SAS tables hold the same digits in the
// same order. Centres are laid out point by point, which both table writers rely on.
PnnTables CollectPnnTables(const NetworkModel* net, const std::vector<int>& points)
{
  const int I = net->inputCount;
  PnnTables tables;
  bool weighted = false;
  for (int r : points)
  {
    // The row cache is one flat array with inputCount values per row: with 3 inputs, input 2 of
    // row 4 is at 4 * 3 + 2 = 14. The cast makes the product a size_t, so a large table cannot
    // overflow an int.
    for (int j = 0; j < I; j++)
      tables.Centres.push_back(NetworkNumber(net->rowInputs[static_cast<size_t>(r) * I + j], 17, 26));
    // A category is written as a whole number because the generated code uses it as a subscript
    // into the probability vector and, with sigmaMode 4, into the sigma table.
    tables.Targets.push_back(net->categoricalTarget
                                 ? std::to_string(static_cast<int>(net->rowTargets[r]))
                                 : NetworkNumber(net->rowTargets[r], 16, 26));
    // One point with a weight other than 1 is enough to write weights for the whole list, because
    // the loop indexes them by point. Weights 1, 1 and 0.5 give three entries, while 1, 1 and 1
    // give none.
    weighted = weighted || net->rowWeights[r] != 1.0;
  }
  // For this kind of network the weights array holds the sigmas. The per-class form is read at
  // inputCount * category + input, so the order here must stay as stored.
  for (int i = 0; i < net->weightCount; i++)
    tables.Sigmas.push_back(NetworkNumber(net->weights[i], 16, 26));
  for (size_t k = 0; weighted && k < points.size(); k++)
    tables.Weights.push_back(NetworkNumber(net->rowWeights[points[k]], 16, 26));
  return tables;
}

// The point, target, sigma and (when needed) weight tables; true when the
// weight table was written.
bool WritePnnTablesC(SourceTranslator& t, NetworkModel* net, const std::vector<int>& points)
{
  const int I = net->inputCount;
  const int n = static_cast<int>(points.size());
  PnnTables tables = CollectPnnTables(net, points);
  Comment(t, " *  Coordinates of training points.\n");
  // The dimensions must agree with the loop limits WritePointLoop writes. With 2 inputs, the
  // values a, b, c, d become "{a", "b}", "{c", "d}", and the separators added later complete the
  // rows. With a single input, both braces go round the same value.
  t.WriteSource("static double PointCenter[%d][%d] = {\n", n, I);
  // One braced row per point, so the table compiles without warnings.
  for (size_t k = 0; k < tables.Centres.size(); k++)
    tables.Centres[k] = (k % I == 0 ? "{" : "") + tables.Centres[k] +
                        (static_cast<int>(k % I) == I - 1 ? "}" : "");
  WriteGatheredValues(t, tables.Centres);
  // The table is of type long for a classifier because its entries serve as subscripts, and of
  // type double for a regression because they are averaged.
  if (net->categoricalTarget)
  {
    Comment(t, " *  Target category for each point.\n");
    t.WriteSource("static long PointTarget[%d] = {\n", n);
  }
  else
  {
    Comment(t, " *  Target value for each point.\n");
    t.WriteSource("static double PointTarget[%d] = {\n", n);
  }
  WriteGatheredValues(t, tables.Targets);
  Comment(t, net->sigmaMode == 4   ? " *  Sigma values (one per variable and class).\n"
             : net->sigmaMode == 2 ? " *  Sigma values (one per variable).\n"
                                   : " *  Sigma values (single sigma for all points).\n");
  t.WriteSource("static double Sigma[%d] = {\n", net->weightCount);
  WriteGatheredValues(t, tables.Sigmas);
  // The result tells the caller whether PointWeight exists. It has to reach WritePointLoop
  // unchanged, or the generated loop would name a table that was never declared.
  if (tables.Weights.empty())
    return false;
  Comment(t, " *  Weight for each point.\n");
  t.WriteSource("static double PointWeight[%d] = {\n", n);
  WriteGatheredValues(t, tables.Weights);
  return true;
}

// The inputs, continuous ones scaled by the network's own column centres
// and spreads.
void WriteInputs(SourceTranslator& t, NetworkModel* net)
{
  // The network's centres and spreads are used as a pair or not at all, since mixing one with a
  // substitute for the other would put the record on a different scale from the points it is
  // compared with.
  const bool own = net->columnMedians && net->columnSpreads;
  WriteScaledNetworkInputsC(t, net->inputCount, net->inputs, t.Project->PnnMissingValues,
                            own ? net->columnMedians : nullptr, own ? net->columnSpreads : nullptr);
}

// Ends just after the opening brace, so the callers write the local declarations next, ahead of
// any generated statement.
void WriteRoutineOpening(SourceTranslator& t)
{
  t.WriteSource("\n");
  t.WriteSource("/*----------------------------------------------------------------\n");
  t.WriteSource(" *  Call this routine to compute the predicted value.\n");
  t.WriteSource(" */\n");
  t.WriteSource("void %s%sScoreRecord(void)\n", t.Qualifier, t.Prefix);
  t.WriteSource("{\n");
}

// Goes to the header output, so it can be called while the routine's body is being written without
// disturbing it. The name carries the Prefix but not the Qualifier that the definition has.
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
  // The generated loop over px is left open on purpose: the caller adds the line that uses dist
  // and then writes the closing brace. The sums are set to zero before the loop because they start
  // afresh for each record.
  Comment(t, " *  Compute distance of input vector from each point.\n");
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
  // With one sigma set per category, the set is chosen by the category of the point, not of the
  // record. For 3 inputs, a point of category 2 and input 1, the subscript is 3 * 2 + 1 = 7.
  if (net->sigmaMode == 4 && net->categoricalTarget)
    t.WriteSource("\t\t\tdiff /= Sigma[%d*PointTarget[px] + ivar];\n", net->inputCount);
  else if (net->sigmaMode == 2)
    t.WriteSource("\t\t\tdiff /= Sigma[ivar];\n");
  else
    t.WriteSource("\t\t\tdiff /= Sigma[0];\n");
  t.WriteSource("\t\t\tdist += diff * diff;\n");
  t.WriteSource("\t\t}\n");
  Comment(t, " *  Apply the kernel function.\n");
  // At this place dist holds the sum of the squared scaled differences, and the kernel overwrites
  // it. A sum of 4 gives exp(-4) = 0.0183 for the Gaussian and 1 / (1 + 4) = 0.2 for the
  // reciprocal kernel.
  if (net->kernelType == 1)
    t.WriteSource("\t\tdist = exp(-dist);\t/* Gaussian */\n");
  else if (net->kernelType == 2)
    t.WriteSource("\t\tdist = 1.0 / (1.0 + dist);\t/* Reciprocal */\n");
  if (weighted)
    t.WriteSource("\t\tdist *= PointWeight[px];\t/* Apply weight for this point */\n");
  // The floor comes after the weight, so a point of weight 0 still adds 1e-180. A Gaussian kernel
  // underflows to 0 for a distant record, exp(-1000) for example, and the floor keeps the sums
  // above 0 for the later divisions and logarithms.
  t.WriteSource("\t\tif (dist < 1e-180) dist = 1e-180;\n");
}

// Writes the output variables, the constant tables and the routine, in that order, so that names
// are declared before the generated routine uses them. The routine adds up kernels per category,
// turns the sums into probabilities that take the priors into account, and ends with the category
// decision.
bool WritePnnClassifierC(SourceTranslator& t, NetworkModel* net)
{
  ProjectClass* p = t.Project;
  const int K = net->outputCount, I = net->inputCount;
  TreeSourceWriter names(t, 0);
  names.WriteOutputDeclaration("predicted value");
  names.WriteProbabilityDeclarations(false, true);
  const std::vector<int> points = PointRows(net);
  const bool weighted = WritePnnTablesC(t, net, points);
  WritePriorsTableC(t, K, net->classWeights);
  // Asked once and kept, because the cost matrix and the locals BestCost, sum, BestCat, i and j
  // are written only when the threshold case does not hold.
  const bool threshold = ThresholdCaseHolds(p, K);
  WriteRoutineOpening(t);
  t.WriteSource("\tdouble ProbVec[%d];\n", K);
  t.WriteSource("\tdouble diff,dist,psum;\n");
  // These locals are used only by the per-category sigma block further down, so they are declared
  // under the same condition. Change both conditions together.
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
  // Written ahead of the inputs, so a record that leaves the routine early shows a missing
  // prediction instead of the one left from the record before. A text target is a character array
  // and needs strcpy, while other targets take a plain assignment.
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
  t.WriteSource("\t\tProbVec[PointTarget[px]] += dist;\n");
  t.WriteSource("\t}\n");
  Comment(t, " *  Compute probability for each target category.\n");
  // psum collects the total that the category values are divided by, so it must be reset for each
  // record. A value of 1 in overflow selects the logarithmic path.
  t.WriteSource("\tpsum = 0.0;\n");
  t.WriteSource("\toverflow = 0;\n");
  if (net->sigmaMode == 4)
  {
    // A sigma product too small for a double: the category sums are
    // compared in logarithms instead.
    t.WriteSource("\tfor (tclass=0; tclass<%d; tclass++) {\n", K);
    // The sigmas of a category are a run of inputCount entries, so dptr points at the first one.
    // The first loop only tests the products: 200 inputs with sigma 0.1 give 1e-200, below 1e-190.
    // One such category sends all of them through the logarithmic path, since their values must
    // stay comparable.
    t.WriteSource("\t\tdptr = Sigma + %d*tclass;\n", I);
    t.WriteSource("\t\ttemp = 1.0;\n");
    t.WriteSource("\t\tfor (ivar=0; ivar<%d; ivar++) {\n", I);
    t.WriteSource("\t\t\ttemp *= dptr[ivar];\n");
    t.WriteSource("\t\t}\n");
    t.WriteSource("\t\tif (temp < 1e-190) overflow = 1;\n");
    t.WriteSource("\t}\n");
    t.WriteSource("\tif (overflow) {\n");
    t.WriteSource("\t\ttop = -HUGE_VAL;\n");
    t.WriteSource("\t\tfor (tclass=0; tclass<%d; tclass++) {\n", K);
    t.WriteSource("\t\t\tdptr = Sigma + %d*tclass;\n", I);
    // The logarithm needs both factors above 0. A category without points or with a prior of 0 is
    // given minus infinity, which becomes probability 0 after the exponential.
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
    // Subtracting the largest logarithm makes the best category exactly 1, so exp cannot overflow.
    // Logarithms 500 and 498 become 1 and 0.135, and dividing by their sum gives 0.881 and 0.119.
    // When no category qualified, top is still minus infinity and the test avoids subtracting
    // infinity from itself.
    t.WriteSource("\t\t\tProbVec[tclass] = top == -HUGE_VAL ? 0.0 : exp(ProbVec[tclass] - top);\n");
    t.WriteSource("\t\t\tpsum += ProbVec[tclass];\n");
    t.WriteSource("\t\t}\n");
    t.WriteSource("\t\tfor (tclass=0; tclass<%d; tclass++) {\n", K);
    t.WriteSource("\t\t\tProbVec[tclass] = psum > 0.0 ? ProbVec[tclass] / psum : 0.0;\n");
    t.WriteSource("\t\t}\n");
    t.WriteSource("\t} else {\n");
    t.WriteSource("\t\tfor (tclass=0; tclass<%d; tclass++) {\n", K);
    t.WriteSource("\t\t\tdptr = Sigma + %d*tclass;\n", I);
    t.WriteSource("\t\t\ttemp = 1.0;\n");
    t.WriteSource("\t\t\tfor (ivar=0; ivar<%d; ivar++) {\n", I);
    t.WriteSource("\t\t\t\ttemp *= dptr[ivar];\n");
    t.WriteSource("\t\t\t}\n");
    // The kernel sum is divided by the product of the category's sigmas because a wider kernel
    // spreads the same mass over more space. Without this, categories with large sigmas would be
    // favoured.
    t.WriteSource("\t\t\tProbVec[tclass] /= temp;\n");
    t.WriteSource("\t\t\tProbVec[tclass] *= Priors[tclass];\n");
    t.WriteSource("\t\t\tpsum += ProbVec[tclass];\n");
    t.WriteSource("\t\t}\n");
    // Keeps the division below defined when the products are 0 for all categories, which priors of
    // 0 can cause.
    t.WriteSource("\t\tif (psum < 1e-190) psum = 1e-190;\n");
    t.WriteSource("\t\tfor (tclass=0; tclass<%d; tclass++) ProbVec[tclass] /= psum;\n", K);
    t.WriteSource("\t}\n");
  }
  else
  {
    // The sigmas here do not depend on the category, so their product would cancel in the division
    // by psum and is left out. Sums 0.6 and 0.2 with priors of 0.5 become 0.3 and 0.1, then 0.75
    // and 0.25.
    t.WriteSource("\tfor (tclass=0; tclass<%d; tclass++) {\n", K);
    t.WriteSource("\t\tProbVec[tclass] *= Priors[tclass];\n");
    t.WriteSource("\t\tpsum += ProbVec[tclass];\n");
    t.WriteSource("\t}\n");
    t.WriteSource("\tif (psum < 1e-190) psum = 1e-190;\n");
    t.WriteSource("\tif (overflow) {\n");
    t.WriteSource("\t\tfor (tclass=0; tclass<%d; tclass++) ProbVec[tclass] = 0.0;\n", K);
    t.WriteSource("\t} else {\n");
    t.WriteSource("\t\tfor (tclass=0; tclass<%d; tclass++) ProbVec[tclass] /= psum;\n", K);
    t.WriteSource("\t}\n");
  }
  // Position k in ProbNames must mean the same category as entry k of ProbVec. The second limit
  // keeps the loop inside the list of names if it is shorter than outputCount.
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

// Writes a routine that predicts the kernel-weighted mean of the points' targets. It shares the
// tables, inputs and point loop with the classifier and differs in what it accumulates.
bool WriteGrnnRegressionC(SourceTranslator& t, NetworkModel* net)
{
  ProjectClass* p = t.Project;
  char target[VariableNameLength * 2 + 8];
  // The name goes inside a generated comment, where an unescaped end-of-comment mark would cut the
  // comment short. The buffer leaves room for a name that doubles in length, and a project without
  // a target variable gives an empty name.
  EscapeCommentText(p->TargetVariable ? p->TargetVariable->Name : "", target, sizeof(target));
  // For language 2 the variable is declared in the header output alone. Otherwise the source
  // defines it with a starting value and the header repeats it behind StoragePrefix.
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
    t.WriteSource("\t%sPredictedValue = %sMissing_Continuous;\n", t.Prefix, t.Prefix);
  }
  WriteInputs(t, net);
  WritePointLoop(t, net, static_cast<int>(points.size()), weighted);
  Comment(t, " *  Accumulate numerator and denominator values.\n");
  // These lines stand inside the loop WritePointLoop left open, and the brace after them closes
  // it. The same dist goes into both sums, so a point's weight counts in the mean just as its
  // kernel does.
  t.WriteSource("\t\tNumerator += dist * PointTarget[px];\n");
  t.WriteSource("\t\tDenominator += dist;\n");
  t.WriteSource("\t}\n");
  // The floored kernels keep the denominator positive: a record far from
  // every point gets the points' mean target.
  Comment(t, " *  Compute predicted target value.\n");
  // Kernels 0.8 and 0.2 at points with targets 10 and 20 give (8 + 4) / 1 = 12.
  t.WriteSource("\t%sPredictedValue = Numerator / Denominator;\n", t.Prefix);
  t.WriteSource("/*\n");
  t.WriteSource(" *  Finished calculation.  The predicted category is in %sPredictedValue.\n",
                t.Prefix);
  t.WriteSource(" */\n");
  t.WriteSource("\treturn;\n");
  t.WriteSource("}\n");
  return true;
}

// ---- SAS

// The point, target, sigma and (when needed) weight arrays; true when the
// weight array was written.
bool WritePnnTablesSas(SourceTranslator& t, NetworkModel* net, const std::vector<int>& points)
{
  // The arrays are given a lower bound of 0, so the subscripts work out as in the C code. SAS
  // fills a two-dimensional array with its last subscript running fastest, which matches the
  // point-by-point order, and so the list needs no braces.
  const int I = net->inputCount;
  const int n = static_cast<int>(points.size());
  const PnnTables tables = CollectPnnTables(net, points);
  char head[120];
  snprintf(head, sizeof(head), "array _PointCenter_[0:%d,0:%d] _temporary_ (", n - 1, I - 1);
  WriteGatheredValues(t, tables.Centres, head, true);
  snprintf(head, sizeof(head), "array _PointTarget_[0:%d] _temporary_ (", n - 1);
  WriteGatheredValues(t, tables.Targets, head, true);
  snprintf(head, sizeof(head), "array _Sigma_[0:%d] _temporary_ (", net->weightCount - 1);
  WriteGatheredValues(t, tables.Sigmas, head, true);
  if (tables.Weights.empty())
    return false;
  snprintf(head, sizeof(head), "array _PointWeight_[0:%d] _temporary_ (", n - 1);
  WriteGatheredValues(t, tables.Weights, head, true);
  return true;
}

void WriteInputsSas(SourceTranslator& t, NetworkModel* net)
{
  const bool own = net->columnMedians && net->columnSpreads;
  WriteInputLayerSas(t, 10, net->inputCount, net->inputs, 0.0, 1.0, t.Project->PnnMissingValues,
                     false, own ? net->columnMedians : nullptr, own ? net->columnSpreads : nullptr);
}

// The loop over the points up to the floored kernel value in _dist_.
void WritePointLoopSas(SourceTranslator& t, NetworkModel* net, int points, bool weighted)
{
  WriteCommentBlock(t, " *  Compute distance of input vector from each point.\n");
  // A SAS loop includes its upper limit, hence the count less 1. As in the C writer, this loop
  // stays open for the caller's accumulation line and its "end;".
  t.WriteSource("\tdo _px_=0 to %d;\n", points - 1);
  t.WriteSource("\t\t_dist_ = 0.0;\n");
  t.WriteSource("\t\tdo _ivar_=0 to %d;\n", net->inputCount - 1);
  t.WriteSource("\t\t\t_diff_ = _InputValue_[_ivar_] - _PointCenter_[_px_,_ivar_];\n");
  if (net->sigmaMode == 4 && net->categoricalTarget)
    t.WriteSource("\t\t\t_diff_ = _diff_ / _Sigma_[%d*_PointTarget_[_px_] + _ivar_];\n",
                  net->inputCount);
  else if (net->sigmaMode == 2)
    t.WriteSource("\t\t\t_diff_ = _diff_ / _Sigma_[_ivar_];\n");
  else
    t.WriteSource("\t\t\t_diff_ = _diff_ / _Sigma_[0];\n");
  t.WriteSource("\t\t\t_dist_ = _dist_ + _diff_ * _diff_;\n");
  t.WriteSource("\t\tend;\n");
  if (net->kernelType == 1)
    t.WriteSource("\t\t_dist_ = exp(-_dist_);\n");
  else if (net->kernelType == 2)
    t.WriteSource("\t\t_dist_ = 1.0 / (1.0 + _dist_);\n");
  if (weighted)
    t.WriteSource("\t\t_dist_ = _dist_ * _PointWeight_[_px_];\n");
  t.WriteSource("\t\tif (_dist_ < 1e-180) then _dist_ = 1e-180;\n");
}

// Follows the same calculation as WritePnnClassifierC, so a change to the arithmetic of one has to
// be made in the other for both languages to score alike.
bool WritePnnClassifierSas(SourceTranslator& t, NetworkModel* net)
{
  ProjectClass* p = t.Project;
  const int K = net->outputCount, I = net->inputCount;
  const NetworkCategoryNames names(t);
  WriteSasEntryPoint(t);
  WriteNetworkProbabilityHeaderSas(t, names);
  t.WriteSource("\tarray _InputValue_[0:%d] _temporary_;\n", I - 1);
  t.WriteSource("\tarray _ProbVec_[0:%d] _temporary_;\n", K - 1);
  if (!ThresholdCaseHolds(p, K))
    WriteCostMatrixSas(t, K);
  const std::vector<int> points = PointRows(net);
  const bool weighted = WritePnnTablesSas(t, net, points);
  WritePriorsTableSas(t, K, net->classWeights);
  WriteNetworkMissingStartSas(t, &names);
  WriteInputsSas(t, net);
  // SAS keeps the elements of a temporary array from one observation to the next, so without this
  // reset the sums of earlier records would be carried into the current one.
  t.WriteSource("\tdo _tclass_=0 to %d;\n", K - 1);
  t.WriteSource("\t\t_ProbVec_[_tclass_] = 0.0;\n");
  t.WriteSource("\tend;\n");
  WritePointLoopSas(t, net, static_cast<int>(points.size()), weighted);
  t.WriteSource("\t\t_ProbVec_[_PointTarget_[_px_]] = _ProbVec_[_PointTarget_[_px_]] + _dist_;\n");
  t.WriteSource("\tend;\n");
  WriteCommentBlock(t, " *  Compute probability for each target category.\n");
  t.WriteSource("\t_psum_ = 0.0;\n");
  if (net->sigmaMode == 4)
  {
    // A sigma product too small for a double: the category sums are
    // compared in logarithms instead (a missing value stands for minus
    // infinity, below every number).
    t.WriteSource("\t_overflow_ = 0;\n");
    t.WriteSource("\tdo _tclass_=0 to %d;\n", K - 1);
    t.WriteSource("\t\t_temp_ = 1.0;\n");
    t.WriteSource("\t\tdo _ivar_=0 to %d;\n", I - 1);
    t.WriteSource("\t\t\t_temp_ = _temp_ * _Sigma_[%d*_tclass_ + _ivar_];\n", I);
    t.WriteSource("\t\tend;\n");
    t.WriteSource("\t\tif (_temp_ < 1e-190) then _overflow_ = 1;\n");
    t.WriteSource("\tend;\n");
    t.WriteSource("\tif (_overflow_) then do;\n");
    // A SAS missing value compares below every number, so the first valid logarithm replaces it as
    // the maximum. If it is still missing after the loop, no category had both a positive sum and
    // a positive prior.
    t.WriteSource("\t\t_top_ = .;\n");
    t.WriteSource("\t\tdo _tclass_=0 to %d;\n", K - 1);
    t.WriteSource("\t\t\tif (_ProbVec_[_tclass_] > 0.0 and _Priors_[_tclass_] > 0.0) then do;\n");
    t.WriteSource("\t\t\t\t_temp_ = log(_ProbVec_[_tclass_]) + log(_Priors_[_tclass_]);\n");
    t.WriteSource("\t\t\t\tdo _ivar_=0 to %d;\n", I - 1);
    t.WriteSource("\t\t\t\t\t_temp_ = _temp_ - log(_Sigma_[%d*_tclass_ + _ivar_]);\n", I);
    t.WriteSource("\t\t\t\tend;\n");
    t.WriteSource("\t\t\tend;\n");
    t.WriteSource("\t\t\telse _temp_ = .;\n");
    t.WriteSource("\t\t\t_ProbVec_[_tclass_] = _temp_;\n");
    t.WriteSource("\t\t\tif (_temp_ > _top_) then _top_ = _temp_;\n");
    t.WriteSource("\t\tend;\n");
    t.WriteSource("\t\tdo _tclass_=0 to %d;\n", K - 1);
    // Missing values are turned into 0 before the addition, since one missing term would make the
    // whole of _psum_ missing.
    t.WriteSource("\t\t\tif (_top_ = . or _ProbVec_[_tclass_] = .) then _ProbVec_[_tclass_] = 0.0;\n");
    t.WriteSource("\t\t\telse _ProbVec_[_tclass_] = exp(_ProbVec_[_tclass_] - _top_);\n");
    t.WriteSource("\t\t\t_psum_ = _psum_ + _ProbVec_[_tclass_];\n");
    t.WriteSource("\t\tend;\n");
    t.WriteSource("\t\tdo _tclass_=0 to %d;\n", K - 1);
    t.WriteSource("\t\t\tif (_psum_ > 0.0) then _ProbVec_[_tclass_] = _ProbVec_[_tclass_] / _psum_;\n");
    t.WriteSource("\t\t\telse _ProbVec_[_tclass_] = 0.0;\n");
    t.WriteSource("\t\tend;\n");
    t.WriteSource("\tend;\n");
    t.WriteSource("\telse do;\n");
    t.WriteSource("\t\tdo _tclass_=0 to %d;\n", K - 1);
    t.WriteSource("\t\t\t_temp_ = 1.0;\n");
    t.WriteSource("\t\t\tdo _ivar_=0 to %d;\n", I - 1);
    t.WriteSource("\t\t\t\t_temp_ = _temp_ * _Sigma_[%d*_tclass_ + _ivar_];\n", I);
    t.WriteSource("\t\t\tend;\n");
    // Division by the sigma product and multiplication by the prior share one statement here. The
    // product was found to be at least 1e-190 for each category before this branch is reached.
    t.WriteSource("\t\t\t_ProbVec_[_tclass_] = _ProbVec_[_tclass_] / _temp_ * _Priors_[_tclass_];\n");
    t.WriteSource("\t\t\t_psum_ = _psum_ + _ProbVec_[_tclass_];\n");
    t.WriteSource("\t\tend;\n");
    t.WriteSource("\t\tif (_psum_ < 1e-190) then _psum_ = 1e-190;\n");
    t.WriteSource("\t\tdo _tclass_=0 to %d;\n", K - 1);
    t.WriteSource("\t\t\t_ProbVec_[_tclass_] = _ProbVec_[_tclass_] / _psum_;\n");
    t.WriteSource("\t\tend;\n");
    t.WriteSource("\tend;\n");
  }
  else
  {
    t.WriteSource("\tdo _tclass_=0 to %d;\n", K - 1);
    t.WriteSource("\t\t_ProbVec_[_tclass_] = _ProbVec_[_tclass_] * _Priors_[_tclass_];\n");
    t.WriteSource("\t\t_psum_ = _psum_ + _ProbVec_[_tclass_];\n");
    t.WriteSource("\tend;\n");
    t.WriteSource("\tif (_psum_ < 1e-190) then _psum_ = 1e-190;\n");
    t.WriteSource("\tdo _tclass_=0 to %d;\n", K - 1);
    t.WriteSource("\t\t_ProbVec_[_tclass_] = _ProbVec_[_tclass_] / _psum_;\n");
    t.WriteSource("\tend;\n");
  }
  for (int k = 0; k < K && k < static_cast<int>(names.ProbNames.size()); k++)
    t.WriteSource("\t%s = _ProbVec_[%d];\n", names.ProbNames[k].c_str(), k);
  WriteCategoryDecisionSas(t, K, names.Texts);
  WriteNetworkRoutineEndSas(t);
  return true;
}

// The null passed to WriteNetworkMissingStartSas marks a regression, which has no probabilities to
// reset. Both sums are set to 0 before the loop, because the floored kernels are added to whatever
// they hold.
bool WriteGrnnRegressionSas(SourceTranslator& t, NetworkModel* net)
{
  WriteSasEntryPoint(t);
  t.WriteSource("\tarray _InputValue_[0:%d] _temporary_;\n", net->inputCount - 1);
  const std::vector<int> points = PointRows(net);
  const bool weighted = WritePnnTablesSas(t, net, points);
  WriteNetworkMissingStartSas(t, nullptr);
  WriteInputsSas(t, net);
  t.WriteSource("\t_Numerator_ = 0.0;\n");
  t.WriteSource("\t_Denominator_ = 0.0;\n");
  WritePointLoopSas(t, net, static_cast<int>(points.size()), weighted);
  t.WriteSource("\t\t_Numerator_ = _Numerator_ + _dist_ * _PointTarget_[_px_];\n");
  t.WriteSource("\t\t_Denominator_ = _Denominator_ + _dist_;\n");
  t.WriteSource("\tend;\n");
  // The floored kernels keep the denominator positive: a record far from
  // every point gets the points' mean target.
  t.WriteSource("\t%s_PredictedValue_ = _Numerator_ / _Denominator_;\n", t.Prefix);
  WriteNetworkRoutineEndSas(t);
  return true;
}

// The network of the translation, its inputs bound and its points read;
// null with the message when there is none.
NetworkModel* BoundPnn(SourceTranslator& t, char* message)
{
  // The weights are required because they supply the sigma table. The message is filled in only
  // for this check; the later failures return null and leave it as it was.
  NetworkModel* net = t.Project->Network;
  if (!net || net->kind != 2 || !net->weights)
  {
    snprintf(message, TranslationMessageSize, "A neural network model has not been generated.");
    return nullptr;
  }
  // Every input needs its variable; the points need the network's rows.
  for (int j = 0; j < net->inputCount; j++)
    if (!net->inputs[j].Variable)
      return nullptr;
  // The row cache is built on demand and has to exist before PointRows and CollectPnnTables read
  // from it, so the translators call this function before any writer.
  if (!net->rowInputs && !net->BuildPnnRowCache())
    return nullptr;
  return net;
}

// The unnamed int is not used; it is there so that the function fits the TranslateSas pointer of
// the registration.
bool TranslatePnnSas(SourceTranslator& t, char* message, int)
{
  NetworkModel* net = BoundPnn(t, message);
  if (!net)
    return false;
  return net->categoricalTarget ? WritePnnClassifierSas(t, net) : WriteGrnnRegressionSas(t, net);
}

bool TranslatePnnC(SourceTranslator& t, char* message, int)
{
  NetworkModel* net = BoundPnn(t, message);
  if (!net)
    return false;
  return net->categoricalTarget ? WritePnnClassifierC(t, net) : WriteGrnnRegressionC(t, net);
}

} // namespace

void InstallPnnTranslators()
{
  // The two translators are local to this file, so outside code reaches them through these
  // pointers.
  ModelRegistration* pnn = EditModelRegistration(MODEL_PNN_GRNN);
  pnn->TranslateSource = TranslatePnnC;
  pnn->TranslateSas = TranslatePnnSas;
}
