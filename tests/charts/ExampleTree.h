// The tree of an example data file, built in a project of its own, for the
// chart tests.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "deploy/InstallModelTypes.h"
#include "foundation/Config.h"
#include "models/trees/core/TreeModels.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"
#include "tests/foundation/ScratchFolder.h"

// The tree of an example data file without validation (nodes of at least
// 10 rows split into groups of at least 5) with a focus category: the
// breast-cancer tree of malignant unless told otherwise (no focus
// category: the project's own).
struct ExampleTree
{
  ScratchFolder Folder;
  ProjectClass Project;
  int Focus = -1; // the focus category's index
  explicit ExampleTree(const char* file = "breast_cancer.csv", const char* targetName = "diagnosis",
                       const char* focus = "malignant")
  {
    std::string text = ScratchFolder::ReadFile(std::string(KAVEX_SOURCE_DIR) + "/examples/" + file);
    std::string header = text.substr(0, text.find('\n'));
    std::string marked;
    std::istringstream names(header);
    std::string name;
    while (std::getline(names, name, ','))
      marked += (marked.empty() ? "" : ",") + name + (name == targetName ? "{TARGET,CAT}" : "{P}");
    text.replace(0, header.size(), marked);
    std::string path = Folder.WriteFile(file, text);
    InstallAllModelTypes();
    GlobalConfig.MaxThreads = 1;
    Project.ModelType = MODEL_SINGLE_TREE;
    snprintf(Project.DataFileName, sizeof Project.DataFileName, "%s", path.c_str());
    Project.TreeValidationMethod = 1;
    Project.TreeMinNodeToSplit = 10;
    Project.TreeMinRowsInNode = 5;
    EXPECT_EQ(Project.ValidateProjectSettings(true), RESULT_SUCCESS);
    for (int c = 0; c < Project.TargetCategoryCount; c++)
    {
      char category[160];
      Project.TargetVariable->GetCategoryText(c, category, 151, true, false);
      if (focus && std::string(category) == focus)
        Focus = c;
    }
    if (focus)
    {
      Project.FocusCategory = Focus;
      EXPECT_EQ(Project.ValidateProjectSettings(true), RESULT_SUCCESS);
    }
    EXPECT_EQ(Project.RunAnalysis(), RESULT_SUCCESS);
    if (focus)
      Project.RocChartCategory = Focus;
  }
  TreeClass* Tree() { return Project.SingleTree; }
};

