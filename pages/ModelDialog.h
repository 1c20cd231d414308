// The "Model" property sheet: thirty page slots in a fixed order, opened at
// a page index. The sheet owns no settings; its pages edit CurrentProject.
//
// OK leaves the active page (which may refuse) and closes; Cancel and the
// close box close without leaving it, so only the text typed into that
// page since it became active is lost.
#pragma once

#include <QDialog>

class CModelPage;
class QDialogButtonBox;
class QTabWidget;

// Number of page slots of the sheet.
const int ModelPageCount = 30;

// Makes the page of one slot; each pages item registers the pages it builds.
typedef CModelPage* (*ModelPageFactory)();
void RegisterModelPage(int index, ModelPageFactory factory);

// The tab caption of a slot.
const char* ModelPageCaption(int index);

class CModelDialog : public QDialog
{
public:
  CModelDialog(QWidget* parent, int startPage);

  QTabWidget* Tabs() const { return TabWidget; }
  CModelPage* Page(int index) const;
  int ActiveIndex() const { return ActivePage; }
  QDialogButtonBox* Buttons() const { return ButtonBox; }
  // Switches to a page as a click on its tab would; false when the active
  // page refused to be left.
  bool SelectPage(int index);

  void accept() override;

private:
  void OnTabChanged(int index);

  QTabWidget* TabWidget;
  QDialogButtonBox* ButtonBox;
  CModelPage* Pages[ModelPageCount];
  int ActivePage;   // index of the active page
  bool Switching;   // a refused switch is being undone
};

// Runs the sheet modally at the page (the shell's open-sheet hook).
void OpenModelSheet(QWidget* parent, int page);
