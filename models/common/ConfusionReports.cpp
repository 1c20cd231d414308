// The confusion-matrix and sensitivity/specificity sections that every
// classifier writes after its training and validation confusion matrices
// are filled.
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"

namespace
{


// A matrix can exist without any counted rows, so the pointer alone does not show that there is
// something to report.
bool HoldsTally(const ConfusionMatrix* matrix)
{
  return matrix && matrix->tallyCount > 0;
}

// The area under the ROC curve of the positive category from the rows'
// probabilities; false when no threshold table can be built.
bool AreaFromProbabilities(ProjectClass* project, int positive, const double* probabilities,
                           BitSet* rows, double* area)
{
  ThresholdTable* table = project->ComputeSteppedThresholdTable(
      positive, project->LiftGainCategory, probabilities, rows);
  // On failure *area keeps the caller's value.
  if (!table)
    return false;
  *area = table->areaUnderRoc;
  // Free comes before the delete because it has to run on a table object that still exists. The
  // area was copied out beforehand.
  table->Free();
  delete table;
  return true;
}

} // namespace

void ProjectClass::WriteConfusionMatrixReport()
{
  if (!TargetIsCategorical)
    return;
  ReportPrintf(this, "\n\n");
  ReportPrintf(this, "  %s\n", "============  Confusion Matrix  ============");
  XmlPrintf(this, "<confusionmatrix>\n");
  // A forest shows no training figures.
  if (!ModelTypeIsForest(ModelType))
  {
    XmlPrintf(this, "<trainingdata>\n");
    FormatConfusionMatrix(TrainingConfusion, "Training Data", nullptr);
    XmlPrintf(this, "</trainingdata>\n");
  }
  // A null or empty validation matrix drops the whole element, so the XML has no validation block
  // with nothing in it.
  if (HoldsTally(ValidationConfusion))
  {
    XmlPrintf(this, "<validationdata>\n");
    FormatConfusionMatrix(ValidationConfusion, "Validation Data", nullptr);
    XmlPrintf(this, "</validationdata>\n");
  }
  XmlPrintf(this, "</confusionmatrix>\n");
}

// Two categories are reported as a positive and a negative one, with a ROC area where it can be
// computed. With more categories the statistics are written straight from the confusion matrices
// and no threshold table is built.
void ProjectClass::WriteSensitivitySpecificityReport(BitSet* trainingRows, BitSet* validationRows)
{
  if (!TargetIsCategorical)
    return;
  ReportPrintf(this, "\n\n");
  ReportPrintf(this, "  %s\n", "============  Sensitivity & Specificity  ============");
  XmlPrintf(this, "<sensitivityspecificity>\n");
  const bool validation = HoldsTally(ValidationConfusion);
  if (TargetCategoryCount == 2)
  {
    // Only a FocusCategory of 1 makes category 1 positive; every other value falls back to
    // category 0. The negative one is the remainder, so positive 1 gives negative 0.
    const int positive = FocusCategory == 1 ? 1 : 0;
    const int negative = 1 - positive;
    const char* name = TargetVariable ? TargetVariable->Name : "";
    // One buffer serves both names, since each is printed before the next call overwrites it.
    char text[CategoryTextLength * 2 + 8];
    GetTargetCategoryValueAndLabel(positive, text, sizeof(text));
    ReportPrintf(this, "\n  Positive: %s = %s\n", name, text);
    GetTargetCategoryValueAndLabel(negative, text, sizeof(text));
    ReportPrintf(this, "  Negative: %s = %s\n", name, text);
    char plain[CategoryTextLength + 2];
    GetTargetCategoryText(positive, plain, sizeof(plain), false);
    XmlPrintf(this, "<trainingdata>\n");
    XmlPrintf(this, "<targetcategory>\n");
    XmlPrintf(this, "<categoryname>%s</categoryname>\n", plain);
    // For a forest the statistics are left out, but the element with the category name is still
    // written.
    if (!ModelTypeIsForest(ModelType))
    {
      // The single tree's statistics carry no ROC area.
      double area = -1;
      if (ModelType != MODEL_SINGLE_TREE &&
          !AreaFromProbabilities(this, positive, TrainingProbabilities, trainingRows, &area))
      {
        // Without a table there are no statistics; the open elements are
        // still closed so the XML report stays well formed.
        XmlPrintf(this, "</targetcategory>\n</trainingdata>\n</sensitivityspecificity>\n");
        return;
      }
      WriteClassificationStatistics(TrainingConfusion, area, "Training Data", nullptr);
    }
    XmlPrintf(this, "</targetcategory>\n");
    XmlPrintf(this, "</trainingdata>\n");
    if (validation)
    {
      XmlPrintf(this, "<validationdata>\n");
      XmlPrintf(this, "<targetcategory>\n");
      XmlPrintf(this, "<categoryname>%s</categoryname>\n", plain);
      double area = -1;
      // Without validation predictions the area stays -1 and the statistics are still written. A
      // threshold table that cannot be built is different: it ends the section early.
      if (ModelType != MODEL_SINGLE_TREE && HasValidationPredictions() &&
          !AreaFromProbabilities(this, positive, ValidationProbabilities, validationRows, &area))
      {
        // The training element was closed above, so only the validation elements and the outer one
        // are still open here.
        XmlPrintf(this, "</targetcategory>\n</validationdata>\n</sensitivityspecificity>\n");
        return;
      }
      WriteClassificationStatistics(ValidationConfusion, area, "Validation Data", nullptr);
      XmlPrintf(this, "</targetcategory>\n");
      XmlPrintf(this, "</validationdata>\n");
    }
  }
  else
  {
    XmlPrintf(this, "<trainingdata>\n");
    // No single positive category exists here, so 0 is passed as the area.
    WriteClassificationStatistics(TrainingConfusion, 0, "Training Data", nullptr);
    XmlPrintf(this, "</trainingdata>\n");
    if (validation)
    {
      XmlPrintf(this, "<validationdata>\n");
      WriteClassificationStatistics(ValidationConfusion, 0, "Validation Data", nullptr);
      XmlPrintf(this, "</validationdata>\n");
    }
  }
  XmlPrintf(this, "</sensitivityspecificity>\n");
}
