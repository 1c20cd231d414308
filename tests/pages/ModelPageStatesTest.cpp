// A model type's page with another model type chosen: every control but
// the model-type combo is greyed (buttons that open sheets, group titles,
// lists, labels), the same on every page; with its own type it is usable.
#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <cstring>
#include <string>

#include "PagesTestSupport.h"
#include "pages/ModelDialog.h"
#include "pages/ModelPage.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"

namespace
{
struct ModelPageStatesTest : PageTest
{
  ShellFolder folder;
};

// The page of each model type, by its index in the sheet.
const struct
{
  int index, type;
} ModelTypePages[] = {{5, MODEL_SINGLE_TREE}, {6, MODEL_TREEBOOST}, {7, MODEL_FOREST},
                      {8, MODEL_SVM},         {9, MODEL_GEP},       {10, MODEL_MLP},
                      {11, MODEL_PNN_GRNN},   {12, MODEL_RBF},      {13, MODEL_GMDH},
                      {14, MODEL_CASCADE},    {15, MODEL_LDA},      {16, MODEL_KMEANS},
                      {17, MODEL_LINEAR},     {18, MODEL_LOGISTIC}, {19, MODEL_CORRELATION}};

// The page's model-type combo: the one that offers both types.
QComboBox* TypeCombo(QWidget* page, int type, int other)
{
  for (QComboBox* combo : page->findChildren<QComboBox*>())
    if (combo->findData(type) >= 0 && combo->findData(other) >= 0 && combo->count() >= 10)
      return combo;
  return nullptr;
}

// The page's controls (and the nested pages' of a page with tabs, each
// shown in turn) that are enabled, the model-type combo left out.
std::vector<std::string> EnabledControls(QWidget* page, QComboBox* combo)
{
  std::vector<std::string> enabled;
  auto collect = [&]() {
    for (QWidget* control : page->findChildren<QWidget*>())
    {
      // Left out: the combo with its caption, and what only holds
      // controls (the nested pages and their tabs).
      auto* label = qobject_cast<QLabel*>(control);
      if (control->isWindow() || !control->isVisibleTo(page) || IsPartOf(combo, control) ||
          (label && label->buddy() == combo) || qobject_cast<QTabWidget*>(control) ||
          qobject_cast<QTabBar*>(control) || qobject_cast<QStackedWidget*>(control) ||
          strcmp(control->metaObject()->className(), "QWidget") == 0)
        continue;
      if (control->isEnabled())
      {
        std::string name = control->metaObject()->className();
        const QVariant text = control->property("text");
        const QVariant title = control->property("title");
        if (text.isValid())
          name += " \"" + text.toString().toStdString() + "\"";
        else if (title.isValid())
          name += " \"" + title.toString().toStdString() + "\"";
        enabled.push_back(name);
      }
    }
  };
  collect();
  for (QTabWidget* tabs : page->findChildren<QTabWidget*>())
    for (int tab = 1; tab < tabs->count(); tab++)
    {
      tabs->setCurrentIndex(tab);
      ProcessPendingEvents();
      collect();
    }
  return enabled;
}
} // namespace

TEST_F(ModelPageStatesTest, EveryControlOfAModelPageFollowsItsModelType)
{
  const std::string project = MakeDataProject(folder, CopyExample(folder, "breast_cancer.csv"),
                                              "diagnosis", true, MODEL_LINEAR, nullptr, "cells.kvx");
  ASSERT_NE(OpenProject(project), nullptr);
  for (const auto& page : ModelTypePages)
  {
    const int other = page.type == MODEL_LINEAR ? MODEL_SINGLE_TREE : MODEL_LINEAR;
    const std::string where = ModelPageCaption(page.index);
    for (int type : {other, page.type})
    {
      CurrentProject->ModelType = type;
      CModelDialog sheet(Frame, page.index);
      sheet.show();
      ProcessPendingEvents();
      QWidget* shown = sheet.Page(page.index);
      QComboBox* combo = TypeCombo(shown, page.type, other);
      ASSERT_NE(combo, nullptr) << where;
      EXPECT_TRUE(combo->isEnabled()) << where;
      const std::vector<std::string> enabled = EnabledControls(shown, combo);
      if (type == other)
        for (const std::string& control : enabled)
          ADD_FAILURE() << where << " with another model type: " << control << " is enabled";
      else
        EXPECT_FALSE(enabled.empty()) << where << " with its own type";
      sheet.reject();
    }
  }
}
