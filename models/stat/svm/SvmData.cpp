// The SVM problem from the project's data: input terms, scaling ranges,
// scaled and indicator-coded sparse rows, the parameter of the settings,
// and the training of the final model.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/BitSet.h"
#include "foundation/DataCache.h"
#include "platform/MessagePump.h"
#include "models/stat/svm/SvmProject.h"
#include "models/common/SurrogateVariables.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/StatusClass.h"

namespace
{

// A categorical variable needs at least two categories. A continuous one also needs a range wider
// than zero, because the scaling divides by it. A column with no data keeps both range ends at the
// missing code after ComputeSvmScalingRanges, so it fails the same test.
bool IsSvmPredictor(const VarClass* v)
{
  return v->IsPredictor() && v->CategoryCount > 1 &&
         (v->IsCategorical || v->RangeLow != v->RangeHigh);
}

// Locks the data cache while more than one thread may read it.
class CacheLock
{
public:
  CacheLock(ProjectClass* project, const char* owner)
      : cache(project->Cache && project->ThreadCount > 1 ? project->Cache : nullptr)
  {
    if (cache)
      cache->Lock(owner);
  }
  ~CacheLock()
  {
    if (cache)
      cache->Unlock();
  }

private:
  // Null when the project has no cache or runs a single thread; the constructor and destructor
  // then do nothing.
  DataCache* cache;
};

} // namespace

// Finds the lowest and highest value of each variable over the rows in the set, ignoring missing
// values. It must run before SetupSvmData, which chooses its predictors by these ranges and copies
// them into the terms. Values 3, missing, 8 and 5 give the range 3 to 8.
void ComputeSvmScalingRanges(ProjectClass* project, BitSet* rows)
{
  const double missing = project->MissingValueCode;
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->RangeLow = v->RangeHigh = missing;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    for (VarClass* v = project->Variables; v; v = v->Next)
    {
      const double x = project->GetDataValue(r, v->Column);
      if (x == missing)
        continue;
      // The missing code doubles as the mark for "no value seen yet", so the first real value sets
      // both ends.
      if (v->RangeLow == missing || x < v->RangeLow)
        v->RangeLow = x;
      if (v->RangeHigh == missing || x > v->RangeHigh)
        v->RangeHigh = x;
    }
  project->RangesComputed = 1;
}

// Accepts a null array and null rows, so a partly filled array can be released, provided its
// unused entries are null.
void FreeSvmRows(svm_node** x, int count)
{
  if (!x)
    return;
  for (int i = 0; i < count; i++)
    free(x[i]);
  free(x);
}

// Turns one row of raw values into a sparse node list using the terms of the model. The caller
// must provide room for termCount + 1 nodes. It returns false when a missing value has no
// replacement or a category matches no term, and the node list is then unfinished and must not be
// used.
bool BuildSvmNodeRow(ProjectClass* project, const ModelInput* terms, int termCount,
                     const double* values, svm_node* nodes)
{
  const double missing = project->MissingValueCode;
  int n = 0;
  int t = 0;
  while (t < termCount)
  {
    const ModelInput& term = terms[t];
    VarClass* v = term.Variable;
    double x = values[term.Column];
    if (x == missing)
    {
      // Mode 1 takes the variable's default value and mode 2 a surrogate computed from the same
      // row. Each needs its preparation to have been done; otherwise the row is rejected.
      if (project->SvmMissingValues == 1 && project->MediansComputed)
        x = v->DefaultValue;
      else if (project->SvmMissingValues == 2 && project->SurrogatesComputed)
        x = ComputeSurrogateValueFromRow(v, values);
      else
        return false;
      // A replacement can itself be missing, and scaling the missing code would yield a
      // meaningless number.
      if (x == missing)
        return false;
    }
    // A negative category code marks a continuous term. With a range of 10 to 20, the value 15
    // becomes 0.5 and 10 becomes 0, which is left out of the sparse list. Nothing is clamped, so
    // 25 becomes 1.5.
    if (term.CategoryCode < 0)
    {
      const double range = term.RangeHigh - term.RangeLow;
      const double scaled = range != 0 ? (x - term.RangeLow) / range : 0;
      if (scaled != 0)
        nodes[n++] = {t, scaled};
      t++;
      continue;
    }
    // One indicator for the row's category among the variable's terms.
    const int count = term.CategoryCount > 0 ? term.CategoryCount : 1;
    bool matched = false;
    // If a three-category variable starts at term 3, the value 1 matches the term at offset 1 and
    // yields the node {4, 1.0}. The other two indicators are zero and stay implicit.
    for (int k = 0; k < count && t + k < termCount; k++)
      if (terms[t + k].CategoryCode == static_cast<int>(x))
      {
        nodes[n++] = {t + k, 1.0};
        matched = true;
      }
    if (!matched)
      return false;
    // Skips all indicator terms of this variable, so the next pass starts at the first term of the
    // next variable.
    t += count;
  }
  nodes[n] = {-1, 0};
  return true;
}

// Selects the usable rows, then builds the terms, the sparse rows and, if yOut is given, the
// targets. On success the caller owns the returned terms, the rows (see FreeSvmRows) and the
// target array. On an allocation failure it returns null with the outputs still empty, though rows
// may already have lost bits.
ModelInput* SetupSvmData(ProjectClass* project, BitSet* rows, svm_node*** xOut,
                         int* variableCount, int* termCountOut, int* rowCountOut, double** yOut,
                         bool reportExclusions)
{
  svm_status_info(project, "Preparing data for the analysis");
  *xOut = nullptr;
  *variableCount = *termCountOut = *rowCountOut = 0;
  if (yOut)
    *yOut = nullptr;
  const double missing = project->MissingValueCode;

  // The terms: one per continuous predictor, one per category of a categorical one.
  int predictors = 0, termCount = 0;
  // One continuous predictor and one with three categories count as two predictors and four terms.
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (IsSvmPredictor(v))
    {
      predictors++;
      termCount += v->IsCategorical ? v->CategoryCount : 1;
    }
  ModelInput* terms =
      static_cast<ModelInput*>(calloc(termCount > 0 ? termCount : 1, sizeof(ModelInput)));
  VarClass** list = static_cast<VarClass**>(malloc(sizeof(VarClass*) * (predictors > 0 ? predictors : 1)));
  if (!terms || !list)
  {
    free(terms);
    free(list);
    return nullptr;
  }
  int t = 0, pIndex = 0;
  // This pass must use the same filter and order as the counting pass, since both arrays were
  // sized from it. The position in terms also becomes the node index in the rows.
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (!IsSvmPredictor(v))
      continue;
    list[pIndex++] = v;
    const int k = v->IsCategorical ? v->CategoryCount : 1;
    for (int c = 0; c < k; c++, t++)
    {
      terms[t].Column = v->Column;
      terms[t].Variable = v;
      // Category codes count up from 0; -1 is what BuildSvmNodeRow tests to recognise a continuous
      // term.
      terms[t].CategoryCode = v->IsCategorical ? c : -1;
      terms[t].CategoryCount = k;
      terms[t].RangeLow = v->IsCategorical ? 0 : v->RangeLow;
      terms[t].RangeHigh = v->IsCategorical ? 1 : v->RangeHigh;
    }
  }

  // The usable rows.
  int missingTarget = 0, missingWeight = 0, missingPredictors = 0;
  const int setCount = rows->CountSetBits(0, -1);
  // Sized from the set bits before filtering, which can only lower the number of rows.
  int* used = static_cast<int*>(malloc(sizeof(int) * (setCount > 0 ? setCount : 1)));
  if (!used)
  {
    free(terms);
    free(list);
    return nullptr;
  }
  int rowCount = 0;
  {
    CacheLock lock(project, "SetupSVMdata1");
    // Clearing the current bit inside the loop does not disturb the walk, because the search
    // continues from r.
    for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    {
      if (project->GetTargetValue(r) == missing)
      {
        rows->ClearRange(r, r);
        missingTarget++;
        continue;
      }
      const double w = project->RowWeight(r);
      // A missing weight always excludes the row; a zero or negative weight is accepted in time
      // series mode.
      if (w == missing || (w <= 0 && !project->TimeSeriesMode))
      {
        rows->ClearRange(r, r);
        missingWeight++;
        continue;
      }
      int absent = 0;
      for (int i = 0; i < predictors; i++)
        if (project->GetDataValue(r, list[i]->Column) == missing)
          absent++;
      // Without the check for zero predictors, 0 == 0 would exclude each row when there are none.
      if (predictors > 0 && absent == predictors)
      {
        rows->ClearRange(r, r);
        missingPredictors++;
        continue;
      }
      // Mode 0 accepts no gaps at all. Unlike the cases above, the bit in rows stays set here, so
      // the row count returned can be smaller than the number of bits left.
      if (absent > 0 && project->SvmMissingValues == 0)
      {
        missingPredictors++;
        continue;
      }
      used[rowCount++] = r;
      if (rowCount % 10 == 0)
        PumpUiMessages();
    }
  }

  // Zeroed so that FreeSvmRows can release the array even if a later row allocation fails.
  svm_node** x = static_cast<svm_node**>(calloc(rowCount > 0 ? rowCount : 1, sizeof(svm_node*)));
  double* y = yOut ? static_cast<double*>(malloc(sizeof(double) * (rowCount > 0 ? rowCount : 1))) : nullptr;
  // Large enough for a node per term plus the terminator; each row is built here and then copied
  // at its exact size.
  svm_node* scratch = static_cast<svm_node*>(malloc(sizeof(svm_node) * (termCount + 1)));
  bool ok = x && (!yOut || y) && scratch;
  if (ok && y)
  {
    CacheLock lock(project, "SetupSVMdata3");
    for (int i = 0; i < rowCount; i++)
      y[i] = project->GetTargetValue(used[i]);
  }
  for (int i = 0; ok && i < rowCount; i++)
  {
    const int r = used[i];
    int n = 0;
    {
      // Held for one row at a time and released before the allocation and the message pump below.
      CacheLock lock(project, "SetupSVMdata2");
      // Term index of the current predictor's first term. It must advance exactly as t did when
      // the terms were filled, or training and prediction would number the inputs differently.
      int g = 0;
      for (int p = 0; p < predictors; p++)
      {
        VarClass* v = list[p];
        double value = project->GetDataValue(r, v->Column);
        // Under mode 0 no gap reaches this point, since such rows were skipped above, so the
        // default value serves the modes other than 2.
        if (value == missing)
          value = project->SvmMissingValues == 2 ? project->GetSurrogateValue(r, v, true)
                                                 : v->DefaultValue;
        if (v->IsCategorical)
        {
          for (int c = 0; c < v->CategoryCount; c++)
            if (c == static_cast<int>(value))
              scratch[n++] = {g + c, 1.0};
          g += v->CategoryCount;
        }
        else
        {
          const double range = v->RangeHigh - v->RangeLow;
          const double scaled = range != 0 ? (value - v->RangeLow) / range : 0;
          if (scaled != 0)
            scratch[n++] = {g, scaled};
          g++;
        }
      }
    }
    // Index -1 ends the row; BuildSvmNodeRow writes the same terminator and CompactSupportVectors
    // relies on it.
    scratch[n++] = {-1, 0};
    x[i] = static_cast<svm_node*>(malloc(sizeof(svm_node) * n));
    if (!x[i])
    {
      ok = false;
      break;
    }
    memcpy(x[i], scratch, sizeof(svm_node) * n);
    if (i % 10 == 0)
    {
      svm_status_info(project, "Preparing data for the analysis (%.0lf%%)",
                               100.0 * i / (rowCount > 0 ? rowCount : 1));
      PumpUiMessages();
    }
  }
  free(scratch);
  free(used);
  free(list);
  if (!ok)
  {
    FreeSvmRows(x, rowCount);
    free(y);
    free(terms);
    return nullptr;
  }
  if (reportExclusions)
  {
    if (missingTarget)
      ReportPrintf(project, "Number of rows excluded because of missing target value = %d\n", missingTarget);
    if (missingWeight)
      ReportPrintf(project, "Number of rows excluded because of missing weight value = %d\n", missingWeight);
    if (missingPredictors)
      ReportPrintf(project, "Number of rows excluded because of missing predictor values = %d\n",
                   missingPredictors);
  }
  svm_status_info(project, "%s", "");
  *xOut = x;
  *variableCount = predictors;
  *termCountOut = termCount;
  *rowCountOut = rowCount;
  if (yOut)
    *yOut = y;
  return terms;
}

void FreeSvmParameter(svm_parameter* param)
{
  if (!param)
    return;
  svm_free_parameter_weights(param);
  free(param);
}

// Takes the five tunable values from the project settings; MakeSvmParameterAt lets a caller supply
// others.
svm_parameter* MakeSvmParameter(ProjectClass* project, const svm_dataset* prob,
                                bool probabilityWanted, int seed, bool stopOnError)
{
  const SvmParameterValues values = {project->SvmC, project->SvmGamma, project->SvmNu, project->SvmP,
                                     project->SvmCoef0};
  return MakeSvmParameterAt(project, prob, probabilityWanted, seed, stopOnError, values);
}

// Builds a parameter that the caller releases with FreeSvmParameter. It is validated against prob,
// or returned unchecked when prob is null. A rejected parameter is reported and gives null, except
// with stopOnError, where the analysis is stopped and the parameter is still returned if that call
// comes back.
svm_parameter* MakeSvmParameterAt(ProjectClass* project, const svm_dataset* prob,
                                  bool probabilityWanted, int seed, bool stopOnError,
                                  const SvmParameterValues& values)
{
  svm_parameter* param = static_cast<svm_parameter*>(calloc(1, sizeof(svm_parameter)));
  if (!param)
    return nullptr;
  const int categories = project->TargetCategoryCount;
  if (project->TargetIsCategorical && project->GetCurrentPriorMethod() != 2 && categories > 0 &&
      project->Priors && project->CategoryWeightTotals)
  {
    double total = 0;
    for (int i = 0; i < categories; i++)
      total += project->CategoryWeightTotals[i];
    param->weight_labels = static_cast<int*>(malloc(sizeof(int) * categories));
    param->weights = static_cast<double*>(malloc(sizeof(double) * categories));
    if (!param->weight_labels || !param->weights)
    {
      FreeSvmParameter(param);
      return nullptr;
    }
    param->weight_count = categories;
    for (int i = 0; i < categories; i++)
    {
      param->weight_labels[i] = i;
      const double w = project->CategoryWeightTotals[i];
      // Makes each category's total influence follow its prior. Totals of 80 and 20 with equal
      // priors give weights 0.625 and 2.5, so both categories count as 50. An empty category gets
      // 1.0 to avoid dividing by zero.
      param->weights[i] = w > 0 ? project->Priors[i] * total / w : 1.0;
    }
  }
  param->seed_counter = seed;
  param->project = project;
  param->degree = project->SvmDegree;
  param->coef0 = values.coef0;
  param->cache_size = project->SvmCacheSizeMb;
  param->eps = project->SvmStopTolerance;
  param->C = values.C;
  param->nu = values.nu;
  param->p = values.p;
  param->shrinking = project->SvmShrinking;
  param->gamma = values.gamma;
  // The default replaces the given gamma only when no search is active, because a search has to
  // keep the value it passes in. Four target categories give 0.25.
  if (project->SvmDefaultGamma && !project->SvmGridSearch && !project->SvmPatternSearch)
    param->gamma = project->TargetIsCategorical ? 1.0 / (categories > 0 ? categories : 1) : 0.5;
  // Probabilities apply to a categorical target alone, whatever the caller asks for.
  param->probability =
      project->TargetIsCategorical && (project->SvmProbabilityEstimates || probabilityWanted) ? 1 : 0;
  switch (project->SvmType)
  {
  case 2: param->svm_type = NU_SVC; break;
  case 3: param->svm_type = EPSILON_SVR; break;
  case 4: param->svm_type = NU_SVR; break;
  default: param->svm_type = C_SVC; break;
  }
  switch (project->SvmKernel)
  {
  case 1: param->kernel_type = LINEAR; break;
  case 2: param->kernel_type = POLY; break;
  case 4: param->kernel_type = SIGMOID; break;
  default: param->kernel_type = RBF; break;
  }
  if (!prob)
    return param;
  const char* error = nullptr;
  try
  {
    error = svm_validate_parameter(prob, param);
  }
  catch (const std::bad_alloc&)
  {
    // Running out of memory during validation is handled like a rejected parameter.
    error = "out of memory";
  }
  if (!error)
    return param;
  ReportPrintf(project, "\n------  SVM Parameter Error  ------\n");
  ReportPrintf(project, "Parameter error: %s\n", error);
  ReportPrintf(project, "  C = %lf\n", values.C);
  ReportPrintf(project, "  Gamma = %lf\n", values.gamma);
  ReportPrintf(project, "  Nu = %lf\n", values.nu);
  ReportPrintf(project, "  P = %lf\n", values.p);
  ReportPrintf(project, "  Coef0 = %lf\n", values.coef0);
  ReportPrintf(project, "  Degree = %lf\n", project->SvmDegree);
  ReportPrintf(project, "Unable to complete analysis.\n\n");
  if (stopOnError)
  {
    project->StopAnalysis(error);
    return param;
  }
  FreeSvmParameter(param);
  return nullptr;
}

// Copies the support vectors into one block owned by the model, which until then points into the
// training rows. After that the caller may free those rows. A null, empty or already compacted
// model counts as success; on false the model is unchanged.
bool CompactSupportVectors(svm_model* model)
{
  if (!model || model->owns_sv_rows || model->l <= 0)
    return true;
  size_t nodes = 0;
  for (int i = 0; i < model->l; i++)
  {
    const svm_node* p = model->SV[i];
    while (p->index != -1)
      p++, nodes++;
    // Counts the terminator too: vectors with 2 and 3 real nodes need 3 + 4 = 7 places.
    nodes++;
  }
  svm_node* block = static_cast<svm_node*>(malloc(sizeof(svm_node) * nodes));
  if (!block)
    return false;
  svm_node* out = block;
  for (int i = 0; i < model->l; i++)
  {
    const svm_node* p = model->SV[i];
    model->SV[i] = out;
    // Tests the node just copied, so the terminator is copied before the loop ends.
    do
      *out++ = *p;
    while ((p++)->index != -1);
  }
  model->owns_sv_rows = 1;
  return true;
}

// Returns null if the parameter is rejected or the user has stopped the run, and throws bad_alloc
// if the support vectors cannot be copied. The rows and targets remain the caller's.
svm_model* TrainSvmModel(ProjectClass* project, int rowCount, svm_node** x, double* y)
{
  svm_dataset prob = {rowCount, y, x};
  svm_parameter* param = MakeSvmParameter(project, &prob, false, 713, false);
  if (!param)
    return nullptr;
  svm_model* model = nullptr;
  if (!project->CheckStop())
  {
    model = svm_build_model(&prob, param);
    if (!CompactSupportVectors(model))
    {
      svm_release_model(model);
      FreeSvmParameter(param);
      throw std::bad_alloc();
    }
    if (param->probability && !svm_has_probability_info(model))
      ReportPrintf(project, "\nWarning: Probability values could not be computed.\n\n");
  }
  FreeSvmParameter(param);
  return model;
}

// The missing value code is the result for every failure: no model or terms, no memory, or a row
// that BuildSvmNodeRow rejects.
double PredictSvmValue(ProjectClass* project, const svm_model* model, const ModelInput* terms,
                       int termCount, const double* values, const SvmDenseVectors* dense)
{
  if (!model || !terms)
    return project->MissingValueCode;
  // Room for 300 terms and the terminator, which spares a heap allocation per prediction for
  // models up to that size.
  svm_node stackNodes[301];
  svm_node* nodes = termCount <= 300 ? stackNodes
                                     : static_cast<svm_node*>(malloc(sizeof(svm_node) * (termCount + 1)));
  if (!nodes)
    return project->MissingValueCode;
  double result = project->MissingValueCode;
  if (BuildSvmNodeRow(project, terms, termCount, values, nodes))
    result = svm_predict(model, nodes, nullptr, dense);
  if (nodes != stackNodes)
    free(nodes);
  return result;
}

// Returns the predicted category and, if probabilities is given, fills one entry per target
// category. When the row cannot be encoded, the result is the missing value code and probabilities
// is left untouched.
double PredictSvmCategory(ProjectClass* project, const svm_model* model, const ModelInput* terms,
                          int termCount, const double* values, double* probabilities,
                          const SvmDenseVectors* dense)
{
  if (!model || !terms)
    return project->MissingValueCode;
  const int n = svm_class_count(model);
  svm_node stackNodes[301];
  svm_node* nodes = termCount <= 300 ? stackNodes
                                     : static_cast<svm_node*>(malloc(sizeof(svm_node) * (termCount + 1)));
  double* estimates = static_cast<double*>(malloc(sizeof(double) * (n > 0 ? n : 1)));
  int* labels = static_cast<int*>(malloc(sizeof(int) * (n > 0 ? n : 1)));
  int* votes = static_cast<int*>(malloc(sizeof(int) * (n > 0 ? n : 1)));
  double result = project->MissingValueCode;
  // The allocations are tested first, because BuildSvmNodeRow writes to nodes without checking it.
  if (nodes && estimates && labels && votes &&
      BuildSvmNodeRow(project, terms, termCount, values, nodes))
  {
    svm_copy_labels(model, labels);
    const int categories = project->TargetCategoryCount;
    // Categories that the model has no class for keep a probability of 0.
    if (probabilities)
      for (int k = 0; k < categories; k++)
        probabilities[k] = 0;
    if (project->SvmProbabilityEstimates && project->TargetIsCategorical &&
        svm_has_probability_info(model))
    {
      result = svm_predict_probability(project, model, nodes, estimates, dense);
      if (n == 2 && project->UsesProbabilityThreshold())
      {
        // The probability of category 0 decides against the threshold.
        double p0 = labels[0] == 0 ? estimates[0] : estimates[1];
        // This replaces the model's own choice: with a threshold of 0.25, a p0 of 0.3 gives
        // category 0 although category 1 is more probable.
        result = p0 >= project->FirstCategoryThreshold ? 0 : 1;
      }
    }
    else
    {
      result = svm_predict(model, nodes, votes, dense);
      int total = 0;
      for (int k = 0; k < n; k++)
        total += votes[k];
      // Without probability information, the share of votes stands in: votes of 2, 1 and 0 become
      // about 0.67, 0.33 and 0.
      for (int k = 0; k < n; k++)
        estimates[k] = static_cast<double>(votes[k]) / (total > 0 ? total : 1);
    }
    // Estimates follow the model's class order, whereas the output is indexed by category, so
    // labels maps one to the other.
    if (probabilities)
      for (int k = 0; k < n; k++)
        if (labels[k] >= 0 && labels[k] < categories)
          probabilities[labels[k]] = estimates[k];
  }
  if (nodes != stackNodes)
    free(nodes);
  free(estimates);
  free(labels);
  free(votes);
  return result;
}
