// The SAS frame: file names, the frame text around a model's body (pinned
// by golden files read through by hand), numbered source files, and the
// model types it refuses.
#include "TranslateTestSupport.h"

#include <cmath>

#include "SasEvaluator.h"
#include "deploy/translate/frame/SasFrame.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "project/ModelTypes.h"

using namespace translate_test;

namespace
{

class SasFrame : public TranslationFixture
{
protected:
  // A regression stump on x (x < 2.5: 1.5, else -2.25) among a numeric
  // categorical predictor with a missing-value category, a text one with a
  // quote, and an unused variable.
  void BuildStump()
  {
    x = AddVariable("x", ROLE_PREDICTOR, false, false);
    AddVariable("grade", ROLE_PREDICTOR, true, false, {"1", "2", "Missing"});
    AddVariable("colour name", ROLE_PREDICTOR, true, true, {"red", "it's"});
    AddVariable("note", ROLE_UNUSED, false, false);
    AddVariable("y", ROLE_TARGET, false, false);
    project.ModelType = MODEL_SINGLE_TREE;
    TreeClass* tree = new TreeClass(&project, nullptr);
    project.SingleTree = tree;
    GroupClass* g[4] = {};
    for (int i = 1; i <= 3; i++)
    {
      g[i] = new GroupClass();
      g[i]->Number = i;
    }
    tree->Root = g[1];
    g[1]->Left = g[2];
    g[1]->Right = g[3];
    g[2]->Parent = g[3]->Parent = g[1];
    g[2]->Level = g[3]->Level = 1;
    g[1]->TargetMean = 0.1;
    g[2]->TargetMean = 1.5;
    g[3]->TargetMean = -2.25;
    SplitRecord* s = new SplitRecord();
    s->Variable = x;
    s->Continuous = true;
    s->CutValue = 2.5;
    g[1]->Splits[0] = s;
    g[1]->SplitCount = 1;
  }

  static std::string Masked(std::string text)
  {
    const std::string date = " *  Creation date: ";
    for (size_t at = text.find(date); at != std::string::npos; at = text.find(date, at + 1))
      text.replace(at, text.find('\n', at) - at, date + "(masked)");
    return text;
  }

  VarClass* x = nullptr;
};

TEST_F(SasFrame, OutputPathsChangeTheFileNamesExtensionOnly)
{
  project.ModelType = MODEL_SINGLE_TREE;
  const struct
  {
    const char* Output;
    const char* Source;
    const char* Header;
  } cases[] = {
      {"out", "out.sas", "out_Header.sas"},
      {"a.b.c", "a.b.sas", "a.b_Header.sas"},
      {"/tmp/v1.2/model", "/tmp/v1.2/model.sas", "/tmp/v1.2/model_Header.sas"},
      {"/tmp/model.txt", "/tmp/model.sas", "/tmp/model_Header.sas"},
      {"/tmp/out/", "/tmp/out/Source.sas", "/tmp/out/Source_Header.sas"},
  };
  for (const auto& c : cases)
  {
    SourceTranslator t(&project, 3);
    ASSERT_TRUE(SetSasOutputPaths(t, c.Output)) << c.Output;
    EXPECT_STREQ(t.SourcePath, c.Source);
    EXPECT_STREQ(t.HeaderPath, c.Header);
  }
  SourceTranslator t(&project, 3);
  EXPECT_FALSE(SetSasOutputPaths(t, (std::string(290, 'a') + ".x").c_str()));
}

// Title, extra line, name prefix, placeholders, numbered files, a
// missing-value category and a text category with a quote: the frame's
// text in both files, checked by hand; the code runs.
TEST_F(SasFrame, FrameTextMatchesTheGoldenFiles)
{
  BuildStump();
  snprintf(project.ProjectTitle, sizeof(project.ProjectTitle), "Demo */ title");
  snprintf(project.TranslationExtraLine, sizeof(project.TranslationExtraLine), "options nonotes;");
  snprintf(project.TranslationPrefix, sizeof(project.TranslationPrefix), "Z");
  project.TranslationPlaceholders = 1;
  project.MissingToMostProbableGroup = 0;
  project.TranslationMissingChecks = 1;
  project.TranslationMultipleFiles = 1;
  project.MissingAsCategory = 1;
  char message[TranslationMessageSize] = "";
  std::string base = Folder + "/frame";
  ASSERT_TRUE(TranslateModelSas(&project, (base + ".txt").c_str(), message, 0)) << message;
  EXPECT_EQ(GeneratedFiles(project),
            (std::vector<std::string>{base + "_001.sas", base + "_Header.sas"}));
  for (const char* suffix : {"_001.sas", "_Header.sas"})
  {
    std::string generated = Masked(ReadFileText(base + suffix));
    std::string golden = std::string(KAVEX_FIXTURES) + "/golden_frame" + suffix;
    if (getenv("KAVEX_UPDATE_GOLDEN"))
      WriteFileText(golden, generated);
    EXPECT_EQ(generated, ReadFileText(golden)) << golden;
  }

  SasEvaluator sas;
  ASSERT_TRUE(sas.Compile(SasEvaluator::ScoringProgram(ReadFileText(base + "_Header.sas"),
                                                       {ReadFileText(base + "_001.sas")}, "Z")))
      << sas.Error();
  const struct
  {
    double X;
    double Grade;
    const char* Colour;
    double Predicted;
    double Node;
    double GradeIndex;
    double ColourIndex;
  } rows[] = {{1, 2, "IT'S", 1.5, 2, 1, 1}, {3, 7, "red", -2.25, 3, 2, 0}, {NAN, NAN, "", 0.1, 1, 2, -1}};
  for (const auto& row : rows)
  {
    sas.ClearValues();
    sas.SetNumber("Zx", row.X);
    sas.SetNumber("Zgrade", row.Grade);
    sas.SetText("Zcolour_name", row.Colour);
    ASSERT_TRUE(sas.Run()) << sas.Error();
    EXPECT_EQ(sas.GetNumber("Z_PredictedValue_"), row.Predicted);
    EXPECT_EQ(sas.GetNumber("Z_Node_"), row.Node);
    EXPECT_EQ(sas.GetNumber("Zgrade_Index"), row.GradeIndex);
    EXPECT_EQ(sas.GetNumber("Zcolour_name_Index"), row.ColourIndex);
    EXPECT_EQ(sas.GetNumber("_ModelType_"), 1);
  }
}

// A body that needs a second numbered file that cannot be created ends
// the translation with that file's name; the files begun are removed, so
// the list holds none and the folder none of them.
TEST_F(SasFrame, NumberedFileThatCannotBeCreatedEndsTheTranslation)
{
  BuildStump();
  project.TranslationMultipleFiles = 1;
  project.TranslationMaxFileKb = 1;
  std::string base = Folder + "/model";
  ASSERT_EQ(mkdir((base + "_002.sas").c_str(), 0700), 0);
  ModelBodyWriter body = [](SourceTranslator& t, char*, int) {
    WriteSasEntryPoint(t);
    return t.SplitSourceFileIfFull(FirstRoutineEstimate);
  };
  char message[TranslationMessageSize] = "";
  EXPECT_FALSE(TranslateModelSasWith(&project, (base + ".sas").c_str(), message, 0, body));
  EXPECT_EQ(std::string(message), "Unable to create " + base + "_002.sas");
  EXPECT_TRUE(GeneratedFiles(project).empty());
  EXPECT_NE(access((base + "_001.sas").c_str(), F_OK), 0);
  EXPECT_NE(access((base + "_Header.sas").c_str(), F_OK), 0);

  // With room the next file opens with its own number in the header.
  rmdir((base + "_002.sas").c_str());
  ASSERT_TRUE(TranslateModelSasWith(&project, (base + ".sas").c_str(), message, 0, body))
      << message;
  EXPECT_NE(ReadFileText(base + "_002.sas").find(" *  Source file # 2.\n"), std::string::npos);
  EXPECT_NE(ReadFileText(base + "_001.sas").find(" *  Source file # 1.\n"), std::string::npos);
}

// A function tree's terminal groups hold formulas the SAS code does not
// carry: it is refused before any file is made, as is a type without a
// SAS writer.
TEST_F(SasFrame, FunctionTreeIsRefused)
{
  BuildStump();
  project.ModelType = MODEL_FUNCTION_TREE;
  char message[TranslationMessageSize] = "";
  EXPECT_FALSE(TranslateModelSas(&project, (Folder + "/f.sas").c_str(), message, 0));
  EXPECT_STREQ(message, "This model type cannot be translated to SAS.");
  EXPECT_TRUE(GeneratedFiles(project).empty());
  EXPECT_EQ(FindSasWriter(MODEL_FUNCTION_TREE), nullptr);
  EXPECT_NE(FindSasWriter(MODEL_SINGLE_TREE), nullptr);
}

} // namespace
