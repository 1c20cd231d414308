// Result sections shared by the logistic and discriminant builders.
#include "models/stat/linear/StatSections.h"

#include "foundation/BitSet.h"
#include "project/LiftGain.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"

// Writes the closing report sections from predictions, probabilities and confusion tables that the
// project already holds, so the predictions have to be made before these calls. The text report
// and the XML output are written side by side, and each opening XML tag is closed in the same
// function around the project's own table writers. The validation parts depend on the caller's
// withValidation flag. The name helpers return reports' texts as strings, and ReportNameWidth
// measures with them so that its column fits what they return.
void WriteClassificationSections(ProjectClass* project, BitSet* training, BitSet* validation,
                                 bool withValidation)
{
  ReportPrintf(project, "\n\n  %s\n\n", "============  Misclassification Tables  ============");
  ReportPrintf(project, " ---  Training Data  ---\n\n");
  XmlPrintf(project, "<misclassification>\n");
  XmlPrintf(project, "<trainingdata>\n");
  project->WriteMisclassificationTable(nullptr, project->TrainingPredictions, training,
                                       project->TrainingConfusion, false);
  XmlPrintf(project, "</trainingdata>\n");
  if (withValidation)
  {
    ReportPrintf(project, "\n ---  Validation Data  ---\n\n");
    XmlPrintf(project, "<validationdata>\n");
    project->WriteMisclassificationTable(nullptr, project->ValidationPredictions, validation,
                                         project->ValidationConfusion, true);
    XmlPrintf(project, "</validationdata>\n");
  }
  XmlPrintf(project, "</misclassification>\n");
  project->WriteConfusionMatrixReport();
  project->WriteSensitivitySpecificityReport(training, validation);
  // Calibration and threshold reports are limited to targets of two categories.
  if (project->TargetCategoryCount == 2)
  {
    ReportPrintf(project, "\n  %s\n", "============  Probability Calibration  ============");
    // A null validation set stands for no validation here, although the validation arrays are
    // passed in either case.
    project->WriteCalibrationReport(training, project->TrainingPredictions,
                                    project->TrainingProbabilities,
                                    withValidation ? validation : nullptr,
                                    project->ValidationPredictions,
                                    project->ValidationProbabilities, project->LiftGainCategory,
                                    10, false);
    project->WriteProbabilityThresholdReport(training, validation);
  }
}

void WriteLiftGainSections(ProjectClass* project, BitSet* training, BitSet* validation,
                           bool withValidation, bool categorical, bool cutoffColumn)
{
  ReportPrintf(project, "\n\n  %s\n", "============  Lift and Gain  ============");
  XmlPrintf(project, "<liftgain>\n");
  // Both requests are filled in before the flag is looked at; the validation one is then simply
  // not passed on. A continuous target has its probabilities array in the place of the predicted
  // categories too.
  const LiftGainReportRequest reports[2] = {
      {"Lift and Gain for training data",
       categorical ? project->TrainingPredictions : project->TrainingProbabilities,
       project->TrainingProbabilities, project->LiftGainCategory, training, categorical,
       "trainingdata", cutoffColumn},
      {"Lift and Gain for validation data",
       categorical ? project->ValidationPredictions : project->ValidationProbabilities,
       project->ValidationProbabilities, project->LiftGainCategory, validation, categorical,
       "validationdata", cutoffColumn}};
  // Each report on a call of its own, so the tie generators end as they
  // always have.
  project->WriteLiftGainReports(&reports[0], 1);
  if (withValidation)
    project->WriteLiftGainReports(&reports[1], 1);
  XmlPrintf(project, "</liftgain>\n");
}

std::string ReportVariableName(const VarClass* variable)
{
  // The local buffer limits the name to its 300 characters; the returned string is a copy, so
  // nothing points into the buffer afterwards.
  char name[300];
  variable->GetName(name, sizeof(name), false);
  return name;
}

std::string ReportCategoryLabel(const VarClass* variable, int category)
{
  char text[300];
  variable->GetCategoryText(category, text, sizeof(text), true, false);
  return text;
}

int ReportNameWidth(const ModelInput* terms, int count, int least)
{
  int w = least;
  for (int t = 0; t < count; t++)
  {
    const ModelInput& term = terms[t];
    // The constant has no variable and so no name to measure.
    if (!term.Variable)
      continue;
    int length = static_cast<int>(ReportVariableName(term.Variable).size()) +
                 (term.Variable->IsCategorical ? 3 : 0);
    if (length > w)
      w = length;
    if (term.CategoryCode >= 0)
    {
      // With least 8, a categorical variable named by 6 characters needs 6 + 3 = 9, and a label of
      // 9 characters raises the width to 9 + 3 = 12.
      length = static_cast<int>(ReportCategoryLabel(term.Variable, term.CategoryCode).size()) + 3;
      if (length > w)
        w = length;
    }
  }
  return w;
}
