// Pieces that the translators of the neural network models share: binding
// the model's inputs to the project's variables, the target's category
// texts with their probability variables, the output declarations of a
// regression network, the routine head and the missing-value start of the
// scoring routine, and the finishing lines.
#pragma once

#include <string>
#include <vector>

class ProjectClass;
class SourceTranslator;
struct ModelInput;

// Binds every input with a data column to the project's variable of that
// column (a data re-read replaces the variables); false when a column has
// none.
bool BindNetworkInputs(ProjectClass* project, ModelInput* inputs, int count);

// The target's category texts (as the decision assigns them) and the
// names of their probability variables ("<P>Prob_<identifier>", distinct
// even when two texts share an identifier form).
struct NetworkCategoryNames
{
  explicit NetworkCategoryNames(SourceTranslator& t);

  std::vector<std::string> Texts;        // category texts
  std::vector<std::string> Identifiers;  // category texts as identifiers (distinct)
  std::vector<std::string> ProbNames;    // probability variable per category
};

// "/*", the line, " */" into the source.
void WriteCommentBlock(SourceTranslator& t, const char* line);
// The target's name as a comment may hold it.
std::string NetworkTargetName(const ProjectClass* project);
// A number as FormatNumber writes it with digits significant digits within
// width characters.
std::string NetworkNumber(double x, int digits, int width);

// A table's values separated by ",", gathered into lines of about 65
// characters ("\t%s\n"), then "};" (C and C++). With opening, the first
// line starts with it; with sas, the list ends with ");" after the last
// value (a SAS temporary array).
void WriteGatheredValues(SourceTranslator& t, const std::vector<std::string>& values,
                         const std::string& opening = "", bool sas = false);

// C and C++: the inputs of a PNN/GRNN or RBF network: collected, missing
// values checked or replaced by the missing-value setting, indicators 1/0,
// continuous inputs (x - centre) / spread with the centre and spread of
// their data column (centres and spreads indexed by column) or, without
// them, the variable's median and spread; a spread not above 0 counts as 1.
void WriteScaledNetworkInputsC(SourceTranslator& t, int count, const ModelInput* inputs,
                               int missingMode, const double* centres, const double* spreads);

// C and C++: the declarations of a classifier's prediction and probability
// variables, or of a regression's predicted value.
void WriteNetworkClassOutputs(SourceTranslator& t, const NetworkCategoryNames& names);
void WriteNetworkRegressionOutput(SourceTranslator& t);
// C and C++: "void <Q><P>ScoreRecord(void)" with its comment and "{", and
// its prototype in the scoring header.
void WriteNetworkRoutineHead(SourceTranslator& t);
// C and C++: with the missing-value option, the prediction set to the
// missing value (the missing category for a classifier) under its comment.
void WriteNetworkMissingStart(SourceTranslator& t);
// C and C++: the comment naming where the prediction is, the return and
// the routine's closing brace.
void WriteNetworkRoutineEnd(SourceTranslator& t);

// SAS: the probability variables' initial values in the header file.
void WriteNetworkProbabilityHeaderSas(SourceTranslator& t, const NetworkCategoryNames& names);
// SAS: with the missing-value option, the prediction set to missing and
// (classifier) every probability to 0.
void WriteNetworkMissingStartSas(SourceTranslator& t, const NetworkCategoryNames* names);
// SAS: the finishing comment and "return;".
void WriteNetworkRoutineEndSas(SourceTranslator& t);
