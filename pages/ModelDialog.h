// The "Model" property sheet: thirty page slots in a fixed order, opened at
// a page index. The sheet owns no settings; its pages edit CurrentProject.
//
// OK leaves the active page (which may refuse) and closes; Cancel and the
// close box put the project back as it was when the sheet opened or was
// last applied, choices stored at a click included. A new model type
// deletes the built models only when OK or Apply applies it. Each page sits in a
// scrolling area and the sheet is no larger than the screen's work area.
#pragma once

#include <QDialog>
#include <QSet>

#include "pages/SheetSnapshot.h"

class CModelPage;
class QDialogButtonBox;
class QTabWidget;

// Number of page slots of the sheet.
const int ModelPageCount = 30;

// The size the sheet opens with where the screen has room: on a 1366 x 768
// screen every page fits it without scrolling.
const int ModelSheetWidth = 1280;
const int ModelSheetHeight = 680;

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
  // The pages the sheet holds without placing them: function tree, latent
  // class analysis, LogitBoost and encryption, in that order. No tab shows
  // them and nothing activates them.
  static constexpr int UnplacedPageCount = 4;
  CModelPage* UnplacedPage(int index) const;
  int ActiveIndex() const { return ActivePage; }
  QDialogButtonBox* Buttons() const { return ButtonBox; }
  // Switches to a page as a click on its tab would; false when the active
  // page refused to be left.
  bool SelectPage(int index);

  void accept() override;
  // Cancel and the close box: the project as the sheet found it.
  void reject() override;
  // Apply: leaves the active page (which may refuse: false) and comes back
  // to it; Apply is then unavailable until the next change.
  bool OnApply();

private:
  void OnTabChanged(int index);
  // Any edit, check, choice or click in a list of the page makes Apply available.
  void WatchForChanges(QWidget* page);

  QTabWidget* TabWidget;
  QDialogButtonBox* ButtonBox;
  CModelPage* Pages[ModelPageCount];
  CModelPage* Unplaced[UnplacedPageCount];
  SheetSnapshot Saved;      // the project when the sheet opened or was last applied
  QSet<QObject*> Watched; // the controls whose changes make Apply available
  int ActivePage;   // index of the active page
  bool Switching;   // a refused switch is being undone
};

// Runs the sheet modally at the page (the shell's open-sheet hook).
void OpenModelSheet(QWidget* parent, int page);
