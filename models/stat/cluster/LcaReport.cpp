/*
 * Writes the text sections of a latent class fit: how the EM run ended, which variables form each
 * partition, and what each class looks like. The group composition section first copies the class
 * means and category probabilities into one table indexed by variable, category and class. It then
 * chooses one number format for all cells and prints the table row by row, with an asterisk at the
 * class that has the row's largest value. The model is only read, so its variable tables and
 * estimates must be filled beforehand.
 */
#include "models/stat/cluster/LcaReport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/NumberFormat.h"
#include "models/stat/cluster/LcaModel.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

const int NameSize = 60;
const int TextSize = 300;

std::string VariableName(const VarClass* v)
{
  char name[NameSize];
  v->GetName(name, sizeof(name), false);
  return name;
}

std::string CategoryText(const VarClass* v, int category)
{
  char text[TextSize];
  v->GetCategoryText(category, text, sizeof(text), true, false);
  return text;
}

const char* PartitionTypeName(int type)
{
  // The longest name has 11 characters, the width of the Type column in WritePartitionReport.
  return type == LCA_CATEGORICAL ? "Categorical" : type == LCA_CONTINUOUS ? "Continuous" : "Location";
}

} // namespace

// The log likelihood is printed only for a converged fit, while the iteration count and the last
// delta appear in both cases.
void WriteLcaConvergenceReport(ProjectClass* project, const LcaModel* model)
{
  ReportPrintf(project, "\n\n  %s\n\n", "==============  Latent Class Analysis Results  ==============");
  if (model->Converged)
  {
    ReportPrintf(project, "  EM optimization converged after %d iterations.\n", model->Iterations);
    ReportPrintf(project, "  The final log likelihood is %lf\n", model->LogLikelihood);
  }
  else
    ReportPrintf(project, "\n  The EM optimization did not converge after %d iterations.\n",
                 model->Iterations);
  ReportPrintf(project, "  The final iteration convergence delta error was %le\n",
               model->ConvergenceDelta);
}

void LcaModel::WritePartitionReport() const
{
  ReportPrintf(Project, "\n\n  %s\n\n", "==============  Variable Partitions  ==============");
  ReportPrintf(Project, "  Partition      Type              Variable\n");
  ReportPrintf(Project, "  ---------  -----------  -----------------------------\n");
  // Relies on each partition's variables being consecutive, so the first and last index describe
  // it completely.
  for (int p = 1; p <= PartitionCount; p++)
    for (int v = PartitionFirst[p]; v <= PartitionLast[p]; v++)
      ReportPrintf(Project, "  %6d     %-11s  %s\n", p, PartitionTypeName(PartitionType[p]),
                   VariableName(Variables[v]).c_str());
}

// The strict comparison keeps the earliest class on a tie: 0.2, 0.5, 0.5 gives 2. Class 1 is the
// answer when no value exceeds the starting bound.
int FindLargestOfClasses(const Array3D& table, int i, int j, int classes)
{
  double largest = -1e50;
  int best = 1;
  for (int k = 1; k <= classes; k++)
    if (table.At(i, j, k) > largest)
    {
      largest = table.At(i, j, k);
      best = k;
    }
  return best;
}

void WriteLcaGroupCompositions(ProjectClass* project, const LcaModel* model)
{
  const int V = model->VariableCount, K = model->ClassCount;
  // Label column: every predictor of the project widens it.
  int w1 = 8;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (v->Role != ROLE_PREDICTOR)
      continue;
    int width = static_cast<int>(VariableName(v).size());
    if (v->IsCategorical)
    {
      int longest = 0;
      for (int c = 0; c < v->CategoryCount; c++)
      {
        int n = static_cast<int>(CategoryText(v, c).size());
        if (n > longest)
          longest = n;
      }
      // The 2 is for the braces: a name of 5 characters with a longest category of 5 needs 12.
      width += 2 + longest;
    }
    else
      width += 7;
    if (width > w1)
      w1 = width;
  }

  const int rows = model->MaxCategories > 1 ? model->MaxCategories : 1;
  // The middle dimension must hold the highest category index stored for any role, location
  // categories included.
  Array3D table(V, rows > model->MaxLocationCategories ? rows : model->MaxLocationCategories, K);
  std::vector<double> values;
  for (int v = 1; v <= V; v++)
  {
    const int p = model->VariablePartition[v];
    const int role = model->VariableRole[v];
    const int j = model->ContinuousIndex[v];
    int count = 1;
    if (role == LCA_ROLE_CATEGORICAL || role == LCA_ROLE_LOCATION)
      count = model->VariableCategoryCount[v];
    else if (role == LCA_ROLE_LOCATED)
      count = model->PartitionLocationCategories[p];
    for (int c = 1; c <= count; c++)
      for (int k = 1; k <= K; k++)
      {
        // Means are addressed by partition and the variable's index within it, but category
        // probabilities by the model-wide variable index; the two must not be mixed.
        double x = role == LCA_ROLE_CONTINUOUS ? model->Means.At(k, p, j)
                   : role == LCA_ROLE_LOCATED  ? model->LocationMeans.At(k, p, j, c)
                                               : model->CategoryProbabilities.At(k, v, c);
        table.At(v, c, k) = x;
        values.push_back(x < 1e-6 ? 0.0 : x);
      }
  }
  char format[NUMBER_FORMAT_SIZE] = "%8.4lf";
  int w2 = 8;
  if (!values.empty())
    w2 = ChooseCommonNumberFormat(format, values.data(), static_cast<int>(values.size()), 7, true,
                                  12, false);
  // The columns are w2 + 1 wide, the extra character being for the asterisk, so this minimum also
  // leaves room for the "Group" headings.
  if (w2 < 8)
    w2 = 8;

  ReportPrintf(project, "\n\n  %s\n\n", "==============  Group Compositions  ==============");
  ReportPrintf(project, "  ");
  ReportPrintfCentered(project, w1, "Variable");
  for (int k = 1; k <= K; k++)
  {
    ReportPrintf(project, "  ");
    ReportPrintfCentered(project, w2 + 1, "Group %d", k);
  }
  ReportPrintf(project, "\n  ");
  ReportRepeat(project, w1, "-");
  for (int k = 1; k <= K; k++)
  {
    ReportPrintf(project, "  ");
    ReportRepeat(project, w2 + 1, "-");
  }
  ReportPrintf(project, "\n");

  // Prints one row; c is the 1-based category index of the table, not the variable's 0-based
  // category.
  auto line = [&](const std::string& label, int v, int c) {
    ReportPrintf(project, "  %-*s", w1, label.c_str());
    const int largest = FindLargestOfClasses(table, v, c, K);
    for (int k = 1; k <= K; k++)
    {
      char text[NUMBER_TEXT_SIZE * 2];
      snprintf(text, sizeof(text), format, table.At(v, c, k));
      ReportPrintf(project, "  ");
      ReportPrintfRight(project, w2, "%s", text);
      ReportPrintf(project, "%s", k == largest ? "*" : " ");
    }
    ReportPrintf(project, "\n");
  };
  for (int v = 1; v <= V; v++)
  {
    VarClass* var = model->Variables[v];
    const std::string name = VariableName(var);
    if (!var->IsCategorical)
    {
      line(name + " (Mean)", v, 1);
      continue;
    }
    if (var->CategoryCount == 2)
    {
      // Only the focus category of a two-category predictor.
      int* chosen = nullptr;
      // The chosen array is released with free. Without one, category 1 is taken, which is table
      // entry 2 because of the shift by one.
      project->SelectIndicatorCategories(var, &chosen, 2, nullptr);
      const int focus = chosen ? chosen[0] : 1;
      free(chosen);
      line(name + "{" + CategoryText(var, focus) + "}", v, focus + 1);
      continue;
    }
    int* order = var->GetSortedCategoryOrder(true);
    for (int i = 0; i < var->CategoryCount; i++)
    {
      // A null order falls back to the stored category order.
      const int c = order ? order[i] : i;
      line(name + "{" + CategoryText(var, c) + "}", v, c + 1);
    }
    free(order);
  }
}
