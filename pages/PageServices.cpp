/*
 * Resets project state that a changed setting has made stale, and helps pages with model types,
 * categories and grids. The resets nest: rereading the data includes setting up the categories
 * again, which includes clearing the derived flags. A changed model type is handled in two steps:
 * the type is stored first, and the old models are deleted later by a separate call.
 */
#include "pages/PageServices.h"

#include <QApplication>
#include <QComboBox>
#include <QTableWidget>
#include <cstdlib>

#include "app/shell/FrameServices.h"
#include "foundation/UiHooks.h"
#include "project/ModelTypes.h"
#include "project/OwnedObjects.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// For blocks from the malloc family only, since no destructor runs; the null left behind makes a
// second call do nothing.
template <typename T> void FreeBlock(T*& block)
{
  free(block);
  block = nullptr;
}
} // namespace

void ClearDerivedDataFlags(ProjectClass* project)
{
  project->MediansComputed = project->MediansComputed2 = 0;
  project->StdDevsComputed = project->RangesComputed = 0;
  project->StatisticsFlag578 = 0;
}

void MarkCategoriesForSetup(ProjectClass* project)
{
  project->CategoriesReady = false;
  ClearDerivedDataFlags(project);
  project->ClearSurrogates();
}

void MarkDataForRereading(ProjectClass* project)
{
  project->DataRead = false;
  MarkCategoriesForSetup(project);
}

void DiscardTargetCategoryTables(ProjectClass* project)
{
  FreeBlock(project->CostMatrix);
  FreeBlock(project->UserCostMatrix);
  // The sizes go to zero with their tables, so that no count outlives its memory.
  project->CostMatrixSize = project->UserCostMatrixSize = 0;
  FreeBlock(project->CategoryWeights);
  project->CategoryWeightCount = 0;
  FreeBlock(project->Priors);
  FreeBlock(project->AlteredPriors);
  FreeBlock(project->CategoryWeightFactors);
}

void DiscardFocusCategoryResults(ProjectClass* project)
{
  FreeBlock(project->ModelSizeRows);
  project->ModelSizeRowCount = 0;
  project->ModelSizeStep = 1;
  ReleaseOwnedObject(OWNED_CONFUSION_MATRIX, project->TrainingConfusion);
  project->TrainingConfusion = nullptr;
  ReleaseOwnedObject(OWNED_CONFUSION_MATRIX, project->ValidationConfusion);
  project->ValidationConfusion = nullptr;
}

void ChooseRowSubset(ProjectClass* project, bool randomSubset)
{
  project->RandomRowSubset = randomSubset;
  SetDocumentModified(true);
  project->DataRead = false;
  project->LastRowCount = 0;
}

bool ApplyModelTypeChoice(ProjectClass* project, QComboBox* combo)
{
  bool valid = false;
  // With no item selected, valid stays false and the combo is refilled.
  int code = combo->currentIndex() >= 0 ? combo->currentData().toInt(&valid) : 0;
  if (!valid || !IsModelTypeCode(code) || ModelTypeHas(code, MODEL_FLAG_UNUSED))
  {
    FillModelTypeCombo(project, combo, project->ModelType);
    return false;
  }
  if (code == project->ModelType)
    return false;
  // The built models stay until the sheet applies the new type: Cancel
  // must find them as they were.
  project->ModelType = code;
  SetDocumentModified(true);
  return true;
}

// The caller must have kept appliedType from before the change, as the project holds just the new
// type.
bool ReleaseModelsOfChangedType(ProjectClass* project, int appliedType)
{
  if (!project || project->ModelType == appliedType)
    return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  project->ClearModels();
  SetDocumentModified(true);
  QApplication::restoreOverrideCursor();
  return true;
}

void EnsureTargetCategoriesOrShowError(ProjectClass* project)
{
  EnsureCategoriesOrShowError(project, false);
  VarClass* target = project->TargetVariable;
  // Zero categories mean missing setup only for a categorical target; other targets are left
  // alone.
  if (target && target->IsCategorical && target->CategoryCount == 0)
    SetupCategoriesOrShowError(project, false);
}

// A null widget gives false, as the loop never starts.
bool IsPartOf(const QWidget* whole, const QWidget* widget)
{
  // The parent chain, not isAncestorOf: a combo's list lives in a popup
  // window of its own, whose parent is the combo.
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (w == whole)
      return true;
  return false;
}

void EndGridEditing(QTableWidget* grid)
{
  // Moving the current cell commits and closes an open editor.
  QModelIndex current = grid->currentIndex();
  grid->setCurrentIndex(QModelIndex());
  // Puts the grid back on the cell it left; a grid without a current cell stays so.
  if (current.isValid())
    grid->setCurrentIndex(current);
}
