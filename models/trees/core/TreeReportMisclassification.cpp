// The misclassification tables of a classification tree and the tree's
// lift and gain tables.
#include <cstdlib>

#include "models/trees/core/TreeClass.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"

void ProjectClass::WriteTreeMisclassificationTables(TreeClass* tree)
{
  if (!tree)
    return;
  // The training matrix is tallied afresh from the tree's rows.
  if (!TrainingConfusion)
    TrainingConfusion = NewConfusionMatrix(0);
  // The creation above can leave the matrix null, so it is tested again before use. Resizing to
  // the current category count comes before the tally that receives the matrix.
  if (TrainingConfusion)
    TrainingConfusion->Resize(TargetCategoryCount, 1);
  MisclassificationRow* training =
      TallyTreeMisclassification(tree, &tree->Rows, TrainingConfusion, false);
  ReportPrintf(this, "\n\n  %s\n\n", "============  Misclassification Tables  ============");
  ReportPrintf(this, " ---  Training Data  ---\n\n");
  XmlPrintf(this, "<misclassification>\n");
  XmlPrintf(this, "<trainingdata>\n");
  // Without rows the table is skipped, but the surrounding XML elements are still opened and
  // closed in pairs.
  if (training)
    PrintMisclassificationRows(training);
  XmlPrintf(this, "</trainingdata>\n");
  free(training);
  // The validation figures are printed once: the tree gives them up here.
  MisclassificationRow* validation =
      static_cast<MisclassificationRow*>(tree->ValidationMisclassification);
  if (validation)
  {
    ReportPrintf(this, "\n ---  Validation Data  ---\n\n");
    XmlPrintf(this, "<validationdata>\n");
    PrintMisclassificationRows(validation);
    XmlPrintf(this, "</validationdata>\n");
    // The pointer must be cleared along with the free, or a second call for this tree would print
    // and free the same rows again.
    free(validation);
    tree->ValidationMisclassification = nullptr;
  }
  XmlPrintf(this, "</misclassification>\n");
}

void ProjectClass::WriteTreeLiftGain(const char* title, TreeClass* tree, BitSet* rows)
{
  if (title)
    ReportPrintf(this, "\n  ---  %s  ---\n", title);
  // A continuous target has no categories to loop over, so it gets a single table without a
  // heading.
  if (!TargetIsCategorical)
  {
    WriteTreeValueLiftGain(nullptr, tree, rows);
    return;
  }
  // The order array belongs to this method, which frees it after the loop. If it is null, only the
  // title has been written.
  int* order = GetTargetCategoryOrder(false);
  if (!order)
    return;
  for (int k = 0; k < TargetCategoryCount; k++)
  {
    char label[CategoryTextLength * 2 + 8];
    char heading[CategoryTextLength * 2 + 128];
    GetTargetCategoryText(order[k], label, sizeof(label), true);
    // Beside the longest label there is room for a target name of 102 characters; snprintf cuts
    // anything longer.
    snprintf(heading, sizeof(heading), " Lift/Gain for %s = %s",
             TargetVariable ? TargetVariable->Name : "", label);
    WriteTreeCategoryLiftGain(heading, tree, order[k], rows);
  }
  free(order);
}
