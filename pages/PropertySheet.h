// Tabs of pages that are activated and left as the user switches tabs (the
// nested GEP sheet), and the small modal sheets of advanced settings that
// the model pages open. OK leaves the active page and closes; Cancel puts
// the project back as the sheet found it.
#pragma once

#include <QDialog>
#include <QTabWidget>
#include <utility>
#include <vector>

#include "pages/ModelPage.h"
#include "pages/PageFields.h"
#include "pages/SheetSnapshot.h"

class QCheckBox;
class QGridLayout;

class CPageTabs : public QTabWidget
{
public:
  explicit CPageTabs(QWidget* parent = nullptr);

  // Adds a page under its caption.
  void AddPage(CModelPage* page);
  CModelPage* Page(int index) const;
  CModelPage* ActivePage() const;
  // The active page becomes active again; the active page is left.
  void ActivateCurrent();
  bool LeaveCurrent();

private:
  void OnTabChanged(int index);

  std::vector<CModelPage*> Pages;
  int Active;
  bool Switching;
};

class CPropertySheet : public QDialog
{
public:
  CPropertySheet(const char* caption, QWidget* parent);

  // Adds the pages first, then opens at a page.
  void AddPage(CModelPage* page) { Tabs->AddPage(page); }
  void Start(int firstPage);
  // Runs the sheet modally over the main frame.
  int Run();
  CPageTabs* PageTabs() const { return Tabs; }

  void accept() override;
  void reject() override;

private:
  CPageTabs* Tabs;
  SheetSnapshot Saved; // the project when the sheet started
};

// A page of an advanced sheet: labelled number boxes and check boxes, each
// bound to a setting, shown at activation and read back when the page is
// left (a check box may also store at its click).
class CFieldsPage : public CModelPage
{
public:
  explicit CFieldsPage(const char* caption);
  void OnSetActive() override;
  bool OnKillActive() override;

  std::vector<NumberField> Fields;
  std::vector<QString> Shown; // the texts the boxes were shown with
  std::vector<std::pair<QCheckBox*, const char*>> Flags;

protected:
  void InitialisePage() override;
  // Builds the boxes (called once, from InitialisePage).
  virtual void AddControls() = 0;
  // A labelled box in the next row; low is the page's lower bound.
  QLineEdit* AddField(const char* label, const char* setting, const char* format, double low,
                      double scale = 1.0);
  QCheckBox* AddFlag(const char* label, const char* setting, bool storeAtClick);
  QGridLayout* Grid;
};
