// Helpers of the tree report tests: small grown trees with named
// categories, the report text without CR, and golden report files.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "models/trees/core/TreeGrowth.h"
#include "TreeTestData.h"

// Puts every variable's categories in index order, as the category set-up
// leaves them, and gives the priors their length.
inline void OrderTestCategories(ProjectClass* project)
{
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    CategoryEntry* reversed = nullptr;
    while (v->Categories)
    {
      CategoryEntry* entry = v->Categories;
      v->Categories = entry->Next;
      entry->Next = reversed;
      reversed = entry;
    }
    v->Categories = reversed;
  }
  project->PriorArrayLength = project->TargetCategoryCount;
}

// Gives the categories of a categorical variable their texts, by index.
inline void NameCategories(VarClass* variable, const std::vector<const char*>& names)
{
  for (size_t k = 0; k < names.size(); k++)
  {
    CategoryEntry* entry = variable->GetCategoryEntry(static_cast<int>(k));
    if (!entry)
      continue;
    free(entry->Name);
    entry->Name = strdup(names[k]);
  }
}

inline VarClass* FindTestVariable(ProjectClass* project, const char* name)
{
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (strcmp(v->Name, name) == 0)
      return v;
  return nullptr;
}

// The report text so far with LF line ends; the report is emptied.
inline std::string TakeReport(ProjectClass* project)
{
  char* text = project->GetReportText();
  std::string result;
  for (const char* p = text; p && *p; p++)
    if (*p != '\r')
      result += *p;
  free(text);
  if (project->ReportBuffer)
    project->ReportBuffer->Clear();
  return result;
}

inline std::string TakeXml(ProjectClass* project)
{
  char* text = project->GetXmlText();
  std::string result = text ? text : "";
  free(text);
  if (project->XmlBuffer)
    project->XmlBuffer->Clear();
  return result;
}

// Compares a text with its golden file in fixtures/reports;
// KAVEX_UPDATE_GOLDEN=1 writes the golden file instead.
inline void ExpectGoldenReport(const std::string& text, const char* name)
{
  std::string path = std::string(KAVEX_FIXTURES) + "/reports/" + name;
  if (getenv("KAVEX_UPDATE_GOLDEN"))
  {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(golden.str(), text) << "golden file " << name;
}

// A classification project of 16 rows: "kind" (no, yes) from "length"
// (one value missing), its near copy "width" and "colour" (red, green,
// blue).
inline std::unique_ptr<ProjectClass> MakeKindProject()
{
  std::vector<double> kind = {0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 1};
  std::vector<double> length = {1, 2, 3, 4, 5, 6, NA, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::vector<double> width = {1.5, 2.5, 3, 4, 5, 6.5, 7, 8, 9, 10, 11, 12, 13, 14, 16, 15};
  std::vector<double> colour = {0, 0, 1, 0, 2, 1, 2, 2, 1, 2, 2, 0, 2, 1, 2, 2};
  auto project = MakeTestProject({{"kind", ROLE_TARGET, true, kind},
                                  {"length", ROLE_PREDICTOR, false, length},
                                  {"width", ROLE_PREDICTOR, false, width},
                                  {"colour", ROLE_PREDICTOR, true, colour}},
                                 2);
  OrderTestCategories(project.get());
  NameCategories(FindTestVariable(project.get(), "kind"), {"no", "yes"});
  NameCategories(FindTestVariable(project.get(), "colour"), {"red", "green", "blue"});
  project->TreeMinNodeToSplit = 4;
  project->TreeMinRowsInNode = 2;
  return project;
}

// A regression project of 12 rows: "price" from "size" and "zone".
inline std::unique_ptr<ProjectClass> MakePriceProject()
{
  std::vector<double> price = {10, 12, 11, 13, 20, 22, 21, 25, 40, 41, 39, 44};
  std::vector<double> size = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<double> zone = {0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0};
  auto project = MakeTestProject({{"price", ROLE_TARGET, false, price},
                                  {"size", ROLE_PREDICTOR, false, size},
                                  {"zone", ROLE_PREDICTOR, true, zone}},
                                 0);
  OrderTestCategories(project.get());
  NameCategories(FindTestVariable(project.get(), "zone"), {"north", "south"});
  project->TreeMinNodeToSplit = 4;
  project->TreeMinRowsInNode = 2;
  return project;
}

// The project's tree grown to `depth` levels.
inline TreeClass* GrowSingleTree(ProjectClass* project, int depth)
{
  TreeClass* tree = new TreeClass(project, &project->RunRows);
  project->SingleTree = tree;
  EXPECT_EQ(0, GrowTree(tree, GROW_MAIN_TREE, depth));
  return tree;
}
