// What a command-file run says about the files it reads and writes: a
// scored file that lacks the model's predictors, the files a translation
// writes under the project's language, and output statements that replace
// earlier ones. Runs the program kavex itself on iris (examples/iris.csv).
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "BatchTestSupport.h"

namespace
{
struct OutputNamesTest : ::testing::Test
{
  BatchFolder folder;

  int Kavex(const std::string& arguments)
  {
    return folder.Run(std::string("'" KAVEX_PROGRAM "' ") + arguments);
  }
  std::string Read(const std::string& name) { return ReadWholeFile(folder.Path(name)); }
  bool Exists(const std::string& name) { return access(folder.Path(name).c_str(), F_OK) == 0; }

  // A single tree of the iris species from its four measurements, built and
  // saved as built.kvx, its source language set by language.
  void BuildIrisTree(int language)
  {
    folder.Write("iris.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
    ASSERT_EQ(folder.Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=iris.csv -target=species "
                         "-categorical=species -set=ModelType=1 -set=ScoreOutputFlags=61 "
                         "-set=TranslationLanguage=" +
                         std::to_string(language) + " template.kvx"),
              0)
        << Read("stderr.txt");
    folder.Write("build.cmd", "PROJECT template\nINPUT iris.csv\nBUILDMODEL\nOUTPUT built.kvx\n");
    ASSERT_EQ(Kavex("-hide -c=build.cmd"), 0) << Read("build.txt");
  }
};

bool Holds(const std::string& text, const std::string& part)
{
  return text.find(part) != std::string::npos;
}
} // namespace

// A file that lacks two of the four predictors is scored, their values as
// missing, and the score report in the log names them; a file that lacks
// all four fails, names them, and leaves the earlier scored file as it was.
TEST_F(OutputNamesTest, ScoringNamesThePredictorsTheFileLacks)
{
  BuildIrisTree(1);
  folder.Write("two.csv", "petal_length,sepal_length,species\n1.4,5.1,setosa\n5.1,6.3,virginica\n");
  folder.Write("two.cmd", "PROJECT built.kvx\nSCOREINPUT two.csv\nSCOREOUTPUT scored.csv\n");
  ASSERT_EQ(Kavex("-hide -c=two.cmd"), 0) << Read("two.txt");
  EXPECT_TRUE(Holds(Read("two.txt"), "2 records were scored.\n")) << Read("two.txt");
  EXPECT_TRUE(Holds(Read("two.txt"), "\nPredictor variables not in the input file (scored as "
                                     "missing) = sepal_width, petal_width\n"))
      << Read("two.txt");
  const std::string scored = Read("scored.csv");
  ASSERT_NE(scored, "");

  folder.Write("none.csv", "species,colour\nsetosa,blue\n");
  folder.Write("none.cmd", "PROJECT built.kvx\nSCOREINPUT none.csv\nSCOREOUTPUT scored.csv\n");
  EXPECT_EQ(Kavex("-hide -c=none.cmd"), 1);
  EXPECT_TRUE(Holds(Read("none.txt"),
                    " ====  Score Report  ===\n\nError --> None of the model's predictor variables "
                    "is named in the header of the scoring file.\nError --> Predictor variables "
                    "not in the file: sepal_length, sepal_width, petal_length, petal_width\n"))
      << Read("none.txt");
  EXPECT_EQ(Read("scored.csv"), scored);

  // Every predictor present: no such line.
  folder.Write("all.cmd", "PROJECT built.kvx\nSCOREINPUT iris.csv\nSCOREOUTPUT all.csv\n");
  ASSERT_EQ(Kavex("-hide -c=all.cmd"), 0) << Read("all.txt");
  EXPECT_FALSE(Holds(Read("all.txt"), "Predictor variables not in")) << Read("all.txt");
}

// The project's TranslationLanguage chooses the language and the extension
// follows it; the log names each file written and notes a name that asked
// for another language.
TEST_F(OutputNamesTest, TranslationLogNamesTheFilesWrittenInTheProjectsLanguage)
{
  struct Case
  {
    int Language;          // the project's TranslationLanguage
    const char* Requested; // the TRANSLATE name
    const char* Source;    // the source file written
    const char* Header;    // the header written
    const char* Note;      // the note on the requested name, or null
  };
  const Case cases[] = {
      {1, "model.cpp", "model.c", "model.h",
       "     Note: The name model.cpp asks for C++ source, but the project's translation "
       "language (TranslationLanguage) is C: C source is written, under that language's "
       "extension.\n"},
      {2, "score.sas", "score.cpp", "score.h",
       "     Note: The name score.sas asks for SAS source, but the project's translation "
       "language (TranslationLanguage) is C++: C++ source is written, under that language's "
       "extension.\n"},
      {3, "tree.c", "tree.sas", "tree_Header.sas",
       "     Note: The name tree.c asks for C source, but the project's translation language "
       "(TranslationLanguage) is SAS: SAS source is written, under that language's "
       "extension.\n"},
      {1, "plain.c", "plain.c", "plain.h", nullptr},
      {2, "named", "named.cpp", "named.h", nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Requested);
    BuildIrisTree(c.Language);
    folder.Write("job.cmd", std::string("PROJECT built.kvx\nTRANSLATE ") + c.Requested + "\n");
    ASSERT_EQ(Kavex("-hide -c=job.cmd"), 0) << Read("job.txt");
    const std::string log = Read("job.txt");
    EXPECT_TRUE(Exists(c.Source));
    EXPECT_TRUE(Exists(c.Header));
    EXPECT_TRUE(Holds(log, "Starting step: translate the model into " + std::string(c.Requested) +
                               "\n"))
        << log;
    EXPECT_TRUE(Holds(log, "     Wrote " + std::string(c.Source) + "\n")) << log;
    EXPECT_TRUE(Holds(log, "     Wrote " + std::string(c.Header) + "\n")) << log;
    EXPECT_EQ(Holds(log, "asks for"), c.Note != nullptr) << log;
    if (c.Note)
    {
      EXPECT_TRUE(Holds(log, c.Note)) << log;
    }
  }
}

// A second statement of an output kind replaces the first, and the log
// says so under it; only the last file is written.
TEST_F(OutputNamesTest, ALaterOutputStatementReplacingAnEarlierOneIsNoted)
{
  BuildIrisTree(1);
  folder.Write("job.cmd", "PROJECT built.kvx\n"
                          "TRANSLATE first.c\nTRANSLATE second.c\n"
                          "SCOREINPUT iris.csv\nSCOREOUTPUT a.csv\nSCOREOUTPUT b.csv\n"
                          "REPORT r1.txt\nREPORT r2.txt\n"
                          "OUTPUT p1.kvx\nMODEL p2.kvx\nOUTPUT *\n");
  ASSERT_EQ(Kavex("-hide -c=job.cmd"), 0) << Read("job.txt");
  const std::string log = Read("job.txt");
  const char* notes[] = {
      "  3: TRANSLATE second.c\n     Note: This TRANSLATE statement replaces the earlier one "
      "(first.c): only the last is carried out.\n",
      "  6: SCOREOUTPUT b.csv\n     Note: This SCOREOUTPUT statement replaces the earlier one "
      "(a.csv): only the last is carried out.\n",
      "  8: REPORT r2.txt\n     Note: This REPORT statement replaces the earlier one (r1.txt): "
      "only the last is carried out.\n",
      " 10: MODEL p2.kvx\n     Note: This OUTPUT statement replaces the earlier one (p1.kvx): "
      "only the last is carried out.\n",
  };
  for (const char* note : notes)
    EXPECT_TRUE(Holds(log, note)) << note << "\n" << log;
  // A star keeps the earlier name: it replaces nothing.
  EXPECT_TRUE(Holds(log, " 11: OUTPUT *\n")) << log;
  EXPECT_FALSE(Holds(log, " 11: OUTPUT *\n     Note")) << log;
  EXPECT_FALSE(Exists("first.c"));
  EXPECT_TRUE(Exists("second.c"));
  EXPECT_FALSE(Exists("a.csv"));
  EXPECT_TRUE(Exists("b.csv"));
  EXPECT_FALSE(Exists("p1.kvx"));
  EXPECT_TRUE(Exists("p2.kvx"));
  // The first statement of each kind carries no note.
  EXPECT_FALSE(Holds(log, "  2: TRANSLATE first.c\n     Note")) << log;
}
