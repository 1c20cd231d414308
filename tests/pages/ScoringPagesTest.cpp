// The Scoring and Translate pages: the file names a project starts with,
// the columns each model offers, "Score the data" against the batch
// scoring of the same model, and "Generate source code" in C, C++ and SAS.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <functional>

#include "PageBoxCases.h"
#include "PagesTestSupport.h"
#include "app/batch/BatchOperations.h"
#include "app/batch/BatchRunner.h"
#include "app/shell/ScoreCommand.h"
#include "app/shell/TranslationDialogs.h"
#include "deploy/InstallModelTypes.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "pages/CheckList.h"
#include "pages/ModelDialog.h"
#include "pages/ScoringPage.h"
#include "pages/TranslationPage.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ScoreStatistics.h"
#include "project/VarClass.h"

namespace
{
// Drives the Scoring and Translate pages through the real sheet, with an iris project open in
// CurrentProject. A test sets project fields, opens a CModelDialog at one of the two pages, types
// or clicks, and then checks the project's fields, the files written and the messages shown. The
// sheets of a test work on the same project, so what one stores is there when the next opens.
// Scoring and source generation need a built model, so those tests call Frame->OnRunAnalysis()
// first; a report opened by either is handled through WithModalDialog.
const int ScoreIndex = 27;
const int TranslateIndex = 28;

struct ScoringPagesTest : PageTest
{
  // A fatal assertion here makes Google Test skip the test body, so the tests use CurrentProject
  // without a null check. The validation method is written last because it belongs to the project
  // just opened.
  void SetUp() override
  {
    PageTest::SetUp();
    InstallAllModelTypes();
    ASSERT_NE(OpenProject(MakeIrisProject(folder)), nullptr);
    CurrentProject->TreeValidationMethod = 1;
  }
  ShellFolder folder;
};

// Both casts are unchecked: pass Score only the page at ScoreIndex and Translate only the page at
// TranslateIndex.
CModelScore* Score(CModelPage* page) { return static_cast<CModelScore*>(page); }
CModelTranslate* Translate(CModelPage* page) { return static_cast<CModelTranslate*>(page); }

} // namespace

TEST_F(ScoringPagesTest, ANewProjectScoresItsDataFileIntoAFileNamedAfterIt)
{
  struct Case
  {
    const char* input;
    const char* output;
  };
  // "Score" goes in before the last dot only, so rows.tar.gz becomes rows.tarScore.gz; a name
  // without a dot gets it at the end.
  const Case cases[] = {{"/d/sales.csv", "/d/salesScore.csv"},
                        {"/d/my.data/rows.csv", "/d/my.data/rowsScore.csv"},
                        {"/d/rows", "/d/rowsScore"},
                        {"/d/rows.tar.gz", "/d/rows.tarScore.gz"}};
  for (const Case& c : cases)
  {
    char out[300];
    SuggestScoreOutputName(c.input, out, sizeof(out));
    EXPECT_STREQ(out, c.output);
  }
  ProjectClass* project = CurrentProject;
  // The name must be empty beforehand, or the checks below would not show that opening the sheet
  // filled it in.
  ASSERT_EQ(project->ScoreInputFileName[0], '\0');
  // Constructing the sheet is enough to fill in both file names and mark the project modified;
  // nothing has been typed or accepted yet.
  CModelDialog sheet(Frame, ScoreIndex);
  EXPECT_STREQ(project->ScoreInputFileName, project->DataFileName);
  EXPECT_EQ(std::string(project->ScoreOutputFileName), folder.Path("irisScore.csv"));
  EXPECT_TRUE(Modified());
  CModelScore* page = Score(sheet.Page(ScoreIndex));
  EXPECT_EQ(page->OutputBox->text().toStdString(), folder.Path("irisScore.csv"));
  // Typed text reaches the project on accept, which completes "scored" to scored.csv and raises
  // the forecast count of -3 to 0.
  page->OutputBox->setText(QString::fromStdString(folder.Path("scored")));
  page->ForecastCountBox->setText("-3");
  sheet.accept();
  EXPECT_EQ(std::string(project->ScoreOutputFileName), folder.Path("scored.csv"));
  EXPECT_EQ(project->ScoreForecastRowCount, 0);

  // A file chosen with "Browse" without an extension gets ".csv" at once.
  CModelDialog again(Frame, ScoreIndex);
  // The first sheet still exists after accept(), so the pointer has to be moved to the new sheet's
  // page.
  page = Score(again.Page(ScoreIndex));
  // The answer has to be set before the click, which takes it at once: box and project both hold
  // fresh.csv without an accept.
  SetChosenFile(folder.Path("fresh"));
  page->InputBrowse->click();
  EXPECT_EQ(page->InputBox->text().toStdString(), folder.Path("fresh.csv"));
  EXPECT_EQ(std::string(project->ScoreInputFileName), folder.Path("fresh.csv"));
}

TEST_F(ScoringPagesTest, EachModelOffersTheColumnsItCanWrite)
{
  ProjectClass* project = CurrentProject;
  struct Case
  {
    int modelType;
    bool categorical;
    bool residual, misclassified, probabilities, node, cluster;
  };
  // The model decides the node and cluster columns, the target the others: a categorical tree
  // offers misclassification, probabilities and node number, while the same tree with a numeric
  // target offers the residual and node number.
  const Case cases[] = {{MODEL_SINGLE_TREE, true, false, true, true, true, false},
                        {MODEL_FOREST, true, false, true, true, false, false},
                        {MODEL_SINGLE_TREE, false, true, false, false, true, false},
                        {MODEL_KMEANS, true, false, true, true, false, true}};
  for (const Case& c : cases)
  {
    project->ModelType = c.modelType;
    project->TargetIsCategorical = c.categorical;
    // Bit 4, the row number, is left out on purpose: the click on that column further down has to
    // switch it on.
    project->ScoreOutputFlags = 1 | 2 | 8 | 16;
    // A new sheet for each case, opened after the fields are set, so that its controls reflect
    // that model and target.
    CModelDialog sheet(Frame, ScoreIndex);
    CModelScore* page = Score(sheet.Page(ScoreIndex));
    EXPECT_EQ(page->Columns[SCORE_RESIDUAL]->isEnabled(), c.residual) << c.modelType;
    EXPECT_EQ(page->NameBoxes[SCORE_RESIDUAL]->isEnabled(), c.residual) << c.modelType;
    EXPECT_EQ(page->Columns[SCORE_MISCLASSIFIED]->isEnabled(), c.misclassified);
    EXPECT_EQ(page->NameBoxes[SCORE_MISCLASSIFIED]->isEnabled(), c.misclassified);
    EXPECT_EQ(page->Columns[SCORE_PROBABILITIES]->isEnabled(), c.probabilities);
    EXPECT_EQ(page->Columns[SCORE_NODE_NUMBER]->isEnabled(), c.node) << c.modelType;
    EXPECT_EQ(page->NameBoxes[SCORE_NODE_NUMBER]->isEnabled(), c.node) << c.modelType;
    EXPECT_EQ(page->Columns[SCORE_CLUSTER]->isEnabled(), c.cluster) << c.modelType;
    EXPECT_FALSE(page->ForecastRows->isEnabled()); // no time series
  }
  // The loop ended on K-Means, so the tree is put back before the clicks are tried.
  project->ModelType = MODEL_SINGLE_TREE;
  project->TargetIsCategorical = true;
  CModelDialog sheet(Frame, ScoreIndex);
  CModelScore* page = Score(sheet.Page(ScoreIndex));
  // Clicks change the flags at once: 1 + 2 + 8 + 16 = 27 becomes 31 with the row number, and the
  // click on the predicted column then takes bit 1 away. Each name box is usable only while its
  // column is on.
  page->Columns[SCORE_ROW_NUMBER]->click();
  EXPECT_EQ(project->ScoreOutputFlags, 1 | 2 | 8 | 16 | 4);
  EXPECT_TRUE(page->NameBoxes[SCORE_ROW_NUMBER]->isEnabled());
  page->Columns[SCORE_PREDICTED]->click();
  EXPECT_EQ(project->ScoreOutputFlags & 1, 0);
  EXPECT_FALSE(page->NameBoxes[SCORE_PREDICTED]->isEnabled());
  // Unlike the flags, a column name is stored when the sheet is accepted.
  page->NameBoxes[SCORE_ROW_NUMBER]->setText("Row");
  sheet.accept();
  EXPECT_STREQ(project->RowNumberColumnName, "Row");
}

TEST_F(ScoringPagesTest, TheOutputListSelectsInputColumns)
{
  ProjectClass* project = CurrentProject;
  CModelDialog sheet(Frame, ScoreIndex);
  CModelScore* page = Score(sheet.Page(ScoreIndex));
  ASSERT_EQ(page->List->RowCount(), 5); // every variable, whatever its role
  // Opening the sheet can itself mark the project modified, by filling in file names, so the mark
  // is cleared after the sheet is built.
  ClearModified();
  page->SetAllOutputs(true); // all were set already
  EXPECT_FALSE(Modified());
  // Row 4 is species, the fifth variable, and column 1 holds the check. The click changes the
  // variable directly, without an accept.
  page->List->ClickCell(4, 1);
  EXPECT_FALSE(project->FindVariableByName("species")->ScoreOutput);
  EXPECT_EQ(page->List->Image(4, 1), CHECK_IMAGE_EMPTY);
  page->SetAllOutputs(false);
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    EXPECT_FALSE(variable->ScoreOutput);
  EXPECT_TRUE(Modified());
}

// The output list shows its check column within the page: the list does
// not scroll sideways, "Select all" and "Reset all" change what it shows,
// and the two variables checked are the input columns of the scored file.
TEST_F(ScoringPagesTest, TheOutputListShowsItsChecksAndScoresWhatIsChecked)
{
  ProjectClass* project = CurrentProject;
  // Flag 1 is the predicted column alone, so the scored file holds just that and the input columns
  // checked in the list.
  project->ScoreOutputFlags = 1;
  Frame->OnRunAnalysis();
  ASSERT_TRUE(project->IsModelBuilt());
  CModelDialog sheet(Frame, ScoreIndex);
  // The sheet has to be shown and its events processed before column positions and widths can be
  // measured.
  sheet.show();
  ProcessPendingEvents();
  CModelScore* page = Score(sheet.Page(ScoreIndex));
  CCheckList* list = page->List;
  const QRect output(list->columnViewportPosition(1), 0, list->columnWidth(1), 1);
  EXPECT_GE(output.left(), 0);
  EXPECT_LE(output.right(), list->viewport()->width());
  // A scroll bar maximum of 0 means that there is nothing to scroll to.
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
  EXPECT_LE(list->mapTo(page, QPoint(list->width(), 0)).x(), page->width());

  // Gives null when no button of the page has the text, hence the assertion before the first use.
  auto button = [page](const char* text) {
    for (QPushButton* b : page->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8(text))
        return b;
    return static_cast<QPushButton*>(nullptr);
  };
  ASSERT_NE(button("Reset all"), nullptr);
  // Pixels are compared rather than the variables' flags, because the flags could change while the
  // list went on showing the old checks. All variables start checked, so this first image is also
  // what "Select all" must bring back.
  const QImage checked = list->viewport()->grab().toImage();
  button("Reset all")->click();
  ProcessPendingEvents();
  const QImage cleared = list->viewport()->grab().toImage();
  EXPECT_NE(checked, cleared);
  button("Select all")->click();
  ProcessPendingEvents();
  EXPECT_EQ(list->viewport()->grab().toImage(), checked);
  button("Reset all")->click();
  ProcessPendingEvents();
  EXPECT_EQ(list->viewport()->grab().toImage(), cleared);

  // A click on each of two "Output" cells where the user sees them.
  for (int row : {1, 4})
  {
    const QRect cell = list->visualRect(list->model()->index(row, 1));
    ASSERT_TRUE(list->viewport()->rect().contains(cell.center()));
    // The click goes to the viewport, since that is the widget of an item view that receives the
    // mouse and whose coordinates visualRect uses.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
  }
  std::string scored = folder.Path("two.csv");
  page->OutputBox->setText(QString::fromStdString(scored));
  EXPECT_TRUE(WithModalDialog<CScoreReport>([page]() { page->ScoreData(); }, [](CScoreReport*) {}));
  const std::string text = ReadFileText(scored);
  const std::string header = text.substr(0, text.find('\n'));
  // Searching backwards from position 0 can match only at the start, so this tests that the header
  // begins with the two names, in the variables' order.
  EXPECT_EQ(header.rfind("sepal_width,species,", 0), 0u) << header;
  for (const char* other : {"sepal_length", "petal_length", "petal_width"})
    EXPECT_EQ(header.find(other), std::string::npos) << header;
}

// "Score the data" writes the file that the batch scoring of the same
// project writes, and shows the scoring report.
TEST_F(ScoringPagesTest, ScoringFromThePageWritesWhatTheBatchScoringWrites)
{
  ProjectClass* project = CurrentProject;
  // Set before the project is saved, so that the copy opened for the batch run writes the same
  // columns.
  project->ScoreOutputFlags = 1 | 4 | 8 | 16 | 32;
  std::string saved = folder.Path("model.kvx");
  Frame->OnRunAnalysis();
  ASSERT_TRUE(project->IsModelBuilt());
  SaveProject(saved);

  std::string pageOutput = folder.Path("page-scored.csv");
  std::string report;
  {
    CModelDialog sheet(Frame, ScoreIndex);
    CModelScore* page = Score(sheet.Page(ScoreIndex));
    page->OutputBox->setText(QString::fromStdString(pageOutput));
    // The report text is copied inside the handler, while the dialog is still open.
    EXPECT_TRUE(WithModalDialog<CScoreReport>([page]() { page->ScoreData(); },
                                              [&report](CScoreReport* dialog) {
                                                report = dialog->ReportWindow()->toPlainText().toStdString();
                                              }));
    EXPECT_EQ(std::string(project->ScoreOutputFileName), pageOutput);
  }
  EXPECT_NE(report.find("150"), std::string::npos) << report;

  // The batch run of the saved project (BUILDMODEL, SCOREINPUT, SCOREOUTPUT).
  std::string batchOutput = folder.Path("batch-scored.csv");
  // The table is global and shared with other tests, so a full copy is kept and put back after the
  // batch run.
  BatchOperations keep = TheBatchOperations;
  TheBatchOperations.IsModelBuilt = [](ProjectClass* p) { return p->IsModelBuilt(); };
  TheBatchOperations.ScoreDataFile = [](ProjectClass* p, const char* in, const char* out, int* rows,
                                        ScoreStatistics* statistics) {
    return p->ScoreDataFile(in, out, rows, statistics);
  };
  TheBatchOperations.WriteScoringSummary = [](ProjectClass* p, ScoreStatistics* statistics) {
    return p->WriteScoringSummary(statistics);
  };
  TheBatchOperations.ValidateProjectSettings = [](ProjectClass* p, bool requireTarget) {
    return p->ValidateProjectSettings(requireTarget);
  };
  TheBatchOperations.RunAnalysis = [](ProjectClass* p) { return p->RunAnalysis(); };
  // The batch commands take no project argument, so the reopened project stands in as
  // CurrentProject. The project shown in the frame is kept here and restored once the other is
  // deleted.
  ProjectClass* shown = CurrentProject;
  CurrentProject = new ProjectClass();
  ASSERT_EQ(CurrentProject->OpenProject(saved.c_str(), nullptr, nullptr), 0);
  // The project was saved before the page filled in its scoring names, so they are given here: the
  // same data file, but an output of its own to compare with the page's.
  snprintf(CurrentProject->ScoreInputFileName, sizeof(CurrentProject->ScoreInputFileName), "%s",
           CurrentProject->DataFileName);
  snprintf(CurrentProject->ScoreOutputFileName, sizeof(CurrentProject->ScoreOutputFileName), "%s",
           batchOutput.c_str());
  // The mode is global too, so it is on just for the two commands. The analysis comes first
  // because the scoring needs its model.
  BatchMode = true;
  EXPECT_TRUE(TheBatchRunner.RunAnalysisCommand());
  EXPECT_TRUE(TheBatchRunner.WriteScoreReport());
  BatchMode = false;
  delete CurrentProject;
  CurrentProject = shown;
  TheBatchOperations = keep;
  std::string fromPage = ReadFileText(pageOutput);
  EXPECT_EQ(std::count(fromPage.begin(), fromPage.end(), '\n'), 151); // names and 150 rows
  // Compared as a bool, so that a difference prints the short message instead of both files.
  EXPECT_TRUE(fromPage == ReadFileText(batchOutput)) << "the two score files differ";
}

TEST_F(ScoringPagesTest, AnOutputFolderThatDoesNotExistGivesTheMessageAndNoReport)
{
  Frame->OnRunAnalysis();
  CModelDialog sheet(Frame, ScoreIndex);
  CModelScore* page = Score(sheet.Page(ScoreIndex));
  page->OutputBox->setText(QString::fromStdString(folder.Path("no-such-folder/scored.csv")));
  // Cleared after the analysis, so the count covers the scoring alone.
  ClearMessages();
  // False here means that no scoring report appeared.
  EXPECT_FALSE(WithModalDialog<CScoreReport>([page]() { page->ScoreData(); }, [](CScoreReport*) {}));
  EXPECT_EQ(CountMessages("Error scoring data"), 1);
}

TEST_F(ScoringPagesTest, ScoringWithoutAModelSaysSo)
{
  // No analysis has run in this test, so the project has no model to score with.
  CModelDialog sheet(Frame, ScoreIndex);
  ClearMessages();
  Score(sheet.Page(ScoreIndex))->ScoreData();
  EXPECT_EQ(CountMessages("No model"), 1);
}

TEST_F(ScoringPagesTest, SasKeepsTheSplitAndIncludeSettingsButGreysThem)
{
  ProjectClass* project = CurrentProject;
  // Both settings are on before the sheet opens, so that switching to SAS would show if it cleared
  // them.
  project->TranslationMultipleFiles = 1;
  project->TranslationStdafxInclude = 1;
  CModelDialog sheet(Frame, TranslateIndex);
  CModelTranslate* page = Translate(sheet.Page(TranslateIndex));
  EXPECT_TRUE(page->LanguageRadios[0]->isChecked());
  EXPECT_TRUE(page->SizeBox->isEnabled());
  // Radio 2 is SAS and is stored as language 3. The boxes turn grey but stay checked, so going
  // back to a C-type language finds the settings as they were.
  page->LanguageRadios[2]->click();
  EXPECT_EQ(project->TranslationLanguage, 3);
  EXPECT_FALSE(page->MultipleFiles->isEnabled());
  EXPECT_FALSE(page->StdafxInclude->isEnabled());
  EXPECT_FALSE(page->SizeBox->isEnabled());
  EXPECT_TRUE(page->MultipleFiles->isChecked());
  EXPECT_EQ(project->TranslationMultipleFiles, 1);
  EXPECT_EQ(project->TranslationStdafxInclude, 1);
  page->LanguageRadios[1]->click();
  EXPECT_TRUE(page->StdafxInclude->isEnabled());
  // The setting starts on, so a single click turns it off.
  page->MissingChecks->click();
  EXPECT_EQ(project->TranslationMissingChecks, 0);
  page->OutputBox->setText(QString::fromStdString(folder.Path("model")));
  page->PrefixBox->setText("kx_");
  // The size is raised to its lower bound when the sheet is accepted, so 0 is stored as 1.
  page->SizeBox->setText("0");
  sheet.accept();
  EXPECT_EQ(std::string(project->TranslationOutputFile), folder.Path("model")); // no extension added
  EXPECT_STREQ(project->TranslationPrefix, "kx_");
  EXPECT_EQ(project->TranslationMaxFileKb, 1); // the setting's least size
}

// "Generate source code" in each language lists the files it wrote,
// sorted; the C source, compiled with gcc, predicts every iris row as the
// system does.
// With no output name the source goes beside the project file under its
// name, or beside the data file without a project file; the page shows the
// name and the report lists the files with their folder.
TEST_F(ScoringPagesTest, AnEmptyOutputNameWritesBesideTheProjectFile)
{
  ProjectClass* project = CurrentProject;
  Frame->OnRunAnalysis();
  ASSERT_TRUE(project->IsModelBuilt());
  std::string data = project->DataFileName;
  struct Case
  {
    std::string projectFile;
    std::string expected;
  } cases[] = {{folder.Path("trial.kvx"), folder.Path("trial")},
               {"", data.substr(0, data.rfind('.'))}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.expected);
    // Written straight into the field, so no project file has to exist; the empty second case
    // stands for a project that was never saved.
    snprintf(project->ProjectFileName, sizeof(project->ProjectFileName), "%s", c.projectFile.c_str());
    // Generating stores the name it chose, so without this the second case would start with the
    // first one's.
    project->TranslationOutputFile[0] = '\0';
    CModelDialog sheet(Frame, TranslateIndex);
    CModelTranslate* page = Translate(sheet.Page(TranslateIndex));
    page->LanguageRadios[0]->click();
    std::vector<std::string> listed;
    EXPECT_TRUE(WithModalDialog<CTransReport>([page]() { page->GenerateSource(); },
                                              [&listed](CTransReport* report) {
                                                QTreeWidget* list = report->FileList();
                                                for (int i = 0; i < list->topLevelItemCount(); i++)
                                                  listed.push_back(list->topLevelItem(i)->text(0).toStdString());
                                              }));
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(listed, (std::vector<std::string>{c.expected + ".c", c.expected + ".h"}));
    EXPECT_EQ(std::string(project->TranslationOutputFile), c.expected);
    EXPECT_EQ(page->OutputBox->text().toStdString(), c.expected);
    EXPECT_FALSE(ReadFileText(c.expected + ".c").empty());
  }
}

TEST_F(ScoringPagesTest, GeneratedSourceInEachLanguageAndTheCPredictsAsTheSystem)
{
  ProjectClass* project = CurrentProject;
  Frame->OnRunAnalysis();
  ASSERT_TRUE(project->IsModelBuilt());
  struct Case
  {
    int radio;
    // Listed in the order the report must show, which is sorted: iris.sas precedes iris_Header.sas
    // because '.' sorts before '_'.
    std::vector<std::string> files;
  };
  // C last: its header is the one compiled below.
  const Case cases[] = {{1, {"iris.cpp", "iris.h"}},
                        {2, {"iris.sas", "iris_Header.sas"}},
                        {0, {"iris.c", "iris.h"}}};
  for (const Case& c : cases)
  {
    CModelDialog sheet(Frame, TranslateIndex);
    CModelTranslate* page = Translate(sheet.Page(TranslateIndex));
    page->LanguageRadios[c.radio]->click();
    page->OutputBox->setText(QString::fromStdString(folder.Path("iris")));
    page->PrefixBox->setText("kx_");
    std::vector<std::string> listed;
    // Messages left from the previous language would fail the check that this one gave none.
    ClearMessages();
    EXPECT_TRUE(WithModalDialog<CTransReport>([page]() { page->GenerateSource(); },
                                              [&listed](CTransReport* report) {
                                                QTreeWidget* list = report->FileList();
                                                for (int i = 0; i < list->topLevelItemCount(); i++)
                                                  listed.push_back(list->topLevelItem(i)->text(0).toStdString());
                                              }))
        << c.radio;
    EXPECT_TRUE(Messages().empty());
    std::vector<std::string> expected;
    for (const std::string& name : c.files)
      expected.push_back(folder.Path(name));
    EXPECT_EQ(listed, expected);
    for (const std::string& path : expected)
      EXPECT_FALSE(ReadFileText(path).empty()) << path;
  }

  // The system's predictions: the predicted column of a score file alone.
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    variable->ScoreOutput = false;
  project->ScoreOutputFlags = 1;
  // Without a line of names, line n of the score file matches line n printed by the compiled
  // program.
  project->ScoreWriteNames = 0;
  int rows = 0;
  std::string scored = folder.Path("predicted.csv");
  ScoreStatistics statistics;
  statistics.ModelType = project->ModelType;
  ASSERT_TRUE(statistics.PrepareClassification(project->TargetCategoryCount, project->LiftGainCategory));
  ASSERT_EQ(project->ScoreDataFile(project->DataFileName, scored.c_str(), &rows, &statistics), 0);
  std::string system = ReadFileText(scored);
  // The C program ends its lines with a bare line feed, so carriage returns are dropped before the
  // texts are compared.
  system.erase(std::remove(system.begin(), system.end(), '\r'), system.end());

  // The command prints a path only if gcc is found. Without it the test is skipped here, after the
  // checks of the generated files have run.
  if (RunCommand("command -v gcc").empty())
    GTEST_SKIP() << "gcc is not installed";
  // The program drops the line of names, reads the four measurements of each row into the
  // generated kx_ variables, scores the row and prints the predicted category. The scan stops
  // after the fourth number, so the species in the file is never read.
  WriteFileText(folder.Path("main.c"),
                "#include <stdio.h>\n#include \"iris.h\"\n"
                "int main(void) {\n  char line[200];\n  if (!fgets(line, sizeof line, stdin)) return 1;\n"
                "  while (fgets(line, sizeof line, stdin)) {\n"
                "    if (sscanf(line, \"%lf,%lf,%lf,%lf\", &kx_sepal_length, &kx_sepal_width,\n"
                "               &kx_petal_length, &kx_petal_width) != 4) continue;\n"
                "    kx_ScoreRecord();\n    printf(\"%s\\n\", kx_PredictedValue);\n  }\n  return 0;\n}\n");
  // Compiler messages are joined to the output, and "built" is printed only if gcc succeeds, so a
  // failed build shows its errors in the assertion.
  std::string build = RunCommand("cd '" + folder.Root + "' && gcc -Wall -o iris-score main.c iris.c -lm 2>&1 && echo built");
  ASSERT_NE(build.find("built"), std::string::npos) << build;
  std::string compiled = RunCommand("'" + folder.Path("iris-score") + "' < '" + project->DataFileName + "'");
  // The count makes sure that the comparison after it covers all 150 rows and not two empty or
  // shortened texts.
  EXPECT_EQ(std::count(compiled.begin(), compiled.end(), '\n'), 150);
  EXPECT_EQ(compiled, system);
}
