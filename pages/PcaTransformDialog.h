// Binds the principal-components transformation kept in another project
// file to the current project: its components become variables PC1, PC2,
// ... of this project, computed from each data row. Opened by "Set PCA
// transform" on the wizard's Project page and on the Data page.
#pragma once

#include <QDialog>

class QGridLayout;

class ProjectClass;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CSetPcaTransform : public QDialog
{
public:
  explicit CSetPcaTransform(QWidget* parent);

  // Drops any bound transformation, then loads the one in the project file
  // at path and binds it; false (after its message) when it cannot.
  bool LoadPcaTransformation(const char* path);
  // "Clear (reset) PCA transformation".
  void OnClear();
  // "Load PCA transformation from file".
  void OnLoad();
  // "Browse".
  void OnBrowse();
  // The path field, "Browse" and "Load" follow the check box.
  void UpdatePcaControls();
  void accept() override;

  QCheckBox* EnableBox;
  QPushButton* ClearButton;
  QLineEdit* PathBox;
  QPushButton* BrowseButton;
  QPushButton* LoadButton;

private:
  ProjectClass* Project() const;
};

// Runs the dialog modally over parent; true when it ended with OK.
bool RunPcaTransformDialog(QWidget* parent);

// What the pages' read-only PCA box shows: the file of the bound
// transformation while one is bound and in use, else nothing.
const char* BoundPcaBoxText(const ProjectClass* project);

// Puts the pages' read-only PCA box (two columns) and its "Set PCA
// transform" button (third column) on a row of a page's grid; the box comes
// back through box.
QPushButton* AddPcaTransformRow(QGridLayout* layout, int row, QWidget* page, QLineEdit** box);
