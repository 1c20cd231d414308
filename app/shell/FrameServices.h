// Small services of the main frame that every dialog and page uses: the
// model-type combo, placing a window over the main frame, the hide and
// minimize options, and the project steps that show their failure in a
// message box.
#pragma once

#include <string>

class ProjectClass;
class QComboBox;
class QWidget;

// Refills the combo with the types the model-type table offers whose
// builder is in this build (only the time-series ones for a time-series
// project), in the table's menu order; each item's data is the type code. The item of selectedType is selected, else the first.
void FillModelTypeCombo(ProjectClass* project, QComboBox* combo, int selectedType);

// Moves the window, keeping its size, to the centre of its owner (the window
// of its parent widget, else the main frame), then inside the available
// area of the owner's screen where it would cross an edge; a window larger
// than that area starts at its top left corner. A window not shown yet is
// placed again each time it shows, when its layout has given it its size.
// Nothing without an owner.
void CenterOnFrame(QWidget* window);

// With the hide option hides the window, else with the minimize option
// minimizes it; true when it did either.
bool HideOrMinimizeWindow(QWidget* window);

// Each runs one project step; a failure shows its result text under the
// step's caption and gives false.
bool CheckVariablesOrShowError(ProjectClass* project);
bool ReadDataOrShowError(ProjectClass* project, bool notify);
bool SetupCategoriesOrShowError(ProjectClass* project, bool includeContinuousTarget);
bool EnsureCategoriesOrShowError(ProjectClass* project, bool includeContinuousTarget);
bool ValidateProjectOrShowError(ProjectClass* project, bool requireTarget);

// The text of a failed step's box: the result code's text, and for a data
// file that could not be opened, the file's name on a line of its own.
std::string StepFailureText(int result, const char* dataFile);

// The box for memory that ran out. No step shows it: an analysis reports
// a failed allocation in its own report line and result code.
void ShowOutOfMemoryBox();
