// The K-Means report sections: the parameters, the cluster-centre table
// and file (centres in data units) and the cluster-count search summary.
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/NumberFormat.h"
#include "foundation/WholeFileOutput.h"
#include "models/stat/cluster/KMeansModel.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/RunInputs.h"
#include "project/ValidationMethods.h"

namespace
{

const int TextSize = 300;

std::string VariableName(const VarClass* v)
{
  char name[TextSize];
  v->GetName(name, sizeof(name), false);
  return name;
}

std::string CategoryText(const VarClass* v, int category, bool labels)
{
  char text[TextSize];
  v->GetCategoryText(category, text, sizeof(text), labels, false);
  return text;
}

// "name" or "name{category}" of a term.
std::string TermTitle(const ModelInput& term)
{
  std::string name = VariableName(term.Variable);
  if (term.CategoryCode < 0)
    return name;
  return name + "{" + CategoryText(term.Variable, term.CategoryCode, true) + "}";
}

// text, or "text" in double quotes when a data-file reader would need them.
std::string QuotedWhenNeeded(ProjectClass* project, const std::string& text, const std::string& shown)
{
  // The need for quotes is judged from text, but shown is what is returned, so a caller can test a
  // category's text and quote the longer heading built from it.
  return project->NameNeedsQuotes(text.c_str()) ? "\"" + shown + "\"" : shown;
}

} // namespace

double CentreValueInDataUnits(const KMeansModel* model, int term, double value)
{
  const ModelInput& t = model->Terms[term];
  if (model->Standardize && t.CategoryCode < 0 && t.Variable)
    return value * t.Variable->StdDev + t.Variable->DefaultValue;
  return value;
}

// Describes how the model predicts, then hands over to WriteClusterCenters and
// ExportClusterCenters as the project's options ask.
void WriteKMeansParameters(ProjectClass* project, const KMeansModel* model)
{
  ReportPrintf(project, "\n%s\n\n", "============  K-Means Clustering Parameters  ============");
  ReportPrintf(project, "The model was created with %d clusters per target category.\n",
               model->ClustersPerCategory);
  if (model->Gaussian)
  {
    // Mode 1 has a single value, so it can be printed in the sentence; 1.0 stands in when the
    // model holds no sigmas. The other modes only name the arrangement.
    if (model->SigmaMode == 1)
      ReportPrintf(project,
                   "Gaussian distance functions were used with a single Sigma whose value is %.8lg.\n",
                   model->Sigmas ? model->Sigmas[0] : 1.0);
    else if (model->SigmaMode == 2)
      ReportPrintf(project, "Gaussian distance functions were used with a Sigma for each variable.\n");
    else
      ReportPrintf(project, "Gaussian distance functions were used with a Sigma for each variable and target category.\n");
  }
  else
    ReportPrintf(project, "Predictions were made by using the closest cluster.\n");
  if (project->KMeansReportCenters)
    WriteClusterCenters(project, model);
  // An empty file name turns the export off even when the option is set.
  if (project->KMeansWriteCenters && project->KMeansCenterFileName[0])
    ExportClusterCenters(project, model);
}

// Works in two passes. The first settles a width and a number format for each term from the
// centres of all categories, the second prints the rows with them. A column can only line up if
// its format is chosen before the first row is written.
void WriteClusterCenters(ProjectClass* project, const KMeansModel* model)
{
  const int terms = model->TermCount;
  std::vector<int> widths(terms);
  std::vector<std::string> formats(terms);
  std::vector<double> values;
  for (int t = 0; t < terms; t++)
  {
    const ModelInput& term = model->Terms[t];
    // The width must match what TermTitle prints, hence the 2 for the braces: a name of 5
    // characters with a category text of 3 needs 10, which is then raised to the minimum of 12.
    int width = static_cast<int>(VariableName(term.Variable).size());
    if (term.CategoryCode >= 0)
      width += static_cast<int>(CategoryText(term.Variable, term.CategoryCode, true).size()) + 2;
    widths[t] = width < 12 ? 12 : width;
    values.clear();
    for (int c = 0; c < model->CategoryCount; c++)
      for (int k = 1; k <= model->Categories[c].Centres.Nrows(); k++)
        values.push_back(CentreValueInDataUnits(model, t, model->Categories[c].Centres(k, t + 1)));
    // This default stays in force when no category has centres, because there are then no values
    // to choose a format from.
    char format[NUMBER_FORMAT_SIZE] = "%12.5lg";
    if (!values.empty())
      ChooseCommonNumberFormat(format, values.data(), static_cast<int>(values.size()), 5, true, 12,
                               false);
    formats[t] = format;
  }

  ReportPrintf(project, "\n  ----------  Cluster Centers  ----------\n\n");
  ReportPrintf(project, "Cluster Target Category");
  for (int t = 0; t < terms; t++)
  {
    ReportPrintf(project, " ");
    ReportPrintfCentered(project, widths[t], "%s", TermTitle(model->Terms[t]).c_str());
  }
  ReportPrintf(project, "\n");
  ReportPrintf(project, "------- ---------------");
  for (int t = 0; t < terms; t++)
  {
    ReportPrintf(project, " ");
    ReportRepeat(project, widths[t], "-");
  }
  ReportPrintf(project, "\n");

  // A category without training rows has no centres; its cluster numbers
  // are still counted.
  VarClass* target = project->TargetVariable;
  // Numbers run over all categories with a fixed step of ClustersPerCategory. With 3 clusters per
  // category and no centres in category 0, the first printed row is number 4.
  int number = 0;
  for (int c = 0; c < model->CategoryCount; c++)
  {
    const KMeansCategoryClusters& cat = model->Categories[c];
    for (int k = 1; k <= model->ClustersPerCategory; k++)
    {
      number++;
      // The test comes after the increment so that skipped clusters still use up their numbers.
      if (k > cat.Centres.Nrows())
        continue;
      ReportPrintf(project, "%5d  ", number);
      ReportPrintf(project, " %15s", CategoryText(target, c, false).c_str());
      for (int t = 0; t < terms; t++)
      {
        char text[NUMBER_TEXT_SIZE * 2];
        // The value is first formatted with the column's common format and only then padded to the
        // heading's width, since the chosen format knows nothing of a heading wider than 12.
        snprintf(text, sizeof(text), formats[t].c_str(),
                 CentreValueInDataUnits(model, t, cat.Centres(k, t + 1)));
        // The common format lines the digits up; the column is as wide as
        // its heading.
        ReportPrintf(project, " %*s", widths[t], text);
      }
      ReportPrintf(project, "\n");
    }
  }
}

// Builds the whole file in memory and writes it in one call, so there is a single place where a
// short write can be noticed. Failures to open or write are both reported and stored in
// FailedOutputMessage.
void ExportClusterCenters(ProjectClass* project, const KMeansModel* model)
{
  const char* path = project->KMeansCenterFileName;
  // This comes before Open, so a refused path is never opened for output.
  if (RefuseOutputNamedAsInput(project, path, "cluster center file"))
    return;
  WholeFileOutput file;
  if (!file.Open(path))
  {
    ReportPrintf(project, " --> Error: Unable to open cluster center file: %s\n", path);
    // An output the run was asked for and could not write fails the run.
    snprintf(project->FailedOutputMessage, sizeof(project->FailedOutputMessage),
             "Unable to open cluster center file: %s", path);
    return;
  }
  std::string text = "Cluster, TargetCategory";
  for (int t = 0; t < model->TermCount; t++)
  {
    const ModelInput& term = model->Terms[t];
    std::string name = VariableName(term.Variable);
    if (term.CategoryCode < 0)
      text += ", " + QuotedWhenNeeded(project, name, name);
    else
    {
      std::string category = CategoryText(term.Variable, term.CategoryCode, true);
      text += ", " + QuotedWhenNeeded(project, category, name + "{" + category + "}");
    }
  }
  text += "\n";
  VarClass* target = project->TargetVariable;
  int number = 0;
  for (int c = 0; c < model->CategoryCount; c++)
  {
    const KMeansCategoryClusters& cat = model->Categories[c];
    std::string category = CategoryText(target, c, true);
    for (int k = 1; k <= model->ClustersPerCategory; k++)
    {
      // Counted in the same way as in WriteClusterCenters, so a cluster has the same number in the
      // report and in the file.
      number++;
      if (k > cat.Centres.Nrows())
        continue;
      text += std::to_string(number) + ", " + QuotedWhenNeeded(project, category, category);
      for (int t = 0; t < model->TermCount; t++)
      {
        char value[64];
        // Twelve significant digits in a field of 19: a centre of 13 is written as
        // 1.30000000000e+01 after two spaces of padding.
        snprintf(value, sizeof(value), ", %19.11le",
                 CentreValueInDataUnits(model, t, cat.Centres(k, t + 1)));
        text += value;
      }
      text += "\n";
    }
  }
  bool written = fwrite(text.data(), 1, text.size(), file.Stream()) == text.size();
  if (!written)
    file.Abandon();
  // Commit stands first in the expression so that it is called even after Abandon; with the
  // operands swapped, a short write would skip it. Its own failure counts as a failed write too.
  written = file.Commit() && written;
  if (!written)
  {
    ReportPrintf(project, " --> Error: Unable to write cluster center file: %s\n", path);
    snprintf(project->FailedOutputMessage, sizeof(project->FailedOutputMessage),
             "Unable to write cluster center file: %s", path);
  }
}

// Prints the search results held in ModelSizeRows and SelectedModelSize; no model is evaluated
// here.
void WriteClusterCountReport(ProjectClass* project)
{
  ReportPrintf(project, "\n\n  %s\n\n", "============  Model Size Summary Report  ============");
  switch (project->KMeansSearchValidation)
  {
  case VALIDATION_CROSS_VALIDATION:
    ReportPrintf(project, "Model evaluation was performed using %d-fold cross-validation.\n\n",
                 project->KMeansSearchCvFolds);
    break;
  case VALIDATION_RANDOM_PERCENT:
    // The fraction is turned into a percentage: 0.2 prints as 20%.
    ReportPrintf(project, "Model evaluation was performed using a %.0lf%% hold-back sample.\n\n",
                 project->KMeansSearchHoldoutFraction * 100);
    break;
  case VALIDATION_CONTROL_VARIABLE:
    ReportPrintf(project, "Model evaluation was performed using a hold-back sample selected by %s\n\n",
                 project->ValidationControlVariableName);
    break;
  default:
    ReportPrintf(project, "Model evaluation was performed using training data.\n\n");
  }
  ReportPrintf(project, "Clusters  Misclassification %%  Probability error %%\n");
  ReportPrintf(project, "--------  -------------------  -------------------\n");
  // The row index is itself the cluster count, so row 3 holds the errors for 3 clusters. Without a
  // table only the headings are printed.
  for (int n = 0; project->ModelSizeRows && n < project->ModelSizeRowCount; n++)
  {
    const ModelSizeRow& row = project->ModelSizeRows[n];
    // A size whose error is the missing value code has no result to show.
    if (row.validationError == project->MissingValueCode)
      continue;
    ReportPrintf(project, "%5d       %12.5lf         %12.5lf", n, row.validationError,
                 row.validationMeasure2);
    // The mark goes by SelectedModelSize alone; the errors are not compared here.
    if (n == project->SelectedModelSize)
      ReportPrintf(project, " <-- Lowest misclassification");
    ReportPrintf(project, "\n");
  }
  ReportPrintf(project, "\nThe model will be built using %d clusters.\n", project->SelectedModelSize);
}
