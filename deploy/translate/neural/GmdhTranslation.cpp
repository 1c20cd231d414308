// C and C++ scoring code of a GMDH polynomial network: every neuron once,
// inputs before the neurons that use them, into an array per network, with
// the same guards as the model's own evaluation (a guard or a missing input
// makes the neuron missing, and the neurons above it too).
#include "deploy/translate/neural/GmdhTranslation.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/linear/LinearTranslation.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/TreeTranslation.h"
#include "models/neural/gmdh/GmdhModel.h"
#include "project/ModelRegistration.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// The missing value of a neuron in the generated code (the model's own).
const char* MissingText = "-1.0e35";

// The target's name as EscapeCommentText leaves it, for the output declarations of both bodies.
// The buffer is twice the name length plus 8, which leaves room for the name to grow; without a
// target variable the result is empty.
std::string TargetName(const ProjectClass* project)
{
  char name[VariableNameLength * 2 + 8] = "";
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, name, sizeof(name));
  return name;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Cuts its result at 199 characters, so it serves only for short pieces such as one subscript or
// one number. Whole formulas are joined as strings in Expand and must not pass through here.
std::string Format(const char* format, ...)
{
  char text[200];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

// The code of input k (from 1) of a node.
std::string InputText(int network, const GmdhNode* node, int k)
{
  // Formula patterns count inputs from 1, the node's array from 0.
  const GmdhNode* input = node->inputs[k - 1];
  if (!input)
    return " 0.0 ";
  // Function 1 marks a network input. It has no slot in N_ and is read straight from InputValue by
  // its column.
  if (input->functionId == 1)
    return Format(" InputValue[%d] ", input->inputColumn);
  return Format(" N_%d[%d] ", network, input->index);
}

// Coefficients are numbered from 1, and a number outside the node's row reads as 0.0. With 17
// decimals the text gives back the same double, and the surrounding blanks keep a negative
// number's sign apart from an operator before it.
std::string Coefficient(const GmdhNode* node, int k)
{
  const double p = k >= 1 && k <= node->coefficients.Ncols() ? node->coefficients(k) : 0.0;
  return Format(" %25.17le ", p);
}

// The node's function with its inputs and coefficients written in.
std::string Expand(int network, const GmdhNode* node, const char* pattern)
{
  std::string text;
  for (const char* c = pattern; *c; c++)
  {
    // Only x or p directly followed by a digit is a placeholder, so the letters of a call like
    // exp( are copied unchanged. In network 0, "x1 + p3" with input column 2 and a third
    // coefficient of 1.5 becomes InputValue[2] plus 1.5 written in full.
    if ((*c == 'x' || *c == 'p') && c[1] >= '0' && c[1] <= '9')
    {
      const char kind = *c;
      int k = 0;
      // Reads numbers of several digits: p12 gives k = 1, then 12. The loop stops on the last
      // digit, and the outer c++ steps past it.
      while (c[1] >= '0' && c[1] <= '9')
        k = 10 * k + (*++c - '0');
      text += kind == 'x' ? InputText(network, node, k) : Coefficient(node, k);
      continue;
    }
    text += *c;
  }
  return text;
}

// The condition under which the node's value is missing although its
// inputs are present, in the arithmetic of the model's evaluation; empty
// when the function has none.
std::string GuardText(int network, const GmdhNode* node)
{
  // The tests use the same placeholders as the value's formula, so both see the same inputs and
  // coefficients. For function 11 with x1 = 7, p3 = -100 and p4 = 1, the test computes -(6) * -100
  // = 600, which is above 500, and the neuron becomes missing.
  switch (node->functionId)
  {
  case 9:
    return Expand(network, node, "x2 == 0.0");
  case 10:
    return Expand(network, node, "x1 + p3 == 0.0");
  case 11:
    return Expand(network, node, "-(x1 - p4) * p3 > 500.0");
  case 12:
    return Expand(network, node, "-((x1 - p3) * (x1 - p3) / p4) > 500.0");
  case 13:
    return Expand(network, node, "p3 * x1 > 500.0");
  case 14:
    return Expand(network, node, "x1 + p3 <= 0.0");
  default:
    return "";
  }
}

// Writes the node's inputs, then the node into N_<network>[index].
void WriteNodeFormulas(SourceTranslator& t, int network, GmdhNode* node)
{
  // A neuron can feed several others; the written mark makes the first visit write it and later
  // visits return at once. Network inputs need no formula.
  if (!node || node->written || node->functionId == 1)
    return;
  // Depth first: the inputs' formulas must stand earlier in the generated code, since this node's
  // formula reads their N_ slots.
  for (int k = 0; k < node->inputCount; k++)
    WriteNodeFormulas(t, network, node->inputs[k]);
  const GmdhFunction* f = FindGmdhFunction(node->functionId);
  if (!f)
    return;
  std::string condition;
  // Only neurons are compared with the missing value here, because a network input has no N_ slot.
  for (int k = 0; k < node->inputCount; k++)
    if (node->inputs[k] && node->inputs[k]->functionId != 1)
    {
      if (!condition.empty())
        condition += " || ";
      condition += Format("N_%d[%d] == %s", network, node->inputs[k]->index, MissingText);
    }
  // The guard goes after the missing tests. The generated || stops at the first true test, so the
  // guard's arithmetic never runs on a missing neuron's -1.0e35.
  const std::string guard = GuardText(network, node);
  if (!guard.empty())
    condition += (condition.empty() ? "" : " || ") + ("(" + guard + ")");
  const std::string target = Format("N_%d[%d]", network, node->index);
  const std::string value = Expand(network, node, f->code);
  t.WriteSource("\t/* %s */\n", f->name);
  if (!condition.empty())
  {
    t.WriteSource("\tif (%s) {\n", condition.c_str());
    t.WriteSource("\t\t%s = %s;\n", target.c_str(), MissingText);
    t.WriteSource("\t} else {\n");
    t.WriteSource("\t\t%s = %s;\n", target.c_str(), value.c_str());
    t.WriteSource("\t}\n");
  }
  else
    t.WriteSource("\t%s = %s;\n", target.c_str(), value.c_str());
  // A value that is not finite is missing, as in the model.
  t.WriteSource("\tif (!(%s - %s == 0.0)) %s = %s;\n", target.c_str(), target.c_str(),
                target.c_str(), MissingText);
  node->written = 1;
}

void WriteNetwork(SourceTranslator& t, GmdhNetwork* net, int network)
{
  // Marks stay set on the nodes after a translation. Without this reset a second translation of
  // the same model would find the nodes marked and leave their formulas out.
  ClearGmdhNodeMarks(net->outputNode);
  WriteNodeFormulas(t, network, net->outputNode);
}

void WriteInputBlock(SourceTranslator& t, GmdhModel* model)
{
  // The pair 1.0 and 0.0 differs from the perceptron's 1.0 and -1.0, and scaling mode 4 is asked
  // for only when the model was built on standardized inputs. These settings must agree with the
  // model, as the coefficients depend on them.
  t.WriteModelInputBlock(model->inputCount, model->inputs, t.Project->GmdhMissingValues, 1.0, 0.0,
                         model->standardize ? 4 : 0, model->inputCount, 0);
}

bool WriteRegressionC(SourceTranslator& t, GmdhModel* model)
{
  const char* P = t.Prefix;
  const std::string target = TargetName(t.Project);
  // A regression uses the first network alone; the caller has checked that it and its output node
  // exist.
  GmdhNetwork* net = model->networks[0];
  WriteValueOutputDeclarationC(t, target);
  WriteScoreRoutineOpeningC(t, false);
  t.WriteSource("\tdouble N_0[%d];\n", net->nodeCount + 1);
  if (t.CheckMissing)
  {
    WriteMissingStartCommentC(t);
    t.WriteSource("\t%sPredictedValue = %sMissing_Continuous;\n", P, P);
  }
  WriteInputBlock(t, model);
  t.WriteSource("/*\n");
  t.WriteSource(" *  Compute the predicted value.\n");
  t.WriteSource(" */\n");
  WriteNetwork(t, net, 0);
  // Slot 0 holds the output node's value. When it is missing the assignment is skipped, so the
  // missing start value written above under CheckMissing stays in place.
  t.WriteSource("\tif (N_0[0] != %s) %sPredictedValue = N_0[0];\n", MissingText, P);
  WriteScoreRoutineEndC(t);
  return true;
}

bool WriteClassificationC(SourceTranslator& t, GmdhModel* model)
{
  ProjectClass* project = t.Project;
  const char* P = t.Prefix;
  const int n = project->TargetCategoryCount;
  const bool text = project->TargetVariable && SourceTranslator::IsTextVariable(project->TargetVariable);
  // In the threshold case the generated routine gets no cost matrix and no cost variables. The
  // declarations below must match what the normalisation and decision blocks use later.
  const bool threshold = ThresholdCaseHolds(project, n);
  TreeWriterBase names(t, 0);
  WriteClassOutputDeclarations(t, TargetName(project), text, names.ProbNames);

  WriteScoreRoutineOpeningC(t, true);
  t.WriteSource("\tdouble ProbVec[%d];\n", n);
  if (!threshold)
    t.WriteSource("\tdouble sum,BestCost;\n");
  if (n > 2)
    t.WriteSource("\tlong ZeroCount,OneCount;\n");
  if (!threshold)
  {
    t.WriteSource("\tlong BestCat,i,j;\n");
    WriteCostMatrixC(t, n, 18, 30, false);
  }
  // One array per network, named by the network's position and not by its category; ProbVec is the
  // one indexed by category.
  for (int i = 0; i < model->networkCount; i++)
    t.WriteSource("\tdouble N_%d[%d];\n", i, model->networks[i]->nodeCount + 1);

  // The start values come after the last declaration and before the input block, so a routine that
  // ends early on a missing input has already set its outputs.
  if (t.CheckMissing)
  {
    WriteMissingStartCommentC(t);
    if (text)
      t.WriteSource("\tstrcpy(%sPredictedValue,%sMissing_Category);\n", P, P);
    else
      t.WriteSource("\t%sPredictedValue = %sMissing_Index;\n", P, P);
    for (const std::string& name : names.ProbNames)
      t.WriteSource("\t%s = 0.0;\n", name.c_str());
  }
  WriteInputBlock(t, model);
  for (int i = 0; i < model->networkCount; i++)
  {
    GmdhNetwork* net = model->networks[i];
    t.WriteSource("/*\n");
    t.WriteSource(" *  Evaluate GMDH network %d\n", i);
    t.WriteSource(" */\n");
    WriteNetwork(t, net, i);
    // A missing output counts as 0 in the probabilities, as in the model.
    t.WriteSource("\tProbVec[%d] = N_%d[0];\n", net->category, i);
  }
  const int first = model->networks[0]->category;
  // ProbVec can still hold -1.0e35 for a missing output here, so this step has to come before the
  // values reach the output variables and the category decision.
  WriteProbabilityNormalisationC(t, first, first, static_cast<int>(model->targetDefault));
  t.WriteSource("\t/* Transfer probabilities to output variables */\n");
  // Bounded by the names as well as the categories, so a short name list is not read past its end.
  for (int j = 0; j < n && j < static_cast<int>(names.ProbNames.size()); j++)
    t.WriteSource("\t%s = ProbVec[%d];\n", names.ProbNames[j].c_str(), j);
  WriteCategoryDecisionC(t, n, names.CategoryTexts);
  WriteScoreRoutineEndC(t);
  return true;
}

} // namespace

bool TranslateGmdhModelC(SourceTranslator& t, char* message, int)
{
  ProjectClass* project = t.Project;
  GmdhModel* model = project->Gmdh;
  if (!model || !model->networks || model->networkCount < 1 || !model->networks[0])
  {
    snprintf(message, TranslationMessageSize, "A GMDH model has not been generated.");
    return false;
  }
  // WriteNetwork reads the output node of each network without a test, so all are checked here,
  // before any text is written.
  for (int i = 0; i < model->networkCount; i++)
    if (!model->networks[i] || !model->networks[i]->outputNode)
    {
      snprintf(message, TranslationMessageSize, "A GMDH model has not been generated.");
      return false;
    }
  // Stores the found variable in the model's own input records, which the input block is then
  // written from. Inputs with a negative column are left as they are. An unknown column fails
  // without touching message.
  for (int i = 0; i < model->inputCount; i++)
  {
    ModelInput& in = model->inputs[i];
    if (in.Column < 0)
      continue;
    VarClass* v = project->FindVariableByColumn(in.Column);
    if (!v)
      return false;
    in.Variable = v;
  }
  if (project->TargetIsCategorical)
    return WriteClassificationC(t, model);
  return WriteRegressionC(t, model);
}

void InstallGmdhTranslators()
{
  // Sets only the C and C++ entry; the registration's SAS entry is left as it was.
  EditModelRegistration(MODEL_GMDH)->TranslateSource = TranslateGmdhModelC;
}
