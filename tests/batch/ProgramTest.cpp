// Runs the program kavex itself, as a user would, and checks its exit
// status, its messages and the files it leaves. Templates are made with
// kavex-template as the run command makes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <unistd.h>
#include <sys/wait.h>

#include "BatchTestSupport.h"

namespace
{
struct ProgramTest : ::testing::Test
{
  BatchFolder folder;

  // Runs a command line in the folder (BatchFolder::Run).
  int Run(const std::string& commandLine) { return folder.Run(commandLine); }
  int Kavex(const std::string& arguments)
  {
    return Run(std::string("'" KAVEX_PROGRAM "' ") + arguments);
  }
  // A single-tree template of a data file with a categorical target.
  void MakeTemplate(const std::string& data, const std::string& target,
                    const std::string& project)
  {
    ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=" + data + " -target=" + target +
                  " -categorical=" + target + " -set=ModelType=1 -set=ScoreOutputFlags=61 " +
                  project),
              0)
        << Read("stderr.txt");
  }
  std::string Read(const std::string& name) { return ReadWholeFile(folder.Path(name)); }
};

// Compares with a golden file of the fixtures; KAVEX_UPDATE_GOLDEN=1 writes
// the golden file instead.
void ExpectGolden(const std::string& text, const std::string& name)
{
  std::string path = std::string(KAVEX_FIXTURES) + "/" + name;
  if (getenv("KAVEX_UPDATE_GOLDEN"))
  {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, ReadWholeFile(path)) << "golden file " << name;
}
} // namespace

// The bundled example as the run command runs it: build, save, report and
// score, then score again from the saved project.
TEST_F(ProgramTest, IrisExampleBuildsSavesAndScores)
{
  folder.Write("iris.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
  folder.Write("iris-tree.cmd", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris-tree.cmd"));
  MakeTemplate("iris.csv", "species", "iris-template.kvx");
  ASSERT_EQ(Kavex("-hide -c=iris-tree.cmd"), 0) << Read("stderr.txt") << Read("iris-tree.txt");
  EXPECT_EQ(Read("stderr.txt"), "");

  std::string log = MaskTimes(Read("iris-tree.txt"));
  ExpectGolden(log, "iris-tree-log.txt");
  ExpectGolden(Read("iris-scored.csv"), "iris-scored.csv");
  // The REPORT file carries the report of the log's closing section.
  const std::string completed = "========  Completed the Analysis  ========\n\n";
  const std::string results = "========  Results of the Analysis  ========\n\n";
  std::string report = MaskTimes(Read("iris-tree-report.txt"));
  ASSERT_NE(log.find(completed), std::string::npos);
  ASSERT_NE(report.find(results), std::string::npos);
  EXPECT_EQ(report.substr(report.find(results) + results.size()),
            log.substr(log.find(completed) + completed.size()));

  // The saved project holds the model: scoring again gives the same file.
  folder.Write("rescore.cmd", "PROJECT iris-tree.kvx\nSCOREINPUT iris.csv\nSCOREOUTPUT again.csv\n");
  ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
  EXPECT_EQ(Read("again.csv"), Read("iris-scored.csv"));

  // A scoring failure fails the run.
  folder.Write("score.cmd", "PROJECT iris-tree.kvx\nSCOREINPUT absent.csv\nSCOREOUTPUT out.csv\n");
  EXPECT_EQ(Kavex("-hide -c=score.cmd"), 1);
  EXPECT_NE(Read("score.txt").find(" ====  Score Report  ===\n\nError --> Unable to open the data file.\n"),
            std::string::npos)
      << Read("score.txt");
}

TEST_F(ProgramTest, FailingCommandFilesGiveANonZeroStatus)
{
  folder.Write("data.csv", "length,kind\n1,a\n2,b\n3,a\n");
  MakeTemplate("data.csv", "kind", "template.kvx");
  folder.Write("damaged.kvx", "this is no project file");
  folder.Write("keep.kvx", "an earlier project");
  struct Case
  {
    const char* name;
    const char* commands;
    const char* logged;
  };
  const Case cases[] = {
      {"bad", "INPUT data.csv\nFROBNICATE\n", "Error --> Unrecognized command: FROBNICATE\n"},
      {"nodata", "INPUT missing.csv\nBUILDMODEL\n", "Error --> Unable to open input data file.\n"},
      {"damaged", "PROJECT damaged.kvx\nINPUT data.csv\nBUILDMODEL\n",
       "Error --> The KAVEX project file is invalid or corrupted.\n  2: INPUT data.csv\n"},
      {"statement", "PROJECT template\nINPUT data.csv\nBUILDMODEL\nOUTPUT keep.kvx\nGROW TREE\n",
       "Error --> Unrecognized command: GROW TREE\n"},
      {"absent", "PROJECT template\nINPUT absent.csv\nBUILDMODEL\nOUTPUT keep.kvx\n",
       "Error --> Unable to open input data file.\n"},
      {"template", "PROJECT damaged.kvx\nINPUT data.csv\nBUILDMODEL\nOUTPUT keep.kvx\n",
       "Error --> The KAVEX project file is invalid or corrupted.\n  2: INPUT data.csv\n"},
  };
  for (const Case& c : cases)
  {
    folder.Write(std::string(c.name) + ".cmd", c.commands);
    EXPECT_EQ(Kavex(std::string("-hide -c=") + c.name), 1) << c.name;
    std::string log = Read(std::string(c.name) + ".txt");
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
    EXPECT_NE(log.find("\n --- An analysis was not performed ---\n"), std::string::npos) << log;
    EXPECT_EQ(Read("keep.kvx"), "an earlier project") << c.name;
  }
  // The damaged template is left as it was.
  EXPECT_EQ(Read("damaged.kvx"), "this is no project file");

  // An analysis that fails keeps the earlier file at the OUTPUT path.
  folder.Write("other.csv", "x,y\n1,2\n");
  folder.Write("analysis.cmd", "PROJECT template\nINPUT other.csv\nBUILDMODEL\nOUTPUT keep.kvx\n");
  EXPECT_EQ(Kavex("-hide -c=analysis"), 1);
  std::string log = Read("analysis.txt");
  EXPECT_NE(log.find("\n --- The analysis failed ---\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Completed the Analysis"), std::string::npos);
  EXPECT_EQ(Read("keep.kvx"), "an earlier project");
}

// The model types whose pages accept a random percent of 0: a run with that
// percent holds no row out, so it ends with the report's error line and a
// failed status, and writes no project, instead of validating on nothing.
TEST_F(ProgramTest, RandomPercentZeroEndsTheRunWithAMessage)
{
  std::string data = "x,z,y\n";
  for (int i = 0; i < 30; i++)
    data += std::to_string(i) + "," + std::to_string((i * 7) % 11) + "," +
            std::to_string(2 * i + (i * 7) % 11) + "\n";
  folder.Write("data.csv", data);
  const struct
  {
    const char* Type;   // model type
    const char* Prefix; // its settings' prefix
  } types[] = {{"13", "Gep"}, {"16", "Gmdh"}, {"10", "Pnn"}, {"11", "Rbf"}, {"12", "Cascade"}};
  for (const auto& t : types)
  {
    SCOPED_TRACE(t.Prefix);
    const std::string prefix = t.Prefix;
    ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=data.csv -target=y -set=ModelType=" +
                  std::string(t.Type) + " -set=" + prefix + "ValidationMethod=3 -set=" + prefix +
                  "ValidationPercent=0 zero.kvx"),
              0)
        << Read("stderr.txt");
    folder.Write("zero.cmd", "PROJECT zero\nINPUT data.csv\nBUILDMODEL\nOUTPUT built.kvx\n");
    EXPECT_EQ(Kavex("-hide -c=zero.cmd"), 1);
    std::string log = Read("zero.txt");
    EXPECT_NE(log.find("\n--> Error: No rows were held out for validation: 0% of 30 rows is no "
                       "row.  Choose a larger random percent or another validation method.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("\n --- The analysis failed ---\n"), std::string::npos) << log;
    EXPECT_NE(access(folder.Path("built.kvx").c_str(), F_OK), 0);
  }
}

// The lines of a confusion matrix from its heading on: the column heads,
// the rule and one line per category.
std::string MatrixAfter(const std::string& text, size_t from, int categories)
{
  size_t start = text.find("Actual", from);
  if (start == std::string::npos)
    return "";
  start = text.rfind('\n', start) + 1;
  size_t end = start;
  for (int i = 0; i < 3 + categories && end != std::string::npos; i++)
    end = text.find('\n', end + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A public data set whose header carries attribute lists, built and then
// scored with its own file from one command file: the scored rows are
// predicted as the analysis predicted them, so the scored confusion matrix
// is the training matrix of the report.
TEST_F(ProgramTest, TheTrainingFileWithHeaderAttributesScoresAsTheAnalysis)
{
  folder.Write("kyphosis.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/tests/deploy/fixtures/kyphosis.csv"));
  MakeTemplate("kyphosis.csv", "Kyphosis", "template.kvx");
  folder.Write("job.cmd", "PROJECT template\nINPUT kyphosis.csv\nBUILDMODEL\nOUTPUT built.kvx\n"
                          "SCOREINPUT kyphosis.csv\nSCOREOUTPUT scored.csv\n");
  ASSERT_EQ(Kavex("-hide -c=job"), 0) << Read("job.txt");
  std::string log = Read("job.txt");
  EXPECT_NE(log.find("81 records were scored."), std::string::npos) << log;
  std::string scored = MatrixAfter(log, log.find("Confusion Matrix for Scored Data"), 2);
  size_t section = log.find("============  Confusion Matrix  ============");
  ASSERT_NE(section, std::string::npos) << log;
  std::string training = MatrixAfter(log, log.find("Training Data", section), 2);
  ASSERT_FALSE(training.empty()) << log;
  EXPECT_EQ(scored, training) << log;
  // The tree sends the rows to more than one terminal node.
  std::istringstream lines(Read("scored.csv"));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "Kyphosis,Age,Number,Start,Prob_absent,Prob_present,PredictedValue,Misclassified,"
                  "RowNumber,NodeNumber\r");
  std::set<std::string> nodes;
  while (std::getline(lines, line))
    nodes.insert(line.substr(line.rfind(',') + 1));
  EXPECT_GT(nodes.size(), 2u);

  // A file that names none of the model's predictors is refused.
  folder.Write("other.csv", "Kyphosis,Height\nabsent,3\n");
  folder.Write("wrong.cmd", "PROJECT built.kvx\nSCOREINPUT other.csv\nSCOREOUTPUT wrong.csv\n");
  EXPECT_EQ(Kavex("-hide -c=wrong"), 1);
  EXPECT_NE(Read("wrong.txt").find("Error --> None of the model's predictor variables is named in "
                                   "the header of the scoring file.\n"),
            std::string::npos)
      << Read("wrong.txt");
}

// TRANSLATE after a failed analysis writes no file and says why.
TEST_F(ProgramTest, TranslateWithoutAModelWritesNothing)
{
  folder.Write("data.csv", "length,kind\n1,a\n2,b\n3,a\n");
  MakeTemplate("data.csv", "kind", "template.kvx");
  folder.Write("other.csv", "x,y\n1,2\n");
  folder.Write("job.cmd", "PROJECT template\nINPUT other.csv\nBUILDMODEL\nTRANSLATE model.c\n");
  EXPECT_EQ(Kavex("-hide -c=job"), 1);
  std::string log = Read("job.txt");
  EXPECT_NE(log.find("No source code was written: no model has been built for the project.\n"),
            std::string::npos)
      << log;
  EXPECT_NE(access(folder.Path("model.c").c_str(), F_OK), 0);
  EXPECT_NE(access(folder.Path("model.h").c_str(), F_OK), 0);
}

TEST_F(ProgramTest, MissingCommandFileAndUnknownOptions)
{
  EXPECT_EQ(Kavex("/hide -verbose -command=absent"), 1);
  std::string errors = Read("stderr.txt");
  EXPECT_NE(errors.find("Unrecognized command option: -verbose"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Unable to open batch command file: absent.cmd"), std::string::npos);
  EXPECT_EQ(Read("absent.txt"), "");
}

TEST_F(ProgramTest, WithoutACommandFileThereIsNothingToRun)
{
  EXPECT_EQ(Kavex(""), 2);
  EXPECT_NE(Read("stderr.txt").find("kavex -hide -c=job.cmd"), std::string::npos);
}

// Scoring a file onto itself once emptied it before a row was read; the
// output is now refused by what it names, and the input stays whole.
TEST_F(ProgramTest, ScoringOntoItsInputIsRefused)
{
  const std::string data = "length,kind\n1,a\n2,b\n3,a\n4,b\n";
  folder.Write("data.csv", data);
  MakeTemplate("data.csv", "kind", "template.kvx");
  ASSERT_EQ(system(("ln -s data.csv '" + folder.Path("same.csv") + "'").c_str()), 0);
  folder.Write("score.cmd", "PROJECT template\nINPUT data.csv\nBUILDMODEL\n"
                            "SCOREINPUT data.csv\nSCOREOUTPUT same.csv\n");
  EXPECT_EQ(Kavex("-hide -c=score.cmd"), 1);
  EXPECT_NE(Read("score.txt").find("Error --> The score output file is the same file as the "
                                   "score input file: same.csv\n"),
            std::string::npos)
      << Read("score.txt");
  EXPECT_EQ(Read("data.csv"), data);
}

// A relative INPUT name means the file where the run stands (there is no
// FOLDER), also when the template lies in another folder: the file checked
// is the file read.
TEST_F(ProgramTest, RelativeInputIsTheFileThatWasChecked)
{
  folder.Write("data.csv", "length,kind\n1,a\n2,b\n3,a\n4,b\n");
  ASSERT_EQ(system(("mkdir '" + folder.Path("sub") + "'").c_str()), 0);
  MakeTemplate("data.csv", "kind", "sub/tpl.kvx");
  folder.Write("job.cmd", "PROJECT sub/tpl.kvx\nINPUT data.csv\nBUILDMODEL\nOUTPUT out.kvx\n");
  EXPECT_EQ(Kavex("-hide -c=job.cmd"), 0) << Read("job.txt");
  EXPECT_NE(Read("job.txt").find("Input data file: ./data.csv\n"), std::string::npos)
      << Read("job.txt");
}

// A failed XML report fails the run with a line in the batch log: a missing
// folder fails the open, a full disk the writes.
TEST_F(ProgramTest, XmlReportThatCannotBeWrittenFailsTheRun)
{
  folder.Write("data.csv", "length,kind\n1,a\n2,b\n3,a\n4,b\n");
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=data.csv -target=kind -categorical=kind "
                "-set=ModelType=1 -set=WriteXmlReport=1 template.kvx"),
            0)
      << Read("stderr.txt");
  struct Case
  {
    const char* xml;
    const char* logged;
  };
  const Case cases[] = {
      {"absent/r.xml", "Error --> Unable to create XML output file: absent/r.xml\n"},
      {"/dev/full", "Error --> Unable to write XML output file: /dev/full\n"},
  };
  for (const Case& c : cases)
  {
    folder.Write("xml.cmd", std::string("PROJECT template\nINPUT data.csv\nBUILDMODEL\nXML ") +
                                c.xml + "\nOUTPUT out.kvx\n");
    EXPECT_EQ(Kavex("-hide -c=xml.cmd"), 1) << c.xml;
    EXPECT_NE(Read("xml.txt").find(c.logged), std::string::npos) << Read("xml.txt");
  }
  // The same run with a good XML file succeeds.
  folder.Write("xml.cmd", "PROJECT template\nINPUT data.csv\nBUILDMODEL\nXML r.xml\n");
  EXPECT_EQ(Kavex("-hide -c=xml.cmd"), 0) << Read("xml.txt");
  EXPECT_NE(Read("r.xml").find("</KAVEXreport>"), std::string::npos);
}

// XML names the file; a project that does not ask for an XML report writes
// none, and the batch log says why instead of passing over it.
TEST_F(ProgramTest, XmlStatementForAProjectWithoutXmlReportIsNoted)
{
  folder.Write("data.csv", "length,kind\n1,a\n2,b\n3,a\n4,b\n");
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=data.csv -target=kind -categorical=kind "
                "-set=ModelType=1 template.kvx"),
            0)
      << Read("stderr.txt");
  folder.Write("xml.cmd", "PROJECT template\nINPUT data.csv\nBUILDMODEL\nXML r.xml\n");
  EXPECT_EQ(Kavex("-hide -c=xml.cmd"), 0) << Read("xml.txt");
  EXPECT_FALSE(std::filesystem::exists(folder.Path("r.xml")));
  EXPECT_NE(Read("xml.txt").find("Note: No XML report was written to r.xml: the project does not ask for one"),
            std::string::npos)
      << Read("xml.txt");
}

// Start-ups that must run nothing and fail: a folder named as the command
// file, a log name too long for its field, a log that cannot be written.
TEST_F(ProgramTest, StartUpsThatCannotRunFail)
{
  ASSERT_EQ(system(("mkdir '" + folder.Path("jobs.cmd") + "'").c_str()), 0);
  folder.Write("run.cmd", "RUN\n");
  struct Case
  {
    std::string arguments;
    std::string error;
  };
  const Case cases[] = {
      {"-hide -c=jobs.cmd", "Unable to open batch command file: jobs.cmd"},
      {"-hide -c=run.cmd -log=" + std::string(300, 'l'), "The file name is too long: lll"},
      {"-hide -c=run.cmd -log=/dev/full", "Unable to write batch report file: /dev/full\n"},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(Kavex(c.arguments), 1) << c.arguments.substr(0, 30);
    EXPECT_NE(Read("stderr.txt").find(c.error), std::string::npos) << Read("stderr.txt");
  }
}

// A text setting longer than its field is refused with the field's limit
// (it was cut to 299 characters, and the report written under the cut name).
TEST_F(ProgramTest, TemplateRefusesATextSettingLongerThanItsField)
{
  folder.Write("d.csv", "a,b\n1,2\n");
  EXPECT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=d.csv -target=b -set=XmlFileName=" + std::string(355, 'x') +
                " t.kvx"),
            1);
  EXPECT_NE(Read("stderr.txt").find("the value of XmlFileName is longer than its limit of 299 characters"),
            std::string::npos)
      << Read("stderr.txt");
  EXPECT_EQ(access(folder.Path("t.kvx").c_str(), F_OK), -1);
}

// A predictor of a million distinct texts: the category limit stops the
// read at once, so memory stays small, and the run fails with the category
// message. Outside the sanitizer build the program runs under a 4 GB
// address-space limit (the sanitizers reserve far more address space).
TEST_F(ProgramTest, MillionCategoriesStopTheReadWithTheCategoryError)
{
  {
    std::ofstream data(folder.Path("wide.csv"));
    data << "code,kind\n";
    for (int row = 0; row < 1000000; row++)
      data << 'c' << row << ',' << (row % 2 ? 'a' : 'b') << '\n';
  }
  MakeTemplate("wide.csv", "kind", "template.kvx");
  folder.Write("wide.cmd", "PROJECT template\nINPUT wide.csv\nBUILDMODEL\n");
  std::string limit = "ulimit -v 4194304 && ";
#if defined(__SANITIZE_ADDRESS__)
  limit = "";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  limit = "";
#endif
#endif
  EXPECT_EQ(Run("sh -c \"" + limit + "exec '" KAVEX_PROGRAM "' -hide -c=wide.cmd\""), 1)
      << Read("stderr.txt");
  EXPECT_NE(Read("wide.txt").find("Variable code has 65536 categories.  A variable may have at "
                                  "most 65535 categories."),
            std::string::npos)
      << Read("wide.txt").substr(0, 3000);
}

// The linear regression example: built headless from its template, saved,
// reported in text and XML, scored; the saved project scores the same.
// The program example: a single tree of iris with a program that makes
// PETAL_AREA and drops the narrow-sepal flowers equals the tree of the file
// that pandas prepared the same way (examples/make_iris_petal_area.py);
// two runs agree; reopening the saved project runs nothing of the program;
// a program that fails while scoring fails the run with its text.
TEST_F(ProgramTest, IrisPetalAreaProgramEqualsThePandasReference)
{
  for (const char* name : {"iris.csv", "iris-petal-area.xfm", "iris-petal-area.cmd", "iris-petal-area.csv",
                           "iris-petal-area-pandas.cmd"})
    folder.Write(name, ReadWholeFile(std::string(KAVEX_SOURCE_DIR "/examples/") + name));
  const std::string options = " -target=species -categorical=species -set=ModelType=1 -set=ScoreOutputFlags=61 ";
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=iris.csv" + options +
                "-program=iris-petal-area.xfm iris-petal-area-template.kvx"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=iris-petal-area.csv" + options +
                "iris-petal-area-pandas-template.kvx"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(Kavex("-hide -c=iris-petal-area.cmd"), 0) << Read("iris-petal-area.txt");
  ASSERT_EQ(Kavex("-hide -c=iris-petal-area-pandas.cmd"), 0) << Read("iris-petal-area-pandas.txt");

  // The same scored file (the program drops the same rows while scoring),
  // and the same report from the input summary on, but for the file's name
  // and the program's output.
  std::string scored = Read("iris-petal-area-scored.csv");
  EXPECT_EQ(scored, Read("iris-petal-area-pandas-scored.csv"));
  EXPECT_EQ(std::count(scored.begin(), scored.end(), '\n'), 140);
  std::string report = MaskTimes(Read("iris-petal-area-report.txt"));
  std::string reference = MaskTimes(Read("iris-petal-area-pandas-report.txt"));
  const std::string output = "\n============  XFM Program Output  ============\nRecords kept: 139\n\n\n";
  size_t printed = report.find(output);
  ASSERT_NE(printed, std::string::npos) << report;
  report.erase(printed, output.size());
  const std::string summary = "============  Input Data  ============";
  ASSERT_NE(report.find(summary), std::string::npos) << report;
  ASSERT_NE(reference.find(summary), std::string::npos) << reference;
  std::string tail = report.substr(report.find(summary));
  std::string referenceTail = reference.substr(reference.find(summary));
  for (std::string* text : {&tail, &referenceTail})
    for (const char* name : {"iris-petal-area.kvx", "iris-petal-area-pandas.kvx", "iris-petal-area.csv", "iris.csv"})
      for (size_t at; (at = text->find(name)) != std::string::npos;)
        text->replace(at, strlen(name), "<file>");
  EXPECT_EQ(tail, referenceTail);

  // A second run gives the same report (times masked) and scored file.
  ASSERT_EQ(Kavex("-hide -c=iris-petal-area.cmd"), 0) << Read("iris-petal-area.txt");
  EXPECT_EQ(Read("iris-petal-area-scored.csv"), scored);
  std::string again = MaskTimes(Read("iris-petal-area-report.txt"));
  again.erase(again.find(output), output.size());
  EXPECT_EQ(again, report);

  // Reopening and saving the project runs nothing of the program.
  folder.Write("reopen.cmd", "PROJECT iris-petal-area.kvx\nOUTPUT reopened.kvx\n");
  ASSERT_EQ(Kavex("-hide -c=reopen.cmd"), 0) << Read("reopen.txt");
  EXPECT_EQ(Read("reopen.txt").find("Records kept"), std::string::npos) << Read("reopen.txt");
  EXPECT_EQ(Read("reopen.txt").find("XFM Program Output"), std::string::npos);

  // A bad subscript at the third scored record: exit 1 with the error
  // text in the batch log; the analysis itself read the data well.
  folder.Write("bad.xfm", "real PETAL_AREA;\nint a[3];\nint main()\n{\n  PETAL_AREA = PETAL_LENGTH * PETAL_WIDTH;\n"
                          "  if (DOINGSCORE)\n    a[RECORDNUMBER + 1] = 1;\n  return 1;\n}\n");
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=iris.csv" + options + "-program=bad.xfm bad-template.kvx"), 0)
      << Read("stderr.txt");
  folder.Write("bad.cmd", "PROJECT bad-template\nINPUT iris.csv\nBUILDMODEL\nSCOREINPUT iris.csv\n"
                          "SCOREOUTPUT bad-scored.csv\n");
  EXPECT_EQ(Kavex("-hide -c=bad.cmd"), 1);
  std::string log = Read("bad.txt");
  EXPECT_NE(log.find("An error occurred while running the XFM program."), std::string::npos) << log;
  EXPECT_NE(log.find("Error occurred while executing line 7"), std::string::npos) << log;
  // The failed run leaves no scored file (it left the header and the two
  // records before the failing one, which looked like a complete file).
  EXPECT_EQ(access(folder.Path("bad-scored.csv").c_str(), F_OK), -1);
}

TEST_F(ProgramTest, DiabetesLinearExampleBuildsSavesAndScores)
{
  folder.Write("diabetes.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/diabetes.csv"));
  folder.Write("diabetes-linear.cmd",
               ReadWholeFile(KAVEX_SOURCE_DIR "/examples/diabetes-linear.cmd"));
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=diabetes.csv -target=progression "
                "-set=ModelType=14 -set=WriteXmlReport=1 diabetes-template.kvx"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(Kavex("-hide -c=diabetes-linear.cmd"), 0)
      << Read("stderr.txt") << Read("diabetes-linear.txt");
  std::string report = Read("diabetes-linear-report.txt");
  EXPECT_NE(report.find("============  Linear Regression Parameters  ============"), std::string::npos);
  // bmi's coefficient as R's lm gives it (5.6029620919), to the six
  // significant digits the table prints.
  EXPECT_NE(report.find("bmi             5.60296"), std::string::npos) << report;
  // R^2 of R's lm: 0.51774801.
  EXPECT_NE(Read("diabetes-linear-report.xml").find("<rsquared>0.517748</rsquared>"), std::string::npos);
  std::string scored = Read("diabetes-scored.csv");
  EXPECT_EQ(std::count(scored.begin(), scored.end(), '\n'), 443);

  folder.Write("rescore.cmd",
               "PROJECT diabetes-linear.kvx\nSCOREINPUT diabetes.csv\nSCOREOUTPUT again.csv\n");
  ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
  EXPECT_EQ(Read("again.csv"), scored);

  // A build that cannot fit (one row) fails the run.
  folder.Write("one.csv", "x,y\n1,2\n");
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=one.csv -target=y -set=ModelType=14 one.kvx"), 0);
  folder.Write("one.cmd", "PROJECT one\nINPUT one.csv\nBUILDMODEL\n");
  EXPECT_EQ(Kavex("-hide -c=one.cmd"), 1);
}

// The perceptron examples, built headless from their templates as the
// examples README makes them: each saves, reports and scores; the saved
// project scores the same again.
TEST_F(ProgramTest, PerceptronExamplesBuildSaveAndScore)
{
  struct Example
  {
    const char* Data;
    const char* Name;
    const char* Template;
    const char* ReportLine;
  } examples[] = {
      {"iris.csv", "iris-mlp",
       "-data=iris.csv -target=species -categorical=species -set=ModelType=9 "
       "-set=MlpSearchMaxNeurons=6 -set=MlpWriteWeights=1 -set=MlpWeightFileName=iris-weights.csv",
       "============  Model Size Summary Report  ============"},
      {"breast_cancer.csv", "breast-cancer-mlp",
       "-data=breast_cancer.csv -target=diagnosis -categorical=diagnosis -set=ModelType=9 "
       "-set=MlpOptimizeLayer1=0 -set=MlpLayer1Neurons=5 -set=MlpValidationMethod=3 "
       "-set=MisclassificationMode=5",
       "============  Probability Threshold"},
      {"diabetes.csv", "diabetes-mlp",
       "-data=diabetes.csv -target=progression -set=ModelType=9 -set=MlpOptimizeLayer1=0 "
       "-set=MlpHiddenLayers=2 -set=MlpLayer2Neurons=3 -set=MlpValidationMethod=3",
       "  Hidden 2      3    Logistic"},
  };
  for (const Example& e : examples)
  {
    SCOPED_TRACE(e.Name);
    const std::string name = e.Name;
    folder.Write(e.Data, ReadWholeFile(std::string(KAVEX_SOURCE_DIR "/examples/") + e.Data));
    folder.Write(name + ".cmd", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/" + name + ".cmd"));
    ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' " + std::string(e.Template) + " " + name +
                  "-template.kvx"),
              0)
        << Read("stderr.txt");
    ASSERT_EQ(Kavex("-hide -c=" + name + ".cmd"), 0) << Read("stderr.txt") << Read(name + ".txt");
    std::string report = Read(name + "-report.txt");
    EXPECT_NE(report.find("---  Neural Network Architecture  ---"), std::string::npos) << report;
    EXPECT_NE(report.find(e.ReportLine), std::string::npos) << report;
    EXPECT_NE(report.find("---  Validation Data  ---"), std::string::npos) << report;
    std::string scored = Read(name + "-scored.csv");
    EXPECT_GT(std::count(scored.begin(), scored.end(), '\n'), 100);
    folder.Write("rescore.cmd", "PROJECT " + name + ".kvx\nSCOREINPUT " + e.Data +
                                    "\nSCOREOUTPUT again.csv\n");
    ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
    EXPECT_EQ(Read("again.csv"), scored);
  }
  EXPECT_NE(Read("iris-weights.csv").find("Layer,Neuron,Input,Offset,Weight,Function\n"),
            std::string::npos);

  // A build that keeps no network fails the run and writes no project.
  folder.Write("flat.csv", "x,y\n1,5\n2,5\n3,5\n4,5\n5,5\n6,5\n7,5\n8,5\n9,5\n10,5\n11,5\n12,5\n");
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=flat.csv -target=y -set=ModelType=9 flat.kvx"), 0);
  folder.Write("flat.cmd", "PROJECT flat\nINPUT flat.csv\nBUILDMODEL\nOUTPUT flat-built.kvx\n");
  EXPECT_EQ(Kavex("-hide -c=flat.cmd"), 1);
  EXPECT_NE(access(folder.Path("flat-built.kvx").c_str(), F_OK), 0);
}

// The cascade-correlation examples, built headless from their templates
// as the examples README makes them: each saves, reports (the reviewed
// golden report) and scores; the saved project scores the same again.
TEST_F(ProgramTest, CascadeExamplesBuildSaveAndScore)
{
  struct Example
  {
    const char* Data;
    const char* Name;
    const char* Template;
    const char* ReportLine;
  } examples[] = {
      {"iris.csv", "iris-cascade",
       "-data=iris.csv -target=species -categorical=species -set=ModelType=12 "
       "-set=CascadeMaxNeurons=10",
       "Network size evaluation was performed using 4-fold cross-validation."},
      {"breast_cancer.csv", "breast-cancer-cascade",
       "-data=breast_cancer.csv -target=diagnosis -categorical=diagnosis -set=ModelType=12 "
       "-set=CascadeMaxNeurons=10 -set=CascadeGrowthValidation=3 -set=CascadeValidationMethod=3 "
       "-set=MisclassificationMode=5",
       "============  Probability Threshold"},
      {"diabetes.csv", "diabetes-cascade",
       "-data=diabetes.csv -target=progression -set=ModelType=12 -set=CascadeMaxNeurons=10 "
       "-set=CascadeValidateGrowth=0",
       "============  Analysis of Variance  ============"},
      {"mtcars.csv", "mtcars-cascade",
       "-data=mtcars.csv -target=mpg -exclude=model -set=ModelType=12 -set=CascadeMaxNeurons=6 "
       "-set=CascadeValidateGrowth=0 -set=CascadeValidationMethod=5",
       "============  Analysis of Variance  ============"},
  };
  for (const Example& e : examples)
  {
    SCOPED_TRACE(e.Name);
    const std::string name = e.Name;
    folder.Write(e.Data, ReadWholeFile(std::string(KAVEX_SOURCE_DIR "/examples/") + e.Data));
    folder.Write(name + ".cmd", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/" + name + ".cmd"));
    ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' " + std::string(e.Template) + " " + name +
                  "-template.kvx"),
              0)
        << Read("stderr.txt");
    ASSERT_EQ(Kavex("-hide -c=" + name + ".cmd"), 0) << Read("stderr.txt") << Read(name + ".txt");
    std::string report = Read(name + "-report.txt");
    EXPECT_NE(report.find("============  Cascade Correlation Parameters  ============"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(e.ReportLine), std::string::npos) << report;
    EXPECT_NE(report.find("---  Validation Data  ---"), std::string::npos) << report;
    // The reviewed golden file (fixtures/check_example_report.py).
    ExpectGolden(MaskTimes(report), name + "-report.txt");
    std::string scored = Read(name + "-scored.csv");
    EXPECT_GT(std::count(scored.begin(), scored.end(), '\n'), 30);
    folder.Write("rescore.cmd", "PROJECT " + name + ".kvx\nSCOREINPUT " + e.Data +
                                    "\nSCOREOUTPUT again.csv\n");
    ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
    EXPECT_EQ(Read("again.csv"), scored);
  }

  // A build that keeps no network fails the run and writes no project.
  folder.Write("flat.csv", "x,y\n1,5\n2,5\n3,5\n4,5\n5,5\n6,5\n");
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=flat.csv -target=y -set=ModelType=12 flat.kvx"), 0);
  folder.Write("flat.cmd", "PROJECT flat\nINPUT flat.csv\nBUILDMODEL\nOUTPUT flat-built.kvx\n");
  EXPECT_EQ(Kavex("-hide -c=flat.cmd"), 1);
  EXPECT_NE(access(folder.Path("flat-built.kvx").c_str(), F_OK), 0);
}

// The TreeBoost example: built headless from its template, saved, reported
// in text and XML, scored; the saved project scores the same. Builds that
// leave no series fail the run and leave the project file as it was.
TEST_F(ProgramTest, DiabetesTreeBoostExampleBuildsSavesAndScores)
{
  folder.Write("diabetes.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/diabetes.csv"));
  folder.Write("diabetes-treeboost.cmd",
               ReadWholeFile(KAVEX_SOURCE_DIR "/examples/diabetes-treeboost.cmd"));
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=diabetes.csv -target=progression "
                "-set=ModelType=2 -set=BoostMaxTrees=100 -set=WriteXmlReport=1 "
                "diabetes-boost-template.kvx"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(Kavex("-hide -c=diabetes-treeboost.cmd"), 0)
      << Read("stderr.txt") << Read("diabetes-treeboost.txt");
  std::string report = Read("diabetes-treeboost-report.txt");
  EXPECT_NE(report.find("============  Model Size Summary Report  ============"), std::string::npos);
  EXPECT_NE(report.find("The full series has 100 trees."), std::string::npos) << report;
  EXPECT_NE(Read("diabetes-treeboost-report.xml").find("<variableimportance>"), std::string::npos);
  std::string scored = Read("diabetes-boost-scored.csv");
  EXPECT_EQ(std::count(scored.begin(), scored.end(), '\n'), 443);

  folder.Write("rescore.cmd",
               "PROJECT diabetes-treeboost.kvx\nSCOREINPUT diabetes.csv\nSCOREOUTPUT again.csv\n");
  ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
  EXPECT_EQ(Read("again.csv"), scored);

  // Too few rows, training rows of one category, a constant target.
  struct Failure
  {
    const char* Data;
    const char* Options;
    const char* Line;
  } failures[] = {
      {"x,y\n1,2\n2,3\n3,4\n", "-target=y", "There are too few data rows to perform an analysis."},
      {"x,y\n1,a\n2,a\n3,a\n4,a\n5,a\n6,a\n7,a\n8,a\n9,a\n10,a\n11,a\n12,a\n13,a\n14,a\n15,a\n"
       "16,a\n17,a\n18,a\n19,a\n20,a\n21,a\n",
       "-target=y -categorical=y -set=BoostValidationMethod=1 -set=BoostMinNodeToSplit=2",
       "only 1 category"},
      {"x,y\n1,5\n2,5\n3,5\n4,5\n5,5\n6,5\n7,5\n8,5\n9,5\n10,5\n11,5\n12,5\n13,5\n14,5\n15,5\n"
       "16,5\n17,5\n18,5\n19,5\n20,5\n21,5\n",
       "-target=y -set=BoostValidationMethod=1 -set=BoostMinNodeToSplit=2",
       "There was no variance in the target values after applying Hubers quantile cutoff."},
  };
  for (const Failure& f : failures)
  {
    SCOPED_TRACE(f.Line);
    folder.Write("bad.csv", f.Data);
    ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=bad.csv " + std::string(f.Options) +
                  " -set=ModelType=2 bad.kvx"),
              0)
        << Read("stderr.txt");
    const std::string before = Read("bad.kvx");
    folder.Write("bad.cmd", "PROJECT bad\nINPUT bad.csv\nBUILDMODEL\nOUTPUT bad.kvx\nREPORT bad-report.txt\n");
    EXPECT_EQ(Kavex("-hide -c=bad.cmd"), 1);
    EXPECT_NE(Read("bad.txt").find(f.Line), std::string::npos) << Read("bad.txt");
    EXPECT_EQ(Read("bad.kvx"), before);
  }
}

// The logistic regression example: built headless from its template with
// likelihood-ratio tests, saved, reported and scored; the saved project
// scores the same. Type 19 builds the same model from its own template.
TEST_F(ProgramTest, PimaLogisticExampleBuildsSavesAndScores)
{
  folder.Write("pima.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/pima.csv"));
  folder.Write("pima-logistic.cmd", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/pima-logistic.cmd"));
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=pima.csv -target=type -set=ModelType=4 "
                "-set=LogisticLikelihoodRatioTests=1 pima-template.kvx"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(Kavex("-hide -c=pima-logistic.cmd"), 0)
      << Read("stderr.txt") << Read("pima-logistic.txt");
  std::string report = Read("pima-logistic-report.txt");
  // glu's coefficient and the deviance as R's glm gives them (0.03211824,
  // 178.39067).
  EXPECT_NE(report.find("glu           0.0321 "), std::string::npos) << report;
  EXPECT_NE(report.find("Deviance (-2 * Log likelihood) = 178.390666"), std::string::npos);
  EXPECT_NE(report.find("Likelihood Ratio Statistics"), std::string::npos);
  std::string scored = Read("pima-scored.csv");
  EXPECT_EQ(std::count(scored.begin(), scored.end(), '\n'), 201);
  folder.Write("rescore.cmd", "PROJECT pima-logistic.kvx\nSCOREINPUT pima.csv\nSCOREOUTPUT again.csv\n");
  ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
  EXPECT_EQ(Read("again.csv"), scored);

  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=pima.csv -target=type -set=ModelType=19 "
                "-set=LogisticLikelihoodRatioTests=1 boosted-template.kvx"),
            0);
  folder.Write("boosted.cmd", "PROJECT boosted-template\nINPUT pima.csv\nBUILDMODEL\n"
                              "OUTPUT boosted.kvx\nSCOREINPUT pima.csv\nSCOREOUTPUT boosted.csv\n");
  ASSERT_EQ(Kavex("-hide -c=boosted.cmd"), 0) << Read("boosted.txt");
  EXPECT_EQ(Read("boosted.csv"), scored);
  folder.Write("rescore19.cmd", "PROJECT boosted.kvx\nSCOREINPUT pima.csv\nSCOREOUTPUT again19.csv\n");
  ASSERT_EQ(Kavex("-hide -c=rescore19.cmd"), 0) << Read("rescore19.txt");
  EXPECT_EQ(Read("again19.csv"), scored);

  // A template that asks for profile-likelihood bounds gets their table,
  // glu's bounds as R's profile deviance gives them (0.019425, 0.046198);
  // the logistic lift/gain tables have no cut-off column.
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=pima.csv -target=type -set=ModelType=4 "
                "-set=LogisticProfileIntervals=1 profile-template.kvx"),
            0);
  folder.Write("profile.cmd", "PROJECT profile-template\nINPUT pima.csv\nBUILDMODEL\n"
                              "REPORT profile-report.txt\n");
  ASSERT_EQ(Kavex("-hide -c=profile.cmd"), 0) << Read("profile.txt");
  const std::string profile = Read("profile-report.txt");
  EXPECT_NE(profile.find("95% Profile Likelihood Confidence Intervals"), std::string::npos);
  EXPECT_NE(profile.find("\nglu           0.0321      0.0194      0.0462\n"), std::string::npos)
      << profile;
  EXPECT_NE(profile.find("Index  of bin   Population  of class"), std::string::npos);
  EXPECT_EQ(profile.find("Cutoff"), std::string::npos);
  EXPECT_EQ(report.find("Profile Likelihood"), std::string::npos);

  // A target with one category left after the exclusions fails the run.
  folder.Write("few.csv", "x,z,y\n1,5,a\n2,3,b\n3,4,a\n");
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=few.csv -target=y -set=ModelType=4 few.kvx"), 0);
  folder.Write("few.cmd", "PROJECT few\nINPUT few.csv\nBUILDMODEL\n");
  EXPECT_EQ(Kavex("-hide -c=few.cmd"), 1);
}

// The discriminant analysis example: built headless, saved, reported and
// scored; the saved project scores the same.
TEST_F(ProgramTest, IrisLdaExampleBuildsSavesAndScores)
{
  folder.Write("iris.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
  folder.Write("iris-lda.cmd", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris-lda.cmd"));
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=iris.csv -target=species -set=ModelType=7 "
                "iris-lda-template.kvx"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(Kavex("-hide -c=iris-lda.cmd"), 0) << Read("stderr.txt") << Read("iris-lda.txt");
  std::string report = Read("iris-lda-report.txt");
  // MASS::lda's proportions of trace: 0.9912 and 0.0088.
  EXPECT_NE(report.find("% Var."), std::string::npos) << report;
  EXPECT_NE(report.find("99.121"), std::string::npos) << report;
  std::string scored = Read("iris-lda-scored.csv");
  EXPECT_EQ(std::count(scored.begin(), scored.end(), '\n'), 151);
  folder.Write("rescore.cmd", "PROJECT iris-lda.kvx\nSCOREINPUT iris.csv\nSCOREOUTPUT again.csv\n");
  ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
  EXPECT_EQ(Read("again.csv"), scored);
}

// The support vector machine example: built headless from its template,
// saved, reported in text and XML, scored; the saved project scores the same.
TEST_F(ProgramTest, BreastCancerSvmExampleBuildsSavesAndScores)
{
  folder.Write("breast_cancer.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/breast_cancer.csv"));
  folder.Write("breast-cancer-svm.cmd",
               ReadWholeFile(KAVEX_SOURCE_DIR "/examples/breast-cancer-svm.cmd"));
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=breast_cancer.csv -target=diagnosis "
                "-set=ModelType=5 -set=SvmGridSearch=0 -set=SvmPatternSearch=0 "
                "-set=WriteXmlReport=1 breast-cancer-template.kvx"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(Kavex("-hide -c=breast-cancer-svm.cmd"), 0)
      << Read("stderr.txt") << Read("breast-cancer-svm.txt");
  std::string report = Read("breast-cancer-svm-report.txt");
  EXPECT_NE(report.find("Type of SVM model: C-SVC\nSVM kernel function: Radial Basis Function (RBF)\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("============  Probability Calibration  ============"), std::string::npos);
  EXPECT_NE(Read("breast-cancer-svm-report.xml").find("<misclassification>"), std::string::npos);
  std::string scored = Read("breast-cancer-scored.csv");
  EXPECT_EQ(std::count(scored.begin(), scored.end(), '\n'), 570);

  folder.Write("rescore.cmd", "PROJECT breast-cancer-svm.kvx\nSCOREINPUT breast_cancer.csv\n"
                              "SCOREOUTPUT again.csv\n");
  ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
  EXPECT_EQ(Read("again.csv"), scored);
}

// A command-file run of an SVM whose parameters are searched writes a line
// a grid point into its batch log as the search goes: which point was
// judged and how many are left, so a long search shows it is working.
TEST_F(ProgramTest, SvmSearchWritesEachGridPointIntoTheBatchLog)
{
  folder.Write("iris.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
  folder.Write("search.cmd", "PROJECT iris-search\nINPUT iris.csv\nBUILDMODEL\nREPORT search-report.txt\n");
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=iris.csv -target=species -categorical=species "
                "-set=ModelType=5 -set=SvmGridIntervals=3 -set=SvmPatternSearch=0 "
                "-set=SvmValidationMethod=1 iris-search.kvx"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(Kavex("-hide -c=search.cmd"), 0) << Read("stderr.txt") << Read("search.txt");
  const std::string log = Read("search.txt");
  EXPECT_NE(log.find("SVM grid search: point 1 of 9 judged, 8 left (C = 0.1, Gamma = 0.001)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("SVM grid search: point 9 of 9 judged, 0 left (C = 5000., Gamma = 50.)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(Read("search-report.txt").find("Number of points evaluated during search = 9"), std::string::npos);
}

// The K-Means example: built headless from its template with a searched
// cluster count, saved, reported, scored with the nearest cluster; the
// saved project scores the same. The checks of the settings refuse a
// continuous target and a time series with exit status 1.
TEST_F(ProgramTest, IrisKMeansExampleBuildsSavesAndScores)
{
  folder.Write("iris.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
  folder.Write("iris-kmeans.cmd", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris-kmeans.cmd"));
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=iris.csv -target=species -set=ModelType=15 "
                "-set=KMeansSearchMaxClusters=8 -set=ScoreOutputFlags=97 iris-kmeans-template.kvx"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(Kavex("-hide -c=iris-kmeans.cmd"), 0) << Read("stderr.txt") << Read("iris-kmeans.txt");
  std::string report = Read("iris-kmeans-report.txt");
  EXPECT_NE(report.find("============  Model Size Summary Report  ============"), std::string::npos);
  EXPECT_NE(report.find("============  K-Means Clustering Parameters  ============"), std::string::npos);
  std::string scored = Read("iris-kmeans-scored.csv");
  EXPECT_EQ(std::count(scored.begin(), scored.end(), '\n'), 151);
  EXPECT_NE(scored.find(",PredictedValue,Cluster"), std::string::npos) << scored.substr(0, 300);

  folder.Write("rescore.cmd",
               "PROJECT iris-kmeans.kvx\nSCOREINPUT iris.csv\nSCOREOUTPUT again.csv\n");
  ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
  EXPECT_EQ(Read("again.csv"), scored);

  struct Refusal
  {
    const char* Target;  // target column
    const char* Extra;   // further template settings
    const char* Line;    // the report's line
  };
  const Refusal refusals[] = {
      {"sepal_length", "",
       "K-Means models cannot be used for regression analysis with a continuous target variable."},
      {"sepal_length", " -set=TimeSeriesMode=1 -generate=sepal_length=Lag",
       "K-Means models cannot be used for time series models."}};
  for (const Refusal& r : refusals)
  {
    ASSERT_EQ(Run(std::string("'" KAVEX_TEMPLATE_PROGRAM "' -data=iris.csv -target=") + r.Target +
                  " -set=ModelType=15" + r.Extra + " refused.kvx"),
              0);
    folder.Write("refused.cmd", "PROJECT refused\nINPUT iris.csv\nBUILDMODEL\n");
    EXPECT_EQ(Kavex("-hide -c=refused.cmd"), 1) << r.Target;
    EXPECT_NE(Read("refused.txt").find(r.Line), std::string::npos) << Read("refused.txt");
  }
}

// The latent class example runs headless; its saved project holds no model,
// so scoring with it fails; classes from a continuous target are refused.
TEST_F(ProgramTest, IrisLcaExampleRunsHeadless)
{
  folder.Write("iris.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
  folder.Write("iris-lca.cmd", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris-lca.cmd"));
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=iris.csv -target=species -set=ModelType=18 "
                "iris-lca-template.kvx"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(Kavex("-hide -c=iris-lca.cmd"), 0) << Read("stderr.txt") << Read("iris-lca.txt");
  std::string report = Read("iris-lca-report.txt");
  EXPECT_NE(report.find("EM optimization converged after"), std::string::npos) << report;
  EXPECT_NE(report.find("============  Misclassification Tables  ============"), std::string::npos);

  folder.Write("score.cmd", "PROJECT iris-lca.kvx\nSCOREINPUT iris.csv\nSCOREOUTPUT scored.csv\n");
  EXPECT_EQ(Kavex("-hide -c=score.cmd"), 1) << Read("score.txt");

  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=iris.csv -target=sepal_length -set=ModelType=18 "
                "continuous.kvx"),
            0);
  folder.Write("continuous.cmd", "PROJECT continuous\nINPUT iris.csv\nBUILDMODEL\n");
  EXPECT_EQ(Kavex("-hide -c=continuous.cmd"), 1);
  EXPECT_NE(Read("continuous.txt").find("The target variable is not categorical"), std::string::npos)
      << Read("continuous.txt");
}

// The forest example: built headless from its template with out-of-bag
// validation, saved, reported and scored; the saved project scores the same.
TEST_F(ProgramTest, IrisForestExampleBuildsSavesAndScores)
{
  folder.Write("iris.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
  folder.Write("iris-forest.cmd", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris-forest.cmd"));
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=iris.csv -target=species "
                "-set=ModelType=3 iris-forest-template.kvx"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(Kavex("-hide -c=iris-forest.cmd"), 0) << Read("stderr.txt") << Read("iris-forest.txt");
  std::string report = Read("iris-forest-report.txt");
  EXPECT_NE(report.find("The full forest has 200 trees."), std::string::npos) << report;
  EXPECT_NE(report.find(" ---  Out of bag validation data  ---"), std::string::npos);
  std::string scored = Read("iris-forest-scored.csv");
  EXPECT_EQ(std::count(scored.begin(), scored.end(), '\n'), 151);
  folder.Write("rescore.cmd",
               "PROJECT iris-forest.kvx\nSCOREINPUT iris.csv\nSCOREOUTPUT again.csv\n");
  ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
  EXPECT_EQ(Read("again.csv"), scored);

  // Too few rows: the lines of the build, no model, exit status 1.
  folder.Write("few.csv", "x,y\n1,a\n2,b\n3,a\n");
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=few.csv -target=y -set=ModelType=3 few.kvx"), 0);
  folder.Write("few.cmd", "PROJECT few\nINPUT few.csv\nBUILDMODEL\nREPORT few-report.txt\n");
  EXPECT_EQ(Kavex("-hide -c=few.cmd"), 1);
}

// The GEP examples: built headless from their templates, saved, reported,
// scored; the saved project scores the same.
TEST_F(ProgramTest, GepExamplesBuildSaveAndRescore)
{
  struct Example
  {
    const char* Data;
    const char* Name;
    const char* Template;
    const char* ReportLine;
  } examples[] = {
      {"diabetes.csv", "diabetes-gep",
       "-data=diabetes.csv -target=progression -set=ModelType=13 -set=GepValidationMethod=2 "
       "-set=GepCvFolds=5 -set=GepMaxGenerations=150 -set=GepSimplifyGenerations=50",
       "\nprogression = "},
      {"iris.csv", "iris-gep",
       "-data=iris.csv -target=species -categorical=species -set=ModelType=13 "
       "-set=GepValidationMethod=3 -set=GepMaxGenerations=150 -set=GepSimplifyGenerations=50",
       "\n ===== Category: virginica =====\n\nspecies{virginica} = "},
      {"breast_cancer.csv", "breast-cancer-gep",
       "-data=breast_cancer.csv -target=diagnosis -categorical=diagnosis -set=ModelType=13 "
       "-set=GepValidationMethod=3 -set=MisclassificationMode=5 -set=GepMaxGenerations=150 "
       "-set=GepSimplifyGenerations=50",
       "============  Probability Threshold"},
  };
  for (const Example& e : examples)
  {
    SCOPED_TRACE(e.Name);
    const std::string name = e.Name;
    folder.Write(e.Data, ReadWholeFile(std::string(KAVEX_SOURCE_DIR "/examples/") + e.Data));
    folder.Write(name + ".cmd", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/" + name + ".cmd"));
    ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' " + std::string(e.Template) + " " + name +
                  "-template.kvx"),
              0)
        << Read("stderr.txt");
    ASSERT_EQ(Kavex("-hide -c=" + name + ".cmd"), 0) << Read("stderr.txt") << Read(name + ".txt");
    std::string report = Read(name + "-report.txt");
    EXPECT_NE(report.find("============  Gene Expression Programming Parameters  ============"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(e.ReportLine), std::string::npos) << report;
    EXPECT_NE(report.find("---  Validation Data  ---"), std::string::npos) << report;
    // The thread count follows the machine; the rest of the report is the
    // reviewed golden file (fixtures/check_example_report.py).
    const std::string threads = "  Number of execution threads used = ";
    for (size_t at = report.find(threads); at != std::string::npos; at = report.find(threads, at + 1))
      report.replace(at + threads.size(), report.find('\n', at) - at - threads.size(), "<n>");
    ExpectGolden(MaskTimes(report), name + "-report.txt");
    std::string scored = Read(name + "-scored.csv");
    EXPECT_GT(std::count(scored.begin(), scored.end(), '\n'), 100);
    folder.Write("rescore.cmd", "PROJECT " + name + ".kvx\nSCOREINPUT " + e.Data +
                                    "\nSCOREOUTPUT again.csv\n");
    ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
    EXPECT_EQ(Read("again.csv"), scored);
  }

  // One usable row builds nothing: the run fails and writes no project.
  folder.Write("one.csv", "x,y\n1,5\n");
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=one.csv -target=y -set=ModelType=13 one.kvx"), 0);
  folder.Write("one.cmd", "PROJECT one\nINPUT one.csv\nBUILDMODEL\nOUTPUT one-built.kvx\n");
  EXPECT_EQ(Kavex("-hide -c=one.cmd"), 1);
  EXPECT_NE(access(folder.Path("one-built.kvx").c_str(), F_OK), 0);
}

// The GMDH wine and breast-cancer examples, built headless from their
// templates as the examples README makes them: three networks with each
// network's formulas, or one network with the threshold that minimises the
// weighted misclassification (of the focus category, malignant), the
// hold-out validation, the scored file, and the saved project scoring the
// same again. The wine report is a reviewed golden file (times masked). A
// template without a selected function fails the run and writes no project.
TEST_F(ProgramTest, GmdhExamplesBuildSaveAndScore)
{
  struct Example
  {
    const char* Data;
    const char* Name;
    const char* TemplateOptions;
    std::vector<const char*> Lines;
    long Rows;
    bool Golden;
  };
  const Example examples[] = {
      {"wine.csv", "wine-gmdh",
       "-target=cultivar -categorical=cultivar -set=ModelType=16 -set=GmdhValidationMethod=3",
       {"------  Network for cultivar = class_0  ------",
        "------  Network for cultivar = class_2  ------",
        "    Quadratic: 2 variables    y=p1+p2*x1+p3*x1^2+p4*x2+p5*x2^2+p6*x1*x2",
        " ---  Validation Data  ---"},
       179, true},
      {"breast_cancer.csv", "breast-cancer-gmdh",
       "-target=diagnosis -categorical=diagnosis -set=ModelType=16 -set=GmdhValidationMethod=3 "
       "-set=MisclassificationMode=5 -set=ScoreOutputFlags=33",
       {"-----   Threshold analysis for diagnosis = malignant   -----",
        "was used to minimize weighted errors.", " ---  Validation Data  ---"},
       570, false},
  };
  for (const Example& e : examples)
  {
    SCOPED_TRACE(e.Name);
    const std::string name = e.Name;
    folder.Write(e.Data, ReadWholeFile(std::string(KAVEX_SOURCE_DIR "/examples/") + e.Data));
    folder.Write(name + ".cmd",
                 ReadWholeFile(std::string(KAVEX_SOURCE_DIR "/examples/") + name + ".cmd"));
    ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=" + std::string(e.Data) + " " +
                  e.TemplateOptions + " " + name + "-template.kvx"),
              0)
        << Read("stderr.txt");
    ASSERT_EQ(Kavex("-hide -c=" + name + ".cmd"), 0) << Read("stderr.txt") << Read(name + ".txt");
    std::string report = Read(name + "-report.txt");
    for (const char* line : e.Lines)
      EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    // The reviewed golden file (fixtures/check_example_report.py).
    if (e.Golden)
      ExpectGolden(MaskTimes(report), name + "-report.txt");
    std::string scored = Read(name + "-scored.csv");
    EXPECT_EQ(std::count(scored.begin(), scored.end(), '\n'), e.Rows);
    folder.Write("rescore.cmd", "PROJECT " + name + ".kvx\nSCOREINPUT " + e.Data +
                                    "\nSCOREOUTPUT again.csv\n");
    ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
    EXPECT_EQ(Read("again.csv"), scored);
  }

  // The threshold belongs to the focus category: a row is malignant when
  // its malignant probability is above it (rows within 1e-6 of the printed
  // threshold left out).
  const std::string report = Read("breast-cancer-gmdh-report.txt");
  const size_t at = report.find("A threshold of ");
  ASSERT_NE(at, std::string::npos);
  const double threshold = atof(report.c_str() + at + strlen("A threshold of "));
  std::stringstream lines(Read("breast-cancer-gmdh-scored.csv"));
  std::string line;
  std::getline(lines, line);
  int checked = 0;
  while (std::getline(lines, line))
  {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const size_t last = line.rfind(','), middle = line.rfind(',', last - 1);
    const double malignant = atof(line.c_str() + middle + 1);
    if (fabs(malignant - threshold) < 1e-6)
      continue;
    EXPECT_EQ(line.substr(last + 1), malignant > threshold ? "malignant" : "benign") << line;
    checked++;
  }
  EXPECT_GT(checked, 560);

  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=wine.csv -target=cultivar "
                "-categorical=cultivar -set=ModelType=16 -set=GmdhFunctionMask=0 none.kvx"),
            0);
  const std::string before = Read("none.kvx");
  folder.Write("none.cmd", "PROJECT none\nINPUT wine.csv\nBUILDMODEL\nOUTPUT none-built.kvx\n");
  EXPECT_EQ(Kavex("-hide -c=none.cmd"), 1);
  EXPECT_NE(access(folder.Path("none-built.kvx").c_str(), F_OK), 0);
  EXPECT_EQ(Read("none.kvx"), before);
}

// The PNN/GRNN examples, built headless from their templates as the
// examples README makes them: each saves, reports (the reviewed golden
// report, times masked) and scores; the saved
// project scores the same again. A build that keeps no network fails the
// run and leaves the project file as it was.
TEST_F(ProgramTest, PnnExamplesBuildSaveAndScore)
{
  struct Example
  {
    const char* Data;
    const char* Name;
    const char* Template;
    const char* ReportLine;
  } examples[] = {
      {"wine.csv", "wine-pnn",
       "-data=wine.csv -target=cultivar -categorical=cultivar -set=ModelType=10 "
       "-set=PnnSigmaType=4 -set=PnnReportSigmas=1",
       "  ---  Optimal Sigma Values  ---"},
      {"breast_cancer.csv", "breast-cancer-pnn",
       "-data=breast_cancer.csv -target=diagnosis -categorical=diagnosis -set=ModelType=10 "
       "-set=PnnValidationMethod=3 -set=MisclassificationMode=5",
       "============  Probability Threshold"},
      {"diabetes.csv", "diabetes-grnn",
       "-data=diabetes.csv -target=progression -set=ModelType=10 -set=PnnValidationMethod=2 "
       "-set=PnnReportSigmas=1",
       "============  Analysis of Variance  ============"},
  };
  for (const Example& e : examples)
  {
    SCOPED_TRACE(e.Name);
    const std::string name = e.Name;
    folder.Write(e.Data, ReadWholeFile(std::string(KAVEX_SOURCE_DIR "/examples/") + e.Data));
    folder.Write(name + ".cmd", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/" + name + ".cmd"));
    // A short sigma search keeps the run quick under the sanitizers (eight
    // starting steps still find sigmas that separate the wine cultivars).
    ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' " + std::string(e.Template) +
                  " -set=PnnMaxIterations=1 -set=PnnSigmaSearchSteps=8 -set=PnnCvFolds=3 " + name +
                  "-template.kvx"),
              0)
        << Read("stderr.txt");
    ASSERT_EQ(Kavex("-hide -c=" + name + ".cmd"), 0) << Read("stderr.txt") << Read(name + ".txt");
    std::string report = Read(name + "-report.txt");
    EXPECT_NE(report.find(" ------- Training Statistics -------"), std::string::npos) << report;
    EXPECT_NE(report.find(e.ReportLine), std::string::npos) << report;
    EXPECT_NE(report.find("---  Validation Data  ---"), std::string::npos) << report;
    // The reviewed golden file (fixtures/check_example_report.py).
    ExpectGolden(MaskPhaseTimes(MaskTimes(report)), name + "-report.txt");
    std::string scored = Read(name + "-scored.csv");
    EXPECT_GT(std::count(scored.begin(), scored.end(), '\n'), 100);
    folder.Write("rescore.cmd", "PROJECT " + name + ".kvx\nSCOREINPUT " + e.Data +
                                    "\nSCOREOUTPUT again.csv\n");
    ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
    EXPECT_EQ(Read("again.csv"), scored);
  }

  folder.Write("flat.csv", "x,y\n1,5\n2,5\n3,5\n4,5\n5,5\n6,5\n");
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=flat.csv -target=y -set=ModelType=10 flat.kvx"), 0);
  const std::string before = Read("flat.kvx");
  folder.Write("flat.cmd", "PROJECT flat\nINPUT flat.csv\nBUILDMODEL\nOUTPUT flat.kvx\nREPORT flat-report.txt\n");
  EXPECT_EQ(Kavex("-hide -c=flat.cmd"), 1);
  EXPECT_NE(Read("flat.txt").find("All of the target values are the same."), std::string::npos)
      << Read("flat.txt");
  EXPECT_EQ(Read("flat.kvx"), before);
}

// The RBF examples, built headless from their templates as the examples
// README makes them (a smaller search keeps the run quick under the
// sanitizers): each saves, reports (the reviewed golden report, times
// masked) and scores, the diabetes one writes its
// neuron file; the saved project scores the same again. Same report with
// one worker and with four. A target that cannot be modelled fails the run
// with its error line and leaves the project file as it was.
TEST_F(ProgramTest, RbfExamplesBuildSaveAndScore)
{
  struct Example
  {
    const char* Data;
    const char* Name;
    const char* Template;
    const char* ReportLine;
  } examples[] = {
      {"iris.csv", "iris-rbf",
       "-data=iris.csv -target=species -categorical=species -set=ModelType=11",
       "============  Confusion Matrix  ============"},
      {"diabetes.csv", "diabetes-rbf",
       "-data=diabetes.csv -target=progression -set=ModelType=11 -set=RbfValidationMethod=3 "
       "-set=RbfWriteNeuronFile=1 -set=RbfNeuronFileName=diabetes-rbf-neurons.csv",
       "============  Analysis of Variance  ============"},
  };
  ASSERT_EQ(Run("mkdir -p config/kavex"), 0);
  for (const Example& e : examples)
  {
    SCOPED_TRACE(e.Name);
    const std::string name = e.Name;
    folder.Write(e.Data, ReadWholeFile(std::string(KAVEX_SOURCE_DIR "/examples/") + e.Data));
    folder.Write(name + ".cmd", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/" + name + ".cmd"));
    std::string reports[2];
    for (int threads : {1, 4})
    {
      folder.Write("config/kavex/settings.ini",
                   "[KAVEX]\nMaxThreads=" + std::to_string(threads) + "\n");
      ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' " + std::string(e.Template) +
                    " -set=RbfMaxNeurons=6 -set=RbfPopulationSize=20 -set=RbfMaxGenerations=3 "
                    "-set=RbfCvFolds=3 " + name + "-template.kvx"),
                0)
          << Read("stderr.txt");
      ASSERT_EQ(Kavex("-hide -c=" + name + ".cmd"), 0)
          << Read("stderr.txt") << Read(name + ".txt");
      reports[threads == 1 ? 0 : 1] = MaskTimes(Read(name + "-report.txt"));
    }
    const std::string& report = reports[0];
    EXPECT_EQ(reports[1], report);
    EXPECT_NE(report.find("  Number of neurons = "), std::string::npos) << report;
    EXPECT_NE(report.find(e.ReportLine), std::string::npos) << report;
    EXPECT_NE(report.find("---  Validation Data  ---"), std::string::npos) << report;
    // The reviewed golden file (fixtures/check_example_report.py).
    ExpectGolden(report, name + "-report.txt");
    std::string scored = Read(name + "-scored.csv");
    EXPECT_GT(std::count(scored.begin(), scored.end(), '\n'), 100);
    folder.Write("rescore.cmd", "PROJECT " + name + ".kvx\nSCOREINPUT " + e.Data +
                                    "\nSCOREOUTPUT again.csv\n");
    ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
    EXPECT_EQ(Read("again.csv"), scored);
  }
  EXPECT_EQ(Read("diabetes-rbf-neurons.csv").rfind("Neuron,Bias,Weight,Center_age,Width_age,", 0),
            0u);
  folder.Write("config/kavex/settings.ini", "[KAVEX]\n");

  struct Refusal
  {
    const char* Data;
    const char* Options;
    const char* Line;
  } refusals[] = {
      {"x,y\n1,5\n2,5\n3,5\n4,5\n5,5\n6,5\n", "-target=y", "All of the target values are the same."},
      {"x,y\n1,5\n2,6\n3,7\n", "-target=y",
       "There are only 3 data rows available. That is not enough to perform a RBF network "
       "analysis."},
      {"x,y\n1,a\n2,a\n3,a\n4,a\n", "-target=y -categorical=y",
       "The target variable has only 1 category."},
      {"x,y\n1,5\n1,6\n1,7\n1,8\n", "-target=y",
       "There are no predictor variables with more than one"},
  };
  for (const Refusal& r : refusals)
  {
    SCOPED_TRACE(r.Line);
    folder.Write("flat.csv", r.Data);
    ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=flat.csv " + std::string(r.Options) +
                  " -set=ModelType=11 flat.kvx"),
              0);
    const std::string before = Read("flat.kvx");
    folder.Write("flat.cmd",
                 "PROJECT flat\nINPUT flat.csv\nBUILDMODEL\nOUTPUT flat.kvx\nREPORT flat-report.txt\n");
    EXPECT_EQ(Kavex("-hide -c=flat.cmd"), 1);
    EXPECT_NE(Read("flat.txt").find(r.Line), std::string::npos) << Read("flat.txt");
    EXPECT_EQ(Read("flat.kvx"), before);
  }
}

// The principal components example: built headless from its template,
// reported, saved with its transformation and scored with one column per
// component; the saved project scores the same.
TEST_F(ProgramTest, WinePcaExampleBuildsSavesAndScores)
{
  folder.Write("wine.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/wine.csv"));
  folder.Write("wine-pca.cmd", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/wine-pca.cmd"));
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=wine.csv -target=cultivar -categorical=cultivar "
                "-set=ModelType=17 "
                "-set=PcaExtractionMethod=1 -set=PcaComputeTransform=1 "
                "-set=PcaWriteTransformFile=1 -set=PcaTransformFileName=wine-pca-coefficients.csv "
                "-set=WriteXmlReport=1 wine-pca-template.kvx"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(Kavex("-hide -c=wine-pca.cmd"), 0) << Read("stderr.txt") << Read("wine-pca.txt");
  std::string report = Read("wine-pca-report.txt");
  EXPECT_NE(report.find("==============  Factor Importance  =============="), std::string::npos)
      << report;
  EXPECT_NE(report.find("Rotation method: Varimax"), std::string::npos);
  EXPECT_NE(Read("wine-pca-report.xml").find("<"), std::string::npos);
  EXPECT_EQ(Read("wine-pca-coefficients.csv").rfind("Variable,PC1,PC2", 0), 0u);
  std::string scored = Read("wine-pca-scored.csv");
  EXPECT_EQ(std::count(scored.begin(), scored.end(), '\n'), 179);
  EXPECT_NE(scored.find(",PC1,PC2"), std::string::npos) << scored.substr(0, 300);

  folder.Write("rescore.cmd", "PROJECT wine-pca.kvx\nSCOREINPUT wine.csv\nSCOREOUTPUT again.csv\n");
  ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
  EXPECT_EQ(Read("again.csv"), scored);
}

// A correlation or factor project that did not compute its PCA
// transformation (the default) builds and reports, but has nothing to
// score with: SCORE fails with a message naming the setting that computes
// one, and the earlier scored file is left as it was.
TEST_F(ProgramTest, PcaProjectWithoutTransformationSaysWhichSettingScores)
{
  folder.Write("wine.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/wine.csv"));
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=wine.csv -target=cultivar "
                "-categorical=cultivar -set=ModelType=17 -set=PcaExtractionMethod=1 "
                "pca-template.kvx"),
            0)
      << Read("stderr.txt");
  folder.Write("scored.csv", "earlier output\n");
  folder.Write("pca.cmd", "PROJECT pca-template\nINPUT wine.csv\nBUILDMODEL\nREPORT pca-report.txt\n"
                          "SCOREINPUT wine.csv\nSCOREOUTPUT scored.csv\n");
  EXPECT_EQ(Kavex("-hide -c=pca.cmd"), 1);
  EXPECT_NE(Read("pca-report.txt").find("Principal Components"), std::string::npos)
      << Read("pca-report.txt");
  EXPECT_NE(Read("pca.txt").find("The correlation/factor model has no transformation to score "
                                 "with: turn on \"Compute PCA transformation function\" "
                                 "(PcaComputeTransform=1) and build the model again from data "
                                 "rows."),
            std::string::npos)
      << Read("pca.txt");
  EXPECT_EQ(Read("scored.csv"), "earlier output\n");
}

// The time-series example: built headless from its template, reported,
// forecast to its file, saved and scored with forecast rows; the saved
// project scores the same. The report is a reviewed golden file.
TEST_F(ProgramTest, AirPassengersTimeSeriesExampleForecasts)
{
  folder.Write("airpassengers.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/airpassengers.csv"));
  folder.Write("airpassengers-tree.cmd",
               ReadWholeFile(KAVEX_SOURCE_DIR "/examples/airpassengers-tree.cmd"));
  const std::string options =
      "-data=airpassengers.csv -target=Passengers -set=ModelType=1 -set=TimeSeriesMode=1 "
      "-set=TimeSeriesValidateEnd=1 -set=ScoreForecastRowCount=12 -set=ScoreOutputFlags=5 "
      "-set=TimeSeriesWriteForecastFile=1 -set=TimeSeriesForecastFile=airpassengers-forecast.csv ";
  // A time series without generated predictors is refused.
  EXPECT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' " + options + "bad.kvx"), 1);
  EXPECT_NE(Read("stderr.txt").find("You must create some lag, moving average or other types of "
                                    "generated variables to use as predictors."),
            std::string::npos);
  ASSERT_EQ(Run("'" KAVEX_TEMPLATE_PROGRAM "' " + options +
                "-generate=Passengers=Lag,SMA airpassengers-template.kvx"),
            0)
      << Read("stderr.txt");
  ASSERT_EQ(Kavex("-hide -c=airpassengers-tree.cmd"), 0)
      << Read("stderr.txt") << Read("airpassengers-tree.txt");
  ExpectGolden(MaskTimes(Read("airpassengers-tree-report.txt")), "airpassengers-tree-report.txt");
  std::string forecast = Read("airpassengers-forecast.csv");
  EXPECT_EQ(forecast.rfind("Row,Forecast\n145,", 0), 0u) << forecast;
  EXPECT_EQ(std::count(forecast.begin(), forecast.end(), '\n'), 13);
  std::string scored = Read("airpassengers-scored.csv");
  EXPECT_EQ(std::count(scored.begin(), scored.end(), '\n'), 1 + 144 + 12);

  folder.Write("rescore.cmd", "PROJECT airpassengers-tree.kvx\nSCOREINPUT airpassengers.csv\n"
                              "SCOREOUTPUT again.csv\n");
  ASSERT_EQ(Kavex("-hide -c=rescore.cmd"), 0) << Read("rescore.txt");
  EXPECT_EQ(Read("again.csv"), scored);
}
