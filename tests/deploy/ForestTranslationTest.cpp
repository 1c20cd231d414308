// A forest built by an analysis is translated through its registration:
// C with every tree a routine of its own and the vote threshold written
// in full, the switch form and SAS; a project without a forest gets the
// message and no file.
#include <gtest/gtest.h>

#include <string>

#include "deploy/translate/SasTranslation.h"
#include "deploy/translate/SourceTranslator.h"
#include "deploy/translate/SwitchTranslation.h"
#include "foundation/Config.h"
#include "models/trees/ForestClass.h"
#include "models/trees/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "tests/deploy/TranslateTestSupport.h"
#include "tests/foundation/ScratchFolder.h"

using translate_test::ReadFileText;

TEST(ForestTranslation, BuiltForestTranslatesInEveryForm)
{
  InstallTreeModels();
  GlobalConfig.MaxThreads = 1;
  ScratchFolder folder;
  std::string data = ReadFileText(KAVEX_SOURCE_DIR "/examples/iris.csv");
  data.replace(0, data.find('\n'),
               "sepal_length{P},sepal_width{P},petal_length{P},petal_width{P},species{T,CAT}");
  ProjectClass project;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s",
           folder.WriteFile("iris.csv", data).c_str());
  project.ModelType = MODEL_FOREST;
  project.ForestTreeCount = 7;
  project.MisclassificationMode = 3;
  ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
  ASSERT_NE(project.Forest, nullptr);

  char message[TranslationMessageSize] = "";
  ASSERT_TRUE(TranslateModelC(&project, folder.Path("forest.c").c_str(), message, 0)) << message;
  std::string source = ReadFileText(folder.Path("forest.c"));
  EXPECT_NE(source.find("EvaluateTree_7()"), std::string::npos);
  EXPECT_EQ(source.find("EvaluateTree_8()"), std::string::npos);
  EXPECT_NE(source.find("Number of trees in forest: 7"), std::string::npos);
  ASSERT_TRUE(TranslateModelPhp(&project, folder.Path("forest.php").c_str(), message, 0)) << message;
  ASSERT_TRUE(TranslateModelSas(&project, folder.Path("forest.sas").c_str(), message, 0)) << message;

  ProjectClass empty;
  empty.ModelType = MODEL_FOREST;
  message[0] = '\0';
  EXPECT_FALSE(TranslateModelC(&empty, folder.Path("none.c").c_str(), message, 0));
  EXPECT_STRNE(message, "");
  EXPECT_EQ(ReadFileText(folder.Path("none.c")), "");
}
