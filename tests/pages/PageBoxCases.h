// Tables of typed text for the edit boxes of a page: the page is opened,
// the text typed, the page left, and the stored value and the modified mark
// compared.
#pragma once

#include <QLineEdit>
#include <functional>

#include "PagesTestSupport.h"
#include "pages/ModelDialog.h"
#include "pages/PageFields.h"
#include "project/ModelSettings.h"
#include "project/ProjectClass.h"

struct BoxCase
{
  std::function<QLineEdit*(CModelPage*)> box; // the box on the page
  const char* text;                           // what is typed
  const char* setting;                        // the field it reaches
  double stored;                              // the value stored
};

// Runs each case on the page at `index`: modified exactly when the value changed.
inline void RunBoxCases(PageTest& test, int index, const std::vector<BoxCase>& cases)
{
  for (const BoxCase& c : cases)
  {
    const SettingRow* row = SettingOf(c.setting);
    const double before = GetSettingNumber(CurrentProject, row);
    test.ClearModified();
    CModelDialog sheet(test.Frame, index);
    QLineEdit* box = c.box(sheet.Page(index));
    box->setText(QString::fromUtf8(c.text));
    sheet.accept();
    EXPECT_DOUBLE_EQ(GetSettingNumber(CurrentProject, row), c.stored) << c.setting << " <- " << c.text;
    EXPECT_EQ(test.Modified(), before != c.stored) << c.setting << " <- " << c.text;
  }
}

// The text a box shows when its page is opened.
inline std::string ShownText(PageTest& test, int index,
                             const std::function<QLineEdit*(CModelPage*)>& box)
{
  CModelDialog sheet(test.Frame, index);
  return box(sheet.Page(index))->text().toStdString();
}
