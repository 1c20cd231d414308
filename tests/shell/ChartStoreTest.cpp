// The chart export dialog: it opens with the file type stored last time,
// and a second chart stored under the same name replaces the first only
// when the user says so.
#include "ShellTestSupport.h"

#include <QLineEdit>
#include <QRadioButton>

#include "app/shell/MainFrame.h"
#include "charts/windows/ChartStoreDialog.h"
#include "foundation/Config.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"

TEST_F(ShellTest, ChartExportKeepsTheStoredTypeAndAsksBeforeReplacing)
{
  ShellFolder folder;
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(MakeIrisProject(folder))));
  Frame->OnRunAnalysis();
  ChartRequest request;
  request.Code = VariableImportance;
  request.Project = CurrentProject;
  request.Width = 600;
  request.Height = 400;

  struct Case
  {
    const char* stored; // null: no value stored
    const char* checked;
    const char* extension;
  };
  const Case cases[] = {{"png", "PNG", ".png"}, {"bmp", "BMP", ".bmp"}, {"jpg", "JPG", ".jpg"},
                        {nullptr, "JPG", ".jpg"}, {"gif", "JPG", ".jpg"}};
  for (const Case& c : cases)
  {
    if (c.stored)
      WriteRegistryString("LastChartType", c.stored);
    else
      DeleteRegistryValue("LastChartType");
    CChartStore2 store(request, nullptr);
    QRadioButton* checked = store.Jpg->isChecked() ? store.Jpg : store.Png->isChecked() ? store.Png : store.Bmp;
    EXPECT_TRUE(checked->text().startsWith(QString::fromUtf8(c.checked))) << (c.stored ? c.stored : "none");
    EXPECT_TRUE(store.FileName->text().endsWith(QString::fromUtf8(c.extension))) << store.FileName->text().toStdString();
  }

  const std::string path = folder.Path("chart.png");
  auto storeAs = [&](int code, int answer) {
    request.Code = code;
    CChartStore2 store(request, nullptr);
    store.FileName->setText(QString::fromStdString(path));
    store.Png->click();
    ClearMessages();
    SetMessageAnswer(answer);
    const bool stored = store.OnStoreFile();
    SetMessageAnswer(MESSAGE_ANSWER_OK);
    return stored;
  };
  ASSERT_TRUE(storeAs(VariableImportance, MESSAGE_ANSWER_OK));
  EXPECT_EQ(CountMessages("Write Chart to Disk File"), 0); // nothing to replace
  const std::string first = ReadFileText(path);
  // Another chart under the same name: No keeps the first file as it was.
  EXPECT_FALSE(storeAs(ModelSize, MESSAGE_ANSWER_NO));
  EXPECT_EQ(CountMessages("Write Chart to Disk File"), 1);
  EXPECT_EQ(ReadFileText(path), first);
  // Yes replaces it.
  EXPECT_TRUE(storeAs(ModelSize, MESSAGE_ANSWER_YES));
  EXPECT_NE(ReadFileText(path), first);
  DeleteRegistryValue("LastChartType");
}
