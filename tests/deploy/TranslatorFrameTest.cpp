#include "TranslateTestSupport.h"

#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/SwitchTranslation.h"

using namespace translate_test;

namespace
{

class TranslatorFrame : public TranslationFixture
{
protected:
  // Predictors whose names and categories hold texts that break naive
  // generated code, and a categorical target.
  void AddHostileVariables()
  {
    AddVariable("x*/y", ROLE_PREDICTOR, false, false);
    AddVariable("colour", ROLE_PREDICTOR, true, true, {"red", "a\"b", "x\\y"});
    AddVariable("code", ROLE_PREDICTOR, true, false, {"1", "2"});
    AddVariable("unused /*", ROLE_UNUSED, false, false);
    AddVariable("class", ROLE_TARGET, true, true, {"yes", "no"});
    snprintf(project.ProjectTitle, sizeof(project.ProjectTitle), "title */ with /* marks");
  }
  // The frame alone (the model type has no C writer and no model object):
  // the translation past the entry's check for a built model, with a body
  // that writes nothing. Without a body the translation fails, and a failed
  // translation leaves no file.
  static bool EmptyBody(SourceTranslator&, char*, int) { return true; }
  bool TranslateFrame(int language, const std::string& path, char* message, bool withBody = true)
  {
    SourceTranslator translator(&project, language);
    if (withBody)
      translator.Writers.WriteBody = EmptyBody;
    return translator.Translate(path.c_str(), message, 0);
  }
};

// Output paths and the files they give, for C and C++, single and split.
TEST_F(TranslatorFrame, NamesFilesFromTheOutputPathFileNameOnly)
{
  AddHostileVariables();
  project.ModelType = MODEL_LCA;  // no C writer: only the frame is written
  struct Case
  {
    const char* output;        // output path below the folder
    int language;              // 1 C, 2 C++
    bool multiple;             // multiple-files option
    std::vector<const char*> files;  // generated files below the folder, in order
  } cases[] = {
      {"model.txt", 1, false, {"model.h", "model.c"}},
      {"model.txt", 2, false, {"model.h", "model.cpp"}},
      {"model", 1, false, {"model.h", "model.c"}},
      {".hidden", 1, false, {".hidden.h", ".hidden.c"}},
      {"dir.v2/model", 1, false, {"dir.v2/model.h", "dir.v2/model.c"}},
      {"dir.v2/", 2, false, {"dir.v2/Source.h", "dir.v2/Source.cpp"}},
      {"model.c", 1, true, {"model.h", "model_Internal.h", "model_001.c"}},
      {"model.x", 2, true, {"model.h", "model_Internal.h", "model_001.cpp"}},
  };
  ASSERT_EQ(mkdir((Folder + "/dir.v2").c_str(), 0700), 0);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.output) + (c.language == 2 ? " C++" : " C"));
    while (project.GeneratedPaths)
    {
      PathListNode* next = project.GeneratedPaths->Next;
      free(project.GeneratedPaths->Path);
      delete project.GeneratedPaths;
      project.GeneratedPaths = next;
    }
    project.TranslationMultipleFiles = c.multiple;
    char message[TranslationMessageSize] = "untouched";
    EXPECT_TRUE(TranslateFrame(c.language, Folder + "/" + c.output, message));
    EXPECT_STREQ(message, "untouched");
    std::vector<std::string> expected;
    for (const char* f : c.files)
      expected.push_back(Folder + "/" + f);
    EXPECT_EQ(GeneratedFiles(project), expected);
    for (const std::string& f : expected)
      EXPECT_EQ(access(f.c_str(), F_OK), 0) << f;
    // A translation that fails leaves none of its files, nor any earlier
    // one changed (it once left them half written).
    for (const std::string& f : expected)
      WriteFileText(f, "earlier\n");
    EXPECT_FALSE(TranslateFrame(c.language, Folder + "/" + c.output, message, false));
    for (const std::string& f : expected)
      EXPECT_EQ(ReadFileText(f), "earlier\n") << f;
  }
}

// The frame of hostile names compiles in C and C++, single and split, and
// the C++ class carries the missing-value members with their values.
TEST_F(TranslatorFrame, FrameWithHostileNamesCompilesAndSetsMissingMembers)
{
  AddHostileVariables();
  project.ModelType = MODEL_LCA;
  project.TranslationPlaceholders = 1;
  snprintf(project.TranslationPrefix, sizeof(project.TranslationPrefix), "kx_");
  for (int language = 1; language <= 2; language++)
    for (int multiple = 0; multiple <= 1; multiple++)
    {
      SCOPED_TRACE(language * 10 + multiple);
      project.TranslationMultipleFiles = multiple;
      std::string base = Folder + "/frame" + std::to_string(language) + std::to_string(multiple);
      char message[TranslationMessageSize] = "";
      TranslateFrame(language, base + ".c", message);
      std::string source = base + (multiple ? "_001" : "") + (language == 2 ? ".cpp" : ".c");
      std::string header = ReadFileText(base + ".h");
      std::string main = "#include \"" + base + ".h\"\n#include <stdio.h>\n";
      if (language == 2)
        main += "int main(void) { frame" + std::to_string(language) + std::to_string(multiple) +
                "_Class m; printf(\"%g %s %ld %g %ld\\n\", m.kx_Missing_Continuous, "
                "m.kx_Missing_Category, m.kx_Missing_Index, m.kx_x__y, m.kx_colour_Index); "
                "return 0; }\n";
      else
        main += "int main(void) { printf(\"%g %s %ld %g %ld\\n\", kx_Missing_Continuous, "
                "kx_Missing_Category, kx_Missing_Index, kx_x__y, kx_colour_Index); return 0; }\n";
      std::string mainPath = base + "_main" + (language == 2 ? ".cpp" : ".c");
      WriteFileText(mainPath, main);
      std::string exe = base + "_run";
      if (!Compile(language == 2 ? "g++" : "gcc", "-Wall", {mainPath, source}, exe))
        continue;
      std::string output;
      EXPECT_EQ(RunCommand(exe, &output), 0);
      EXPECT_EQ(output, "-1e+35 ? -1 -1e+35 -1\n");
      EXPECT_NE(header.find("Project title: title * / with / * marks"), std::string::npos);
    }
}

// A file that cannot be created fails with its path; no file is listed or
// left, not even those made before it.
TEST_F(TranslatorFrame, FailedCreationIsReportedAndNotListed)
{
  AddHostileVariables();
  project.ModelType = MODEL_LCA;
  char message[TranslationMessageSize] = "";
  std::string output = Folder + "/missing/model.c";
  EXPECT_FALSE(TranslateFrame(1, output, message));
  EXPECT_EQ(std::string(message), "Unable to create " + Folder + "/missing/model.h");
  EXPECT_TRUE(GeneratedFiles(project).empty());

  // The header can be made but the source cannot: a folder holds its name.
  ASSERT_EQ(mkdir((Folder + "/model.c").c_str(), 0700), 0);
  EXPECT_FALSE(TranslateFrame(1, Folder + "/model.c", message));
  EXPECT_EQ(std::string(message), "Unable to create " + Folder + "/model.c");
  EXPECT_TRUE(GeneratedFiles(project).empty());
  EXPECT_NE(access((Folder + "/model.h").c_str(), F_OK), 0);

  EXPECT_FALSE(TranslateModelSource(&project, 4, (Folder + "/m.c").c_str(), message));
  EXPECT_STREQ(message, "Source translation to language 4 is not available.");
}

// Without a built model no entry writes a file; each says why.
TEST_F(TranslatorFrame, NothingIsWrittenWithoutABuiltModel)
{
  AddHostileVariables();
  project.ModelType = 1;  // a single tree that was never built
  for (int language = 1; language <= 3; language++)
  {
    char message[TranslationMessageSize] = "";
    EXPECT_FALSE(TranslateModelSource(&project, language, (Folder + "/model.c").c_str(), message));
    EXPECT_STREQ(message, "No source code was written: no model has been built for the project.");
  }
  char message[TranslationMessageSize] = "";
  EXPECT_FALSE(TranslateModelPhp(&project, (Folder + "/model.php").c_str(), message, 0));
  EXPECT_STREQ(message, "No source code was written: no model has been built for the project.");
  EXPECT_TRUE(GeneratedFiles(project).empty());
  std::string listing;
  RunCommand("ls -A " + Folder, &listing);
  EXPECT_EQ(listing, "");
}

// A built model whose type has no translator yet writes no file either:
// the message names the language instead of leaving an empty frame.
TEST_F(TranslatorFrame, NothingIsWrittenForATypeWithoutATranslator)
{
  AddHostileVariables();
  project.ModelType = MODEL_LCA;
  alignas(16) char stand[64] = {};
  project.Lca = reinterpret_cast<LcaModel*>(stand); // only its presence is asked
  const char* expected[] = {"C", "C++", "SAS"};
  for (int language = 1; language <= 3; language++)
  {
    char message[TranslationMessageSize] = "";
    EXPECT_FALSE(TranslateModelSource(&project, language, (Folder + "/model.c").c_str(), message));
    EXPECT_EQ(std::string(message),
              std::string("This model type cannot be translated to ") + expected[language - 1] + ".");
  }
  project.Lca = nullptr;
  std::string listing;
  RunCommand("ls -A " + Folder, &listing);
  EXPECT_EQ(listing, "");
}

// A write that fails (a full device) is a failure with a message.
TEST_F(TranslatorFrame, FailedWriteIsReported)
{
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  AddHostileVariables();
  project.ModelType = 1;
  SourceTranslator translator(&project, 1);
  translator.HeaderFile = fopen("/dev/full", "w");
  ASSERT_NE(translator.HeaderFile, nullptr);
  setvbuf(translator.HeaderFile, nullptr, _IONBF, 0);
  snprintf(translator.HeaderPath, sizeof(translator.HeaderPath), "/dev/full");
  translator.WriteHeader("/* %s */\n", "text");
  EXPECT_TRUE(translator.WriteFailed);
  EXPECT_STREQ(translator.FailedPath, "/dev/full");
}

} // namespace
