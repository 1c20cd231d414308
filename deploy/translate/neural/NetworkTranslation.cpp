// The pieces every neural network translator writes the same way.
#include "deploy/translate/neural/NetworkTranslation.h"

#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/TreeTranslation.h"
#include "foundation/NumberFormat.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// A project without a target variable counts as not text.
bool TargetIsText(const ProjectClass* project)
{
  return project->TargetVariable && SourceTranslator::IsTextVariable(project->TargetVariable);
}
} // namespace

// Sets the Variable pointer of each input from its column number. It stops at the first column
// without a variable, leaving the inputs before it bound, so after false the array must not be
// taken as complete.
bool BindNetworkInputs(ProjectClass* project, ModelInput* inputs, int count)
{
  for (int i = 0; i < count; i++)
  {
    // A negative column refers to no project column; the input keeps its Variable as it was and
    // does not count as a failure.
    if (inputs[i].Column < 0)
      continue;
    VarClass* v = project->FindVariableByColumn(inputs[i].Column);
    if (!v)
      return false;
    inputs[i].Variable = v;
  }
  return true;
}

// Takes the category names from the tree writer, so network code and tree code name the same
// categories and probabilities alike. The temporary writer serves only as the source of these
// copies.
NetworkCategoryNames::NetworkCategoryNames(SourceTranslator& t)
{
  const TreeWriterBase names(t, 0);
  Texts = names.CategoryTexts;
  Identifiers = names.CategoryIds;
  ProbNames = names.ProbNames;
}

// The text must bring its own " * " prefix and final newline. It is passed through "%s" so that a
// percent sign in it is not read as a format.
void WriteCommentBlock(SourceTranslator& t, const char* line)
{
  t.WriteSource("/*\n");
  t.WriteSource("%s", line);
  t.WriteSource(" */\n");
}

std::string NetworkTargetName(const ProjectClass* project)
{
  // Escaping can lengthen the name, hence a buffer of more than twice the name length. Without a
  // target variable the result is an empty string.
  char name[VariableNameLength * 2 + 8] = "";
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, name, sizeof(name));
  return name;
}

std::string NetworkNumber(double x, int digits, int width)
{
  return FormatCodeNumber(x, digits, width);
}

// Packs the values into lines, with `opening` counted as part of the first. An empty list still
// writes the opening and the closing bracket.
void WriteGatheredValues(SourceTranslator& t, const std::vector<std::string>& values,
                         const std::string& opening, bool sas)
{
  std::string line = opening;
  for (size_t i = 0; i < values.size(); i++)
  {
    line += values[i];
    if (i + 1 < values.size())
      line += ",";
    // The check follows the append, so a line may pass 65 characters by part of one value, and a
    // break falls after a comma. With an empty opening, ten-character values plus commas break
    // after the sixth, at 66.
    if (line.size() > 65)
    {
      t.WriteSource("\t%s\n", line.c_str());
      line.clear();
    }
  }
  // SAS closes the list on the line of the last values; C puts "};" on a line of its own.
  if (sas)
  {
    t.WriteSource(line.empty() ? "\t);\n" : "\t%s);\n", line.c_str());
    return;
  }
  if (!line.empty())
    t.WriteSource("\t%s\n", line.c_str());
  t.WriteSource("};\n");
}

void WriteScaledNetworkInputsC(SourceTranslator& t, int count, const ModelInput* inputs,
                               int missingMode, const double* centres, const double* spreads)
{
  // Surrogates are collected only when missing values are checked and the mode is 2. The flag
  // lives in the translator and steers the calls below, so it is cleared again before the scaling
  // part and the early return.
  t.CollectSurrogates = t.CheckMissing && missingMode == 2;
  t.WriteCollectModelInputs(count, inputs, 0);
  if (t.CheckMissing)
  {
    if (missingMode == 2)
      t.WriteModelInputSurrogates(count, inputs);
    t.WriteModelInputMissingChecks(count, inputs, missingMode);
  }
  t.WriteModelInputIndicators(count, inputs, 1.0, 0.0, 0);
  t.CollectSurrogates = false;
  bool any = false;
  // A negative CategoryCode marks a continuous input. If there is none, the scaling section and
  // its heading are left out.
  for (int j = 0; j < count; j++)
    any = any || inputs[j].CategoryCode < 0;
  if (!any)
    return;
  WriteCommentBlock(t, " *  Scale continuous predictors.\n");
  char name[VariableNameLength * 2 + 8];
  for (int j = 0; j < count; j++)
  {
    const ModelInput& in = inputs[j];
    if (in.CategoryCode >= 0 || !in.Variable)
      continue;
    const VarClass* v = in.Variable;
    double m = v->DefaultValue, d = v->Spread;
    // The caller's centres and spreads replace the variable's own values only when both are given.
    // They are indexed by column, not by input position: input 2 on column 7 reads centres[7] but
    // writes InputValue[2].
    if (centres && spreads)
    {
      m = centres[in.Column];
      d = spreads[in.Column];
    }
    // Written as a negated test so that NaN is caught along with zero and negative spreads.
    // Dividing by 1 then leaves the value merely shifted by its centre.
    if (!(d > 0))
      d = 1;
    // With centre 50 and spread 10, a predictor value of 65 becomes 1.5.
    t.WriteSource("\tInputValue[%d] = (PredictorValue[%d] - %20.17le) / %20.17le;\t\t/* %s */\n",
                  j, in.Column, m, d, EscapeCommentText(v->Name, name, sizeof(name)));
  }
}

void WriteNetworkClassOutputs(SourceTranslator& t, const NetworkCategoryNames& names)
{
  WriteClassOutputDeclarations(t, NetworkTargetName(t.Project), TargetIsText(t.Project),
                               names.ProbNames);
}

// For language 2 the variable appears only in the header text, as an indented member declaration.
// Other languages get an initialised definition in the source and a declaration with the storage
// prefix in the header.
void WriteNetworkRegressionOutput(SourceTranslator& t)
{
  const char* P = t.Prefix;
  const std::string target = NetworkTargetName(t.Project);
  if (t.Language != 2)
  {
    t.WriteSource("/*\n");
    t.WriteSource(" *  Define variable that will receive predicted value of %s.\n", target.c_str());
    t.WriteSource(" */\n");
    t.WriteSource("double %sPredictedValue = 0.0;\t/* Gets computed predicted category */\n", P);
  }
  t.WriteHeader("/*\n");
  t.WriteHeader(" *  Variable that will receive predicted value of %s.\n", target.c_str());
  t.WriteHeader(" */\n");
  if (t.Language == 2)
    t.WriteHeader("\tdouble %sPredictedValue;\t/* Gets computed predicted category */\n", P);
  else
    t.WriteHeader("%sdouble %sPredictedValue;\t/* Gets computed predicted category */\n",
                  t.StoragePrefix, P);
}

// Leaves the function body open; WriteNetworkRoutineEnd writes the closing brace, so whatever is
// written between the two calls becomes the body.
void WriteNetworkRoutineHead(SourceTranslator& t)
{
  t.WriteSource("\n");
  t.WriteSource("/*----------------------------------------------------------------\n");
  t.WriteSource(" *  Call this routine to compute the predicted value.\n");
  t.WriteSource(" */\n");
  t.WriteSource("void %s%sScoreRecord(void)\n", t.Qualifier, t.Prefix);
  t.WriteSource("{\n");
  t.WriteHeader("/*\n");
  t.WriteHeader(" *  Function prototypes.\n");
  t.WriteHeader(" */\n");
  t.WriteHeader(t.Language == 2 ? "\tvoid %sScoreRecord(void);\n" : "void %sScoreRecord(void);\n",
                t.Prefix);
}

// Must come before the scoring statements: the defaults are overwritten once a prediction is
// computed and remain if the routine leaves early. Without missing checks nothing is written.
void WriteNetworkMissingStart(SourceTranslator& t)
{
  if (!t.CheckMissing)
    return;
  const char* P = t.Prefix;
  t.WriteSource("/*\n");
  t.WriteSource(" *  Initialize to missing values in case we can't classify this case.\n");
  t.WriteSource(" */\n");
  if (!t.Project->TargetIsCategorical)
    t.WriteSource("\t%sPredictedValue = %sMissing_Continuous;\n", P, P);
  else if (TargetIsText(t.Project))
    t.WriteSource("\tstrcpy(%sPredictedValue,%sMissing_Category);\n", P, P);
  else
    // A category number takes the missing index: the missing continuous
    // value does not fit a long.
    t.WriteSource("\t%sPredictedValue = %sMissing_Index;\n", P, P);
}

// Closes the body opened by WriteNetworkRoutineHead, so it has to be the last piece written for
// the routine.
void WriteNetworkRoutineEnd(SourceTranslator& t)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  Finished calculation.  The predicted category is in %sPredictedValue.\n",
                t.Prefix);
  t.WriteSource(" */\n");
  t.WriteSource("\treturn;\n");
  t.WriteSource("}\n");
}

// Pairs names by position, so Identifiers needs at least as many entries as ProbNames.
void WriteNetworkProbabilityHeaderSas(SourceTranslator& t, const NetworkCategoryNames& names)
{
  for (size_t j = 0; j < names.ProbNames.size(); j++)
    t.WriteHeader("\t%s = 0.0;\t\t/* Gets probability that category = %s */\n",
                  names.ProbNames[j].c_str(), names.Identifiers[j].c_str());
}

void WriteNetworkMissingStartSas(SourceTranslator& t, const NetworkCategoryNames* names)
{
  if (!t.CheckMissing)
    return;
  t.WriteSource("/*\n");
  t.WriteSource(" *  Initialize to missing values in case we can't classify this case.\n");
  t.WriteSource(" */\n");
  // Null names mean a regression, which gets the numeric missing value without asking for the
  // target's type. A text category gets '?', since "." is a numeric missing value in SAS; a
  // numeric category gets ".".
  if (names && TargetIsText(t.Project))
    t.WriteSource("\t%s_PredictedValue_ = '?';\n", t.Prefix);
  else
    t.WriteSource("\t%s_PredictedValue_ = .;\n", t.Prefix);
  // A classifier's probabilities are reset too, so a record that cannot be scored does not show
  // those of the record before.
  if (names)
    for (const std::string& name : names->ProbNames)
      t.WriteSource("\t%s = 0.0;\n", name.c_str());
}

// Unlike the C ending, this writes a RETURN statement and no closing brace.
void WriteNetworkRoutineEndSas(SourceTranslator& t)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  Finished calculation.  The predicted category is in %s_PredictedValue_.\n",
                t.Prefix);
  t.WriteSource(" */\n");
  t.WriteSource("\treturn;\n");
}
