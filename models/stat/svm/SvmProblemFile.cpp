// The problem rows of the support vector machine as a sparse text file, one
// line per row: the target, then "index:value" for every node, the form the
// reference library's tools read.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/FileFunctions.h"
#include "foundation/NumberFormat.h"
#include "foundation/PathFunctions.h"
#include "foundation/WholeFileOutput.h"
#include "models/stat/svm/SvmProject.h"
#include "project/ProjectClass.h"

bool WriteSvmProblemFile(ProjectClass* project, const char* suffix, svm_node** x, int rowCount,
                         const double* y)
{
  char dataPath[4096];
  if (!project->DataFileName[0] || !project->ResolveDataFilePath(dataPath, sizeof(dataPath)))
    return false;
  // The data file's path up to the first "." of its file name.
  std::string path = dataPath;
  const size_t nameStart = FindFileName(dataPath) - dataPath;
  const size_t dot = path.find('.', nameStart + 1);
  if (dot != std::string::npos)
    path.erase(dot);
  path += suffix ? suffix : "";
  path += ".csv";
  if (IsSameFile(path.c_str(), dataPath))
    return false;

  std::string text;
  char number[NUMBER_TEXT_SIZE];
  for (int r = 0; r < rowCount; r++)
  {
    FormatNumber(y[r], number, 14, 20, true);
    text += number;
    for (const svm_node* node = x[r]; node->index != -1; node++)
    {
      FormatNumber(node->value, number, 14, 20, true);
      text += " " + std::to_string(node->index) + ":" + number;
    }
    text += "\n";
  }
  return WriteWholeFile(path.c_str(), text.data(), text.size());
}
