// Follow-ups that several pages run after a change, named once so that
// every page clears the same flags.
#pragma once

class ProjectClass;
class QComboBox;
class QTableWidget;
class QWidget;

// The data must be read again: DataRead, CategoriesReady and the derived
// data flags become false and the computed surrogates go.
void MarkDataForRereading(ProjectClass* project);
// Categories must be set up again (the data read stay): CategoriesReady and
// the derived data flags become false and the computed surrogates go.
void MarkCategoriesForSetup(ProjectClass* project);
// The derived data flags (medians, spreads, ranges and the rest) become false.
void ClearDerivedDataFlags(ProjectClass* project);
// Frees the tables kept per target category (effective and user costs,
// user category weights, priors and their factors), which a new target
// makes meaningless.
void DiscardTargetCategoryTables(ProjectClass* project);
// Frees the model-size table and the two stored confusion matrices, which
// depend on the focus category.
void DiscardFocusCategoryResults(ProjectClass* project);

// "Use all rows" / "Randomly select this percent of the rows": the data
// must be read again and the expected row count is unknown.
void ChooseRowSubset(ProjectClass* project, bool randomSubset);

// The model-type combo of the Design, Time series and model pages: takes
// the selected item's type code; an unknown item reselects the current
// type. A new type is stored and the project marked modified; the built
// models stay until the sheet applies the change (ReleaseModelsOfChangedType),
// so a cancelled sheet keeps them. True when the type changed.
bool ApplyModelTypeChoice(ProjectClass* project, QComboBox* combo);
// OK or Apply of a sheet: when the model type is no longer appliedType (the
// type when the sheet opened or was last applied) the built models no longer
// match the project and are deleted, and the project is marked modified.
// True when they were deleted.
bool ReleaseModelsOfChangedType(ProjectClass* project, int appliedType);

// EnsureCategoriesOrShowError, and the target's categories set up again
// when a project file saved before any run counts them ready but holds none
// (the pages that list the target's categories need them).
void EnsureTargetCategoriesOrShowError(ProjectClass* project);

// True when widget is whole or lies inside it, in a popup window of
// whole's (a combo's list) too.
bool IsPartOf(const QWidget* whole, const QWidget* widget);


// Ends any cell editing of a grid so that its cells hold what was typed.
void EndGridEditing(QTableWidget* grid);
