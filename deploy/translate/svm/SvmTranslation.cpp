// C and C++ scoring code of a support vector machine: the model's support
// vectors and coefficients as static tables, the record turned into scaled
// sparse nodes, and the one-against-one decision values, votes and
// probability coupling of the system's own SVM routines.
#include "deploy/translate/svm/SvmTranslation.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/linear/StatTranslation.h"
#include "deploy/translate/trees/TreeTranslation.h"
#include "foundation/NumberFormat.h"
#include "models/stat/svm/SvmModel.h"
#include "project/ProjectClass.h"

namespace
{
// Generated table lines are broken before a value that would pass this
// column.
const int TableLineWidth = 80;

// A model value as the tables hold it (NaN and infinities as 0).
std::string Number(double x)
{
  // A table entry has to be a valid C constant, and the printed form of a NaN or infinity is not
  // one, so such values are replaced before formatting.
  return FormatCodeNumber(std::isfinite(x) ? x : 0.0, 12, 16);
}

// Writes the items separated by ",", breaking the line with `lineBreak`
// before an item that would pass column 80; `column` is where the first
// item starts and `restart` the column after a break.
void WriteWrapped(SourceTranslator& t, const std::vector<std::string>& items, int column,
                  const char* lineBreak, int restart)
{
  for (size_t k = 0; k < items.size(); k++)
  {
    // The length includes the comma that follows every item but the last. With items of 16
    // characters starting at column 30, two fit (30 + 17 + 17 = 64). The third would reach 81, so
    // it goes on a new line and counting resumes from `restart`. The first item stays on the
    // head's line however long it is.
    const int length = static_cast<int>(items[k].size()) + (k + 1 < items.size() ? 1 : 0);
    if (k > 0 && column + length > TableLineWidth)
    {
      t.WriteSource("%s", lineBreak);
      column = restart;
    }
    t.WriteSource("%s%s", items[k].c_str(), k + 1 < items.size() ? "," : "");
    column += length;
  }
}

// Writes one translation of one model. The sections go out in a fixed order: result declarations,
// model tables, prototypes, the scoring routine, then the helper routines it calls. The prototypes
// are needed because the helpers are defined after their first use. The writer borrows the model
// and the terms and frees neither, so both must outlive it.
class SvmSourceWriter
{
public:
  SvmSourceWriter(SourceTranslator& translator, const svm_model* model, ModelInput* terms,
                  int termCount)
      : T(translator), Model(model), Terms(terms), TermCount(termCount),
        Classes(model->nr_class), Pairs(model->nr_class * (model->nr_class - 1) / 2),
        Names(translator, 0)
  {
    // The routines are file-level statics in C and members in C++.
    Static = T.Language == 2 ? "" : "static ";
  }

  bool TranslateClassification();
  bool TranslateRegression();

private:
  void WriteModelData();
  void WriteNodeRows();
  void WriteNodes();
  void WritePrototypes(bool probabilities, bool classification);
  void WritePredictValues();
  void WritePredict();
  void WriteProbabilityRoutines();
  void WriteKernel();
  void WriteDot();
  // The routine's head line: the C "static" or the C++ class qualifier.
  std::string Head(const char* type, const char* rest) const
  {
    // The qualifier has to stand directly before the routine name, which is why the return type
    // and the rest of the head are passed separately.
    return std::string(Static) + type + " " + (T.Language == 2 ? T.Qualifier : "") + rest;
  }

  SourceTranslator& T;
  const svm_model* Model;
  ModelInput* Terms;
  int TermCount;
  int Classes;            // classes of the model
  // n(n-1)/2, so 4 classes give 6 pairs. This is the length of the rho and probability tables of a
  // classifier.
  int Pairs;              // class pairs
  TreeWriterBase Names;   // the target's category texts and probability names
  const char* Static;     // "static " in C
};

// Writes the tables first and the svmmodel initializer last, because the initializer refers to the
// tables by name. An optional array the model lacks gets no table and appears as 0 in the
// initializer.
void SvmSourceWriter::WriteModelData()
{
  const svm_model* m = Model;
  const int n = Classes, l = m->l;
  // The tables below use the SVM structure types, so for this language the definitions must come
  // out ahead of the first table.
  if (T.Language == 1)
    T.WriteSvmDefinitions(&SourceTranslator::WriteSource);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Initialize the SVM model parameters.\n");
  T.WriteSource(" */\n");
  // `head` is a format string with a single %d, which receives the element count.
  auto numberRow = [&](const char* head, int count, const double* values) {
    T.WriteSource(head, count);
    for (int k = 0; k < count; k++)
      T.WriteSource(k == 0 ? "%s" : ",%s", Number(values[k]).c_str());
    T.WriteSource("};\n");
  };
  // These three types have a single decision function, hence one rho. A classifier has one per
  // class pair in the order (0,1), (0,2), ..., (1,2), the order in which the generated loops count
  // up their pair index.
  const bool regression = m->param.svm_type == EPSILON_SVR || m->param.svm_type == NU_SVR ||
                          m->param.svm_type == ONE_CLASS;
  const int rhoCount = regression ? 1 : Pairs;
  numberRow("static double rho_vec[%d] = {", rhoCount, m->rho);
  if (m->probA)
    numberRow("static double probA_vec[%d] = {", rhoCount, m->probA);
  if (m->probB)
    numberRow("static double probB_vec[%d] = {", rhoCount, m->probB);
  if (m->label)
  {
    T.WriteSource("static long label_vec[%d] = {", n);
    for (int k = 0; k < n; k++)
      T.WriteSource(k == 0 ? "%ld" : ",%ld", static_cast<long>(m->label[k]));
    T.WriteSource("};\n");
  }
  if (m->nSV)
  {
    T.WriteSource("static long nSV_vec[%d] = {", n);
    for (int k = 0; k < n; k++)
      T.WriteSource(k == 0 ? "%ld" : ",%ld", static_cast<long>(m->nSV[k]));
    T.WriteSource("};\n");
  }
  // Coefficients are stored in one row fewer than there are classes, since each support vector
  // takes part in n-1 pairs. Three classes give coef_0 and coef_1; a model with a single function
  // still needs one row.
  const int rows = n > 1 ? n - 1 : 1;
  std::vector<std::string> names;
  for (int k = 0; k < rows; k++)
  {
    T.WriteSource("static double coef_%d[%d] = {", k, l > 0 ? l : 1);
    std::vector<std::string> values;
    for (int i = 0; i < l; i++)
      values.push_back(Number(m->sv_coef[k][i]));
    // An empty initializer list is not valid in older C, so a model without support vectors gets
    // one zero to match the declared size of 1.
    if (l == 0)
      values.push_back("0.0");
    // The start column is a fixed estimate of the head's width, not a measured one, so the first
    // line may end slightly off the limit when the row number or vector count has many digits.
    WriteWrapped(T, values, 30, "\n\t\t", 8);
    T.WriteSource("};\n");
    names.push_back("coef_" + std::to_string(k));
  }
  T.WriteSource("static double *coef_vec[%d] = {", rows);
  WriteWrapped(T, names, 31, "\n\t\t", 8);
  T.WriteSource("};\n");
  WriteNodeRows();

  // Both lists follow the numeric order of the library's enumerations, because the model's type
  // numbers index them directly.
  static const char* const types[] = {"C_SVC", "NU_SVC", "ONE_CLASS", "EPSILON_SVR", "NU_SVR"};
  static const char* const kernels[] = {"LINEAR", "POLY", "RBF", "SIGMOID"};
  const int type = m->param.svm_type >= 0 && m->param.svm_type <= 4 ? m->param.svm_type : 0;
  // A kernel number outside the list is written as LINEAR, which agrees with the default case in
  // WriteKernel.
  const int kernel = m->param.kernel_type >= 0 && m->param.kernel_type <= 3 ? m->param.kernel_type : 0;
  T.WriteSource("/*\n");
  T.WriteSource(" *  Set up the SVM model.\n");
  T.WriteSource(" */\n");
  // The initializer is positional, so these lines must keep the field order of SVMMODEL. Adding or
  // moving a field means changing both places.
  T.WriteSource("SVMMODEL svmmodel = {\n");
  T.WriteSource("\t{\t/* svm_parameter structure */\n");
  T.WriteSource("\t\t%s,\t\t/* param.svm_type */\n", types[type]);
  T.WriteSource("\t\t%s,\t\t/* param.kernel_type */\n", kernels[kernel]);
  T.WriteSource("\t\t%s,\t\t/* param.degree */\n", Number(m->param.degree).c_str());
  T.WriteSource("\t\t%s,\t\t/* param.gamma */\n", Number(m->param.gamma).c_str());
  T.WriteSource("\t\t%s,\t\t/* param.coef0 */\n", Number(m->param.coef0).c_str());
  T.WriteSource("\t},\n");
  T.WriteSource("\t%d,\t\t/* nr_class */\n", n);
  T.WriteSource("\t%d,\t\t/* l */\n", l);
  T.WriteSource("\tsvm_vec,\t\t/* SV */\n");
  T.WriteSource("\t(double **)coef_vec,\t\t/* sv_coef */\n");
  T.WriteSource("\trho_vec,\t\t/* rho */\n");
  T.WriteSource(m->probA ? "\tprobA_vec,\t\t/* probA */\n" : "\t0,\t\t/* probA */\n");
  T.WriteSource(m->probB ? "\tprobB_vec,\t\t/* probB */\n" : "\t0,\t\t/* probB */\n");
  T.WriteSource(m->label ? "\tlabel_vec,\t\t/* label */\n" : "\t0,\t\t/* label */\n");
  T.WriteSource(m->nSV ? "\tnSV_vec,\t\t/* nSV */\n" : "\t0,\t\t/* nSV */\n");
  T.WriteSource("};\n");
  T.WriteSource("/*\n");
  T.WriteSource(" *  Define vector of SVM node entries for the input data.\n");
  T.WriteSource(" */\n");
  // Each term yields at most one node, and the extra element holds the end marker, so the scoring
  // routine cannot run past this buffer.
  T.WriteSource("static SVMNODE svmdata[%d] = {{0,0.}};\n", TermCount + 1);
}

// Writes each support vector as its own array ending in index -1, then a table of pointers to
// them. The order of the vectors must be kept: they are grouped by class, and the generated code
// finds a class's vectors by adding up nSV.
void SvmSourceWriter::WriteNodeRows()
{
  const int l = Model->l;
  T.WriteSource("/*\n");
  T.WriteSource(" *  Define nodes for %d support vectors.\n", l);
  T.WriteSource(" */\n");
  std::vector<std::string> names;
  for (int k = 0; k < l; k++)
  {
    // The nodes are counted in a first pass because the array size is printed ahead of them. A
    // vector with nodes at indices 0 and 3 gives an array of 3, the last being the end marker.
    int count = 0;
    for (const svm_node* p = Model->SV[k]; p->index != -1; p++)
      count++;
    T.WriteSource("static SVMNODE SV_%d[%d] = {", k, count + 1);
    std::vector<std::string> nodes;
    for (const svm_node* p = Model->SV[k]; p->index != -1; p++)
      nodes.push_back("{" + std::to_string(p->index) + "," + Number(p->value) + "}");
    nodes.push_back("{-1,0.}");
    WriteWrapped(T, nodes, 6, "\n\t", 8);
    T.WriteSource("};\n");
    names.push_back("SV_" + std::to_string(k));
  }
  if (l == 0)
  {
    // A model without support vectors still needs a table to point at.
    T.WriteSource("static SVMNODE SV_none[1] = {{-1,0.}};\n");
    names.push_back("SV_none");
  }
  T.WriteSource("static SVMNODE *svm_vec[%d] = {", l > 0 ? l : 1);
  WriteWrapped(T, names, 34, "\n\t", 8);
  T.WriteSource("};\n");
}

// Declares exactly the routines that are written: a C file-level static
// declared and never defined would not compile with warnings as errors.
void SvmSourceWriter::WritePrototypes(bool probabilities, bool classification)
{
  const bool cpp = T.Language == 2;
  // C++ declarations go into the class in the header, C ones into the source as statics. The texts
  // must agree with those passed to Head when the routines are defined.
  auto line = [&](const std::string& text) {
    if (cpp)
      T.WriteHeader("\t%s", text.c_str());
    else
      T.WriteSource("static %s", text.c_str());
  };
  if (cpp)
  {
    T.WriteHeader("/*\n");
    T.WriteHeader(" *  Local function prototypes.\n");
    T.WriteHeader(" */\n");
  }
  else
  {
    T.WriteSource("/*\n");
    T.WriteSource(" *  Local function prototypes.\n");
    T.WriteSource(" */\n");
  }
  line("void svm_predict_values(const SVMMODEL *model, const SVMNODE *x, double* dec_values);\n");
  line("double svm_kernel_function(const SVMNODE *x, const SVMNODE *y, const SVMPARAMETER *param);\n");
  // The same test decides in WriteKernel whether dot is written; the RBF kernel works on
  // differences and does not call it.
  if (Model->param.kernel_type != RBF)
    line("double dot(const SVMNODE *px, const SVMNODE *py);\n");
  if (probabilities)
  {
    line("double sigmoid_predict(double decision_value, double A, double B);\n");
    line("double svm_predict_probability(const SVMMODEL *model, const SVMNODE *x, double *prob_estimates);\n");
    line("void multiclass_probability(int k, double **r, double *p);\n");
  }
  // Regression and vote-based classification call svm_predict, while classification with
  // probabilities calls svm_predict_probability instead. The condition has to match which routine
  // the two Translate methods write.
  if (!probabilities || !classification)
    line("double svm_predict(const SVMMODEL *model, const SVMNODE *x, long *MyVoteVec);\n");
}

bool SvmSourceWriter::TranslateClassification()
{
  ProjectClass* project = T.Project;
  const char* P = T.Prefix;
  // g counts the target's categories and n the model's classes, and n can be smaller. A class's
  // label is used as its category index, so each label must lie in 0 to g-1.
  const int g = project->TargetCategoryCount;
  const int n = Classes;
  const bool probabilities = project->SvmProbabilityEstimates && svm_has_probability_info(Model);
  const bool threshold = ThresholdCaseHolds(project, g);
  const bool text = project->TargetVariable && SourceTranslator::IsTextVariable(project->TargetVariable);
  char target[VariableNameLength * 2 + 8] = "";
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, target, sizeof(target));
  int largest = 0;
  for (int k = 0; k < n; k++)
    largest = Model->label[k] > largest ? Model->label[k] : largest;

  WriteClassOutputDeclarations(T, target, text, Names.ProbNames);
  WriteModelData();
  WritePrototypes(probabilities, true);
  WriteStatRoutineOpening(T);
  T.WriteSource("\tlong i;\n");
  if (!threshold)
  {
    T.WriteSource("\tlong BestCat,j;\n");
    T.WriteSource("\tdouble BestCost,sum;\n");
    WriteCostMatrixC(T, g, 12, 16, true);
  }
  // Maps class order to category order. With labels {2,0}, the result of class 0 goes to
  // ProbVec[2] and that of class 1 to ProbVec[0].
  T.WriteSource("\tstatic long labelvec[%d] = {", n);
  for (int k = 0; k < n; k++)
    T.WriteSource(k == 0 ? "%d" : ",%d", Model->label[k]);
  T.WriteSource("};\n");
  if (probabilities)
    T.WriteSource("\tdouble SvmProbVec[%d];\n", (largest + 1 > n ? largest + 1 : n));
  else
    T.WriteSource("\tlong VoteVec[%d];\n", n);
  // One slot per target category: a category without training rows has
  // no class, keeps probability 0 and is never written past.
  T.WriteSource("\tdouble ProbVec[%d];\n", g);
  WriteMissingPredictionC(T, true);
  // The outputs are cleared before the inputs are read because the code from WriteNodes can return
  // early. A record that cannot be scored then shows zeros instead of the previous record's
  // probabilities.
  for (const std::string& name : Names.ProbNames)
    T.WriteSource("\t%s = 0.0;\n", name.c_str());
  T.WriteSource("\tfor (i=0; i<%d; i++) ProbVec[i] = 0.0;\n", g);
  // The node code reads InputValue and PredictorCategory, so the block that prepares the inputs
  // has to precede it.
  T.WritePredictorInputBlock(project->SvmMissingValues, 0);
  WriteNodes();
  if (probabilities)
  {
    T.WriteSource("/*\n");
    T.WriteSource(" *  Compute the probabilities for each category.\n");
    T.WriteSource(" */\n");
    T.WriteSource("\tsvm_predict_probability(&svmmodel,svmdata,SvmProbVec);\n");
    T.WriteSource("\tfor (i=0; i<%d; i++) ProbVec[labelvec[i]] = SvmProbVec[i];\n", n);
  }
  else
  {
    T.WriteSource("/*\n");
    T.WriteSource(" *  Compute the predicted target category.\n");
    T.WriteSource(" */\n");
    // Without probability estimates, each category's share of the pair votes stands in for its
    // probability. Three classes cast 3 votes, so counts of 2, 1 and 0 become 0.667, 0.333 and 0.
    T.WriteSource("\tsvm_predict(&svmmodel,svmdata,VoteVec);\n");
    T.WriteSource("\tlong TotalVote = 0;\n");
    T.WriteSource("\tfor (i=0; i<%d; i++) TotalVote += VoteVec[i];\n", n);
    // When svm_predict cannot get memory it reports no votes at all; the 1 avoids dividing by zero
    // and leaves every probability at 0.
    T.WriteSource("\tif (TotalVote == 0) TotalVote = 1;\n");
    T.WriteSource("\tfor (i=0; i<%d; i++) ProbVec[labelvec[i]] = (double)VoteVec[i] / (double)TotalVote;\n",
                  n);
  }
  for (int k = 0; k < g && k < static_cast<int>(Names.ProbNames.size()); k++)
    T.WriteSource("\t%s = ProbVec[%d];\n", Names.ProbNames[k].c_str(), k);
  WriteCategoryDecisionC(T, g, Names.CategoryTexts);
  WriteStatRoutineEnd(T, "Finished calculation.  The predicted category is in " + std::string(P) +
                            "PredictedValue.");
  if (probabilities)
    WriteProbabilityRoutines();
  else
    WritePredict();
  WritePredictValues();
  WriteKernel();
  return true;
}

// Writes a routine that stores one number in PredictedValue. In C++ that variable is a class
// member declared in the header; in C it is defined in the source and the header carries a
// matching declaration.
bool SvmSourceWriter::TranslateRegression()
{
  const char* P = T.Prefix;
  char target[VariableNameLength * 2 + 8] = "";
  if (T.Project->TargetVariable)
    EscapeCommentText(T.Project->TargetVariable->Name, target, sizeof(target));
  if (T.Language == 2)
  {
    T.WriteHeader("/*\n");
    T.WriteHeader(" *  Variable that will receive predicted value of %s.\n", target);
    T.WriteHeader(" */\n");
    T.WriteHeader("\tdouble %sPredictedValue;\t/* Gets computed predicted value */\n", P);
  }
  else
  {
    T.WriteSource("/*\n");
    T.WriteSource(" *  Define variable that will receive predicted value of %s.\n", target);
    T.WriteSource(" */\n");
    T.WriteSource("double %sPredictedValue = 0.0;\t/* Gets computed predicted value */\n", P);
    T.WriteHeader("/*\n");
    T.WriteHeader(" *  Variable that will receive predicted value of %s.\n", target);
    T.WriteHeader(" */\n");
    T.WriteHeader("%sdouble %sPredictedValue;\t/* Gets computed predicted value */\n",
                  T.StoragePrefix, P);
  }
  WriteModelData();
  WritePrototypes(false, false);
  WriteStatRoutineOpening(T);
  WriteMissingPredictionC(T, true);
  T.WritePredictorInputBlock(T.Project->SvmMissingValues, 0);
  WriteNodes();
  T.WriteSource("/*\n");
  T.WriteSource(" *  Compute the predicted target value.\n");
  T.WriteSource(" */\n");
  // No vote vector is passed, since the single-function branch of svm_predict does not use it. A
  // one-class model arriving here yields 1 or -1 rather than a continuous value.
  T.WriteSource("\t%sPredictedValue = svm_predict(&svmmodel,svmdata,0);\n", P);
  WriteStatRoutineEnd(
      T, "Finished.  The predicted target value is in " + std::string(P) + "PredictedValue.");
  WritePredictValues();
  WritePredict();
  WriteKernel();
  return true;
}

// The record as SVM nodes: indicator nodes of the record's category,
// continuous values scaled to the training range. A category without an
// indicator ends the routine without a prediction, as the system's
// predictor gives none. A term whose training range is empty has no node,
// as its scaled value is 0 in the system.
void SvmSourceWriter::WriteNodes()
{
  const char* P = T.Prefix;
  T.WriteSource("/*\n");
  T.WriteSource(" *  Convert input data values into SVMNODE entries.\n");
  T.WriteSource(" */\n");
  T.WriteSource("\tSVMNODE *np = svmdata;\n");
  // The loop head does not advance t because a categorical variable uses up several terms at once;
  // each branch moves t itself.
  for (int t = 0; t < TermCount;)
  {
    const ModelInput& term = Terms[t];
    if (term.CategoryCode >= 0)
    {
      const int column = term.Column;
      // Neighbouring terms of one column become one switch, so a record gets one node per
      // categorical variable. If terms 0 to 2 are categories of a column and term 3 is continuous,
      // a record in the second category produces nodes 1 and 3. Indices therefore rise along the
      // row, which the merging loops of the kernels depend on.
      T.WriteSource("\tswitch (PredictorCategory[%d]) {\n", column);
      for (; t < TermCount && Terms[t].Column == column && Terms[t].CategoryCode >= 0; t++)
      {
        T.WriteSource("\tcase %d:\n", Terms[t].CategoryCode);
        T.WriteSource("\t\tnp->index = %d;\n", t);
        T.WriteSource("\t\tnp->value = 1.0;\n");
        T.WriteSource("\t\tnp++;\n");
        T.WriteSource("\t\tbreak;\n");
      }
      T.WriteSource("\tdefault:\n");
      T.WriteSource("\t\treturn;\t/* Unable to find recognized category index */\n");
      T.WriteSource("\t}\n");
      continue;
    }
    if (T.CheckMissing)
    {
      T.WriteSource("\tif (InputValue[%d] == %sMissing_Continuous) {\n", term.Column, P);
      T.WriteSource("\t\treturn;\t/* Missing value */\n");
      T.WriteSource("\t}\n");
    }
    const double range = term.RangeHigh - term.RangeLow;
    if (range != 0)
    {
      T.WriteSource("\tnp->index = %d;\n", t);
      // With a training range of 10 to 50, an input of 20 becomes (20 - 10) / 40 = 0.25. Inputs
      // outside the range are not clamped and fall below 0 or above 1. Seventeen decimals keep the
      // limits exact, and the blank after the minus keeps a negative limit from forming "--".
      T.WriteSource("\tnp->value = (InputValue[%d] - %25.17le) / %25.17le;\n", term.Column,
                    term.RangeLow, range);
      T.WriteSource("\tnp++;\n");
    }
    t++;
  }
  // The buffer is static and rows vary in length, so the marker must be written for each record;
  // otherwise nodes left from a longer earlier record would be read.
  T.WriteSource("\tnp->index = -1;\t/* End of row indicator */\n");
  T.WriteSource("\tnp->value = 0.0;\n");
}

void SvmSourceWriter::WritePredictValues()
{
  T.WriteSource("\n");
  T.WriteSource("%s\n", Head("void", "svm_predict_values(const SVMMODEL *model, const SVMNODE *x, double* dec_values)").c_str());
  // Kernel values are computed once per support vector and shared by all pairs. For classes i < j,
  // the vectors of i use row j-1 and those of j use row i. With nSV of 2, 3 and 1 the classes
  // start at 0, 2 and 5, so pair (0,2) takes row 1 for vectors 0 and 1 and row 0 for vector 5.
  // This text is itself a format string, so a percent sign added to it must be doubled.
  T.WriteSource(R"({
	if (model->param.svm_type == ONE_CLASS ||
	    model->param.svm_type == EPSILON_SVR ||
	    model->param.svm_type == NU_SVR) {
		double *sv_coef = model->sv_coef[0];
		double sum = 0;
		long i;
		for (i=0; i<model->l; i++)
			sum += sv_coef[i] * svm_kernel_function(x,model->SV[i],&model->param);
		sum -= model->rho[0];
		*dec_values = sum;
	} else {
		long i, j, k, p;
		long nr_class = model->nr_class;
		long l = model->l;
		double *kvalue = (double *)malloc(sizeof(double) * (l > 0 ? l : 1));
		long *start = (long *)malloc(sizeof(long) * nr_class);
		if (kvalue == 0 || start == 0) {
			/* Out of memory: no class wins */
			free(kvalue);
			free(start);
			for (i=0; i<nr_class*(nr_class-1)/2; i++) dec_values[i] = 0.0;
			return;
		}
		for (i=0; i<l; i++)
			kvalue[i] = svm_kernel_function(x,model->SV[i],&model->param);
		start[0] = 0;
		for (i=1; i<nr_class; i++)
			start[i] = start[i-1]+model->nSV[i-1];
		p = 0;
		for (i=0; i<nr_class; i++) {
			for (j=i+1; j<nr_class; j++) {
				double sum = 0;
				long si = start[i];
				long sj = start[j];
				long ci = model->nSV[i];
				long cj = model->nSV[j];
				double *coef1 = model->sv_coef[j-1];
				double *coef2 = model->sv_coef[i];
				for (k=0; k<ci; k++)
					sum += coef1[si+k] * kvalue[si+k];
				for (k=0; k<cj; k++)
					sum += coef2[sj+k] * kvalue[sj+k];
				sum -= model->rho[p];
				dec_values[p] = sum;
				p++;
			}
		}
		free(kvalue);
		free(start);
	}
}
)");
}

void SvmSourceWriter::WritePredict()
{
  T.WriteSource("\n");
  T.WriteSource("%s\n", Head("double", "svm_predict(const SVMMODEL *model, const SVMNODE *x, long *MyVoteVec)").c_str());
  // Each pair gives one vote: to the first class if the decision value is above 0, otherwise to
  // the second. Values 0.4, -0.2 and 0.1 for three classes give one vote each, and the strict
  // comparison then settles the tie for the lowest class. The return value is the class's label,
  // not its position; MyVoteVec receives the counts in class order.
  T.WriteSource(R"({
	if (model->param.svm_type == ONE_CLASS ||
	    model->param.svm_type == EPSILON_SVR ||
	    model->param.svm_type == NU_SVR) {
		double res;
		svm_predict_values(model, x, &res);
		if (model->param.svm_type == ONE_CLASS)
			return (res>0)?1:-1;
		else
			return res;
	} else {
		long i, j, p = 0, vote_max_idx = 0;
		long nr_class = model->nr_class;
		double result;
		double *dec_values = (double *)malloc(sizeof(double) * (nr_class*(nr_class-1)/2));
		long *vote = (long *)malloc(sizeof(long) * nr_class);
		if (dec_values == 0 || vote == 0) {
			/* Out of memory: no votes */
			free(dec_values);
			free(vote);
			if (MyVoteVec)
				for (i=0; i<nr_class; i++) MyVoteVec[i] = 0;
			return model->label[0];
		}
		svm_predict_values(model, x, dec_values);
		for (i=0; i<nr_class; i++)
			vote[i] = 0;
		for (i=0; i<nr_class; i++) {
			for (j=i+1; j<nr_class; j++) {
				if (dec_values[p] > 0)
					++vote[i];
				else
					++vote[j];
				p++;
			}
		}
		for (i=1; i<nr_class; i++)
			if (vote[i] > vote[vote_max_idx])
				vote_max_idx = i;
		if (MyVoteVec)
			for (i=0; i<nr_class; i++) MyVoteVec[i] = vote[i];
		result = model->label[vote_max_idx];
		free(dec_values);
		free(vote);
		return result;
	}
}
)");
}

void SvmSourceWriter::WriteProbabilityRoutines()
{
  T.WriteSource("\n");
  T.WriteSource("%s\n", Head("double", "sigmoid_predict(double decision_value, double A, double B)").c_str());
  // Both branches compute 1/(1+exp(f)). Choosing by sign keeps the argument of exp at or below 0,
  // so a large f such as 1000 gives 0 without overflowing.
  T.WriteSource(R"({
	double fApB = decision_value*A+B;
	if (fApB >= 0)
		return exp(-fApB)/(1.0+exp(-fApB));
	else
		return 1.0/(1+exp(fApB));
}
)");
  T.WriteSource("\n");
  T.WriteSource("%s\n", Head("void", "multiclass_probability(int k, double **r, double *p)").c_str());
  // Finds the p with sum 1 that minimises p'Qp, starting from equal shares. Each update divides by
  // 1+diff to keep the sum at 1, and sweeps end when the error drops below 0.005/k or after 100
  // rounds. For two classes with r[0][1] = 0.8, Q is {0.04,-0.16;-0.16,0.64} and p settles at 0.8
  // and 0.2. The lower half of Q is copied from rows already filled, so the rows must be built in
  // order. The diagonal of r is not read.
  T.WriteSource(R"({
	int t, j;
	int iter = 0, max_iter = 100;
	double **Q = (double **)malloc(sizeof(double *) * k);
	double *Qp = (double *)malloc(sizeof(double) * k);
	double pQp, eps = 0.005/k;
	int ok = Q != 0 && Qp != 0;
	for (t=0; t<k; t++) {
		p[t] = 1.0/k;
		if (ok) {
			Q[t] = (double *)malloc(sizeof(double) * k);
			if (Q[t] == 0) {
				ok = 0;
				for (j=0; j<t; j++) free(Q[j]);
			}
		}
	}
	if (!ok) {
		/* Out of memory: equal probabilities */
		free(Q);
		free(Qp);
		return;
	}
	for (t=0; t<k; t++) {
		Q[t][t] = 0;
		for (j=0; j<t; j++) {
			Q[t][t] += r[j][t]*r[j][t];
			Q[t][j] = Q[j][t];
		}
		for (j=t+1; j<k; j++) {
			Q[t][t] += r[j][t]*r[j][t];
			Q[t][j] = -r[j][t]*r[t][j];
		}
	}
	for (iter=0; iter<max_iter; iter++) {
		/* stopping condition, recalculate QP,pQP for numerical accuracy */
		double max_error = 0;
		pQp = 0;
		for (t=0; t<k; t++) {
			Qp[t] = 0;
			for (j=0; j<k; j++)
				Qp[t] += Q[t][j]*p[j];
			pQp += p[t]*Qp[t];
		}
		for (t=0; t<k; t++) {
			double error = fabs(Qp[t]-pQp);
			if (error > max_error)
				max_error = error;
		}
		if (max_error < eps) break;
		for (t=0; t<k; t++) {
			double diff = (-Qp[t]+pQp)/Q[t][t];
			p[t] += diff;
			pQp = (pQp+diff*(diff*Q[t][t]+2*Qp[t]))/(1+diff)/(1+diff);
			for (j=0; j<k; j++) {
				Qp[j] = (Qp[j]+diff*Q[t][j])/(1+diff);
				p[j] /= (1+diff);
			}
		}
	}
	for (t=0; t<k; t++) free(Q[t]);
	free(Q);
	free(Qp);
}
)");
  T.WriteSource("\n");
  T.WriteSource("%s\n", Head("double", "svm_predict_probability(const SVMMODEL *model, const SVMNODE *x, double *prob_estimates)").c_str());
  // Turns each decision value into a pair probability and couples them into one estimate per
  // class, in class order. Clipping to 1e-7 and 1-1e-7 keeps every pair probability above 0, and
  // with it the diagonal of Q, by which multiclass_probability divides. The pair counter k must
  // advance in the same order as in svm_predict_values, as it also indexes probA and probB.
  T.WriteSource(R"({
	long i, j, k = 0, prob_max_idx = 0;
	long nr_class = model->nr_class;
	double min_prob = 1e-7;
	double *dec_values = (double *)malloc(sizeof(double) * (nr_class*(nr_class-1)/2));
	double **pairwise_prob = (double **)malloc(sizeof(double *) * nr_class);
	int ok = dec_values != 0 && pairwise_prob != 0;
	for (i=0; ok && i<nr_class; i++) {
		pairwise_prob[i] = (double *)malloc(sizeof(double) * nr_class);
		if (pairwise_prob[i] == 0) {
			ok = 0;
			for (j=0; j<i; j++) free(pairwise_prob[j]);
		}
	}
	if (!ok) {
		/* Out of memory: equal probabilities */
		free(dec_values);
		free(pairwise_prob);
		for (i=0; i<nr_class; i++) prob_estimates[i] = 1.0 / nr_class;
		return model->label[0];
	}
	svm_predict_values(model, x, dec_values);
	for (i=0; i<nr_class; i++) {
		for (j=i+1; j<nr_class; j++) {
			double r = sigmoid_predict(dec_values[k],model->probA[k],model->probB[k]);
			r = r > min_prob ? r : min_prob;
			r = r < 1-min_prob ? r : 1-min_prob;
			pairwise_prob[i][j] = r;
			pairwise_prob[j][i] = 1-r;
			k++;
		}
	}
	multiclass_probability(nr_class,pairwise_prob,prob_estimates);
	for (i=1; i<nr_class; i++)
		if (prob_estimates[i] > prob_estimates[prob_max_idx])
			prob_max_idx = i;
	for (i=0; i<nr_class; i++) free(pairwise_prob[i]);
	free(dec_values);
	free(pairwise_prob);
	return model->label[prob_max_idx];
}
)");
}

// The kernel is chosen now, at translation, so the generated function holds one formula and does
// not test kernel_type. Gamma, coef0 and degree are still read from the model structure when it
// runs.
void SvmSourceWriter::WriteKernel()
{
  T.WriteSource("\n");
  T.WriteSource("%s\n", Head("double", "svm_kernel_function(const SVMNODE *x, const SVMNODE *y, const SVMPARAMETER *param)").c_str());
  T.WriteSource("{\n");
  switch (Model->param.kernel_type)
  {
  case POLY:
    T.WriteSource("\t/* Polynomial kernel */\n");
    T.WriteSource("\treturn pow(param->gamma*dot(x,y)+param->coef0,param->degree);\n");
    break;
  case RBF:
    T.WriteSource("\t/* RBF kernel */\n");
    // Sums squared differences over two sparse rows, treating an index present in just one row as
    // 0 in the other. For {0:1, 2:0.5} and {0:0.5, 1:1} the sum is 0.25 + 1 + 0.25 = 1.5. The two
    // closing loops are needed for the tail of the longer row.
    T.WriteSource(R"(	double sum = 0;
	while (x->index != -1 && y->index != -1) {
		if (x->index == y->index) {
			double d = x->value - y->value;
			sum += d*d;
			++x;
			++y;
		} else if (x->index > y->index) {
			sum += y->value * y->value;
			++y;
		} else {
			sum += x->value * x->value;
			++x;
		}
	}
	while (x->index != -1) {
		sum += x->value * x->value;
		++x;
	}
	while (y->index != -1) {
		sum += y->value * y->value;
		++y;
	}
)");
    T.WriteSource("\treturn exp(-param->gamma*sum);\n");
    break;
  case SIGMOID:
    T.WriteSource("\t/* Sigmoid kernel */\n");
    T.WriteSource("return tanh(param->gamma*dot(x,y)+param->coef0);\n");
    break;
  default:
    T.WriteSource("\t/* Linear kernel */\n");
    T.WriteSource("\treturn dot(x,y);\n");
    break;
  }
  T.WriteSource("}\n");
  if (Model->param.kernel_type != RBF)
    WriteDot();
}

// In C++ dot is a member like the other routines, so its declaration in
// the class and its definition agree.
void SvmSourceWriter::WriteDot()
{
  T.WriteSource("\n");
  T.WriteSource("%s\n", Head("double", "dot(const SVMNODE *px, const SVMNODE *py)").c_str());
  // Walks both rows together, advancing the one with the smaller index. An index missing from
  // either row contributes nothing, so unlike the RBF sum the tails can be ignored.
  T.WriteSource(R"({
	double sum = 0;
	while (px->index != -1 && py->index != -1) {
		if (px->index == py->index) {
			sum += px->value * py->value;
			++px;
			++py;
		} else {
			if (px->index > py->index)
				++py;
			else
				++px;
		}
	}
	return sum;
}
)");
}

} // namespace

bool TranslateSvmModel(SourceTranslator& translator, char* message, int)
{
  ProjectClass* project = translator.Project;
  const svm_model* model = project->Svm;
  // All checks come before the writer is created, so a refused model leaves no partly written
  // source.
  if (!model || !project->SvmInputs || project->SvmInputCount <= 0)
  {
    snprintf(message, TranslationMessageSize, "A SVM model has not been generated.");
    return false;
  }
  if (!BindModelTerms(project, project->SvmInputs, project->SvmInputCount))
    return false;
  SvmSourceWriter writer(translator, model, project->SvmInputs, project->SvmInputCount);
  if (project->TargetIsCategorical)
    return model->label && writer.TranslateClassification();
  return writer.TranslateRegression();
}

void InstallSvmTranslators()
{
  // Both languages share this one entry; the writer tells them apart by the translator's Language.
  // Calling again stores the same pointer.
  EditModelRegistration(MODEL_SVM)->TranslateSource = TranslateSvmModel;
}
