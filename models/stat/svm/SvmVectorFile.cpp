// The support-vector file: the support vectors of the built SVM model as a
// comma-separated file in the units of the data, one line per support
// vector with its target and the value of every predictor of the model.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/NumberFormat.h"
#include "foundation/UiHooks.h"
#include "foundation/WholeFileOutput.h"
#include "models/stat/svm/SvmProject.h"
#include "project/DataRecord.h"
#include "project/ProjectClass.h"
#include "project/RunInputs.h"

namespace
{

std::string NumberText(double x)
{
  char text[NUMBER_TEXT_SIZE];
  FormatNumber(x, text, 12, 20, true);
  return text;
}

std::string CategoryField(const VarClass* v, int category)
{
  char text[513] = "";
  v->GetCategoryText(category, text, sizeof(text), false, false);
  return CsvField(text, ',');
}

// The predictor columns: the first term of each variable in term order.
std::vector<int> FirstTermsOfColumns(const ModelInput* terms, int count)
{
  std::vector<int> firsts;
  for (int t = 0; t < count; t++)
    if (t == 0 || terms[t].Column != terms[t - 1].Column)
      firsts.push_back(t);
  return firsts;
}

} // namespace

int WriteSupportVectorFile(ProjectClass* project, const char* path, char* message, int size)
{
  const svm_model* model = project->Svm;
  const ModelInput* terms = project->SvmInputs;
  const int termCount = project->SvmInputCount;
  VarClass* target = project->TargetVariable;
  if (!model || model->l <= 0 || !model->SV || !terms || termCount <= 0 || !target)
  {
    snprintf(message, size, "There are no support vectors");
    return -1;
  }
  if (!path || !*path)
  {
    snprintf(message, size, "You must specify a file name");
    return -1;
  }
  if (const char* role = FindRunInputNamed(project, path))
  {
    snprintf(message, size, "The support vector file is the %s file: %s", role, path);
    return -1;
  }
  if (strcmp(path, project->SvmVectorFileName) != 0)
  {
    snprintf(project->SvmVectorFileName, sizeof(project->SvmVectorFileName), "%s", path);
    SetDocumentModified(true);
  }
  for (int t = 0; t < termCount; t++)
    if (!terms[t].Variable)
    {
      snprintf(message, size, "There are no support vectors");
      return -1;
    }
  const std::vector<int> firsts = FirstTermsOfColumns(terms, termCount);
  std::string text = CsvField(target->Name, ',');
  for (int first : firsts)
    text += "," + CsvField(terms[first].Variable->Name, ',');
  text += "\n";

  std::vector<double> row(firsts.size());
  std::vector<int> columnOfTerm(termCount);
  for (size_t c = 0; c < firsts.size(); c++)
    for (int t = firsts[c]; t < termCount && terms[t].Column == terms[firsts[c]].Column; t++)
      columnOfTerm[t] = static_cast<int>(c);
  for (int k = 0; k < model->l; k++)
  {
    // A node left out of the sparse row is a scaled 0: the range's low end,
    // or no indicator (category 0).
    for (size_t c = 0; c < firsts.size(); c++)
      row[c] = terms[firsts[c]].CategoryCode >= 0 ? 0 : terms[firsts[c]].RangeLow;
    for (const svm_node* node = model->SV[k]; node->index != -1; node++)
    {
      if (node->index < 0 || node->index >= termCount)
        continue;
      const ModelInput& term = terms[node->index];
      row[columnOfTerm[node->index]] =
          term.CategoryCode >= 0 ? term.CategoryCode
                                 : term.RangeLow + node->value * (term.RangeHigh - term.RangeLow);
    }
    const double y = model->sv_target ? model->sv_target[k] : 0;
    text += target->IsCategorical ? CategoryField(target, static_cast<int>(y)) : NumberText(y);
    for (size_t c = 0; c < firsts.size(); c++)
    {
      const VarClass* v = terms[firsts[c]].Variable;
      text += ",";
      text += terms[firsts[c]].CategoryCode >= 0 ? CategoryField(v, static_cast<int>(row[c]))
                                                 : NumberText(row[c]);
    }
    text += "\n";
  }

  // Written whole: a failed write leaves an earlier file as it was.
  WholeFileOutput output;
  if (!output.Open(path))
  {
    snprintf(message, size, "Unable to create output file");
    return -1;
  }
  bool written = fwrite(text.data(), 1, text.size(), output.Stream()) == text.size();
  if (!written)
    output.Abandon();
  else
    written = output.Commit();
  if (!written)
  {
    snprintf(message, size, "Unable to write %s", path);
    return -1;
  }
  snprintf(message, size, "%d vectors have been written to %s", model->l, path);
  return model->l;
}
