// The priors and misclassification-cost tables of the classification
// translators, in C/C++ and in SAS.
#include "deploy/translate/frame/ClassifierBlocks.h"

#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "foundation/NumberFormat.h"
#include "project/ProjectClass.h"

namespace
{
// A gathered line is written once it is longer than this.
const size_t GatherWidth = 65;

std::string Number(double x, int digits, int width)
{
  return FormatCodeNumber(x, digits, width);
}

// The cost of predicting `predicted` when `actual` is true (the cost
// matrix in cost mode 2, else 0 on the diagonal and 1 elsewhere).
double Cost(ProjectClass* project, int actual, int predicted)
{
  return project->GetMisclassificationCost(actual, predicted);
}

// Appends the priors to the gathered text (comma-separated), writing it as
// "\t<text>\n" whenever it grows beyond the gather width; the rest stays
// in gathered.
void GatherPriors(SourceTranslator& t, int n, const double* priors, std::string& gathered)
{
  for (int i = 0; i < n; i++)
  {
    gathered += Number(priors[i], 16, 26);
    if (i < n - 1)
      gathered += ",";
    if (gathered.size() > GatherWidth)
    {
      t.WriteSource("\t%s\n", gathered.c_str());
      gathered.clear();
    }
  }
}

void CommentBlock(SourceTranslator& t, const char* line)
{
  t.WriteSource("/*\n");
  t.WriteSource("%s", line);
  t.WriteSource(" */\n");
}
} // namespace

void WritePriorsTableC(SourceTranslator& t, int n, const double* priors)
{
  CommentBlock(t, " *  Prior probabilities.\n");
  t.WriteSource("static double Priors[%d] = {\n", n);
  std::string gathered;
  GatherPriors(t, n, priors, gathered);
  if (!gathered.empty())
    t.WriteSource("\t%s\n", gathered.c_str());
  t.WriteSource("};\n");
}

void WriteCostMatrixC(SourceTranslator& t, int n, int digits, int width, bool cppAutomatic)
{
  t.WriteSource(cppAutomatic && t.Language == 2 ? "\tdouble CostValue[%d][%d] = {\n"
                                                : "\tstatic double CostValue[%d][%d] = {\n",
                n, n);
  for (int r = 0; r < n; r++)
  {
    t.WriteSource("\t\t{");
    for (int c = 0; c < n; c++)
      t.WriteSource(c == 0 ? "%s" : ",%s", Number(Cost(t.Project, r, c), digits, width).c_str());
    t.WriteSource(r < n - 1 ? "},\n" : "}};\n");
  }
}

void WritePriorsTableSas(SourceTranslator& t, int n, const double* priors)
{
  CommentBlock(t, " *  Prior probabilities.\n");
  char head[80];
  snprintf(head, sizeof(head), "array _Priors_[0:%d] _temporary_ (", n - 1);
  std::string gathered = head;
  GatherPriors(t, n, priors, gathered);
  t.WriteSource("\t%s);\n", gathered.c_str());
}

void WriteCostMatrixSas(SourceTranslator& t, int n)
{
  char head[80];
  snprintf(head, sizeof(head), "array _CostValue_[0:%d,0:%d] _temporary_ (", n - 1, n - 1);
  std::string gathered = head;
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++)
    {
      gathered += Number(Cost(t.Project, r, c), 12, 16);
      if (r < n - 1 || c < n - 1)
        gathered += ",";
      if (gathered.size() > GatherWidth)
      {
        t.WriteSource("%s\n\t", gathered.c_str());
        gathered.clear();
      }
    }
  t.WriteSource("\t%s);\n", gathered.c_str());
}
