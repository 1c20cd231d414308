// The project-file list of a K-Means model: its options and counts, the
// sigmas, each category's centres and centre weights, and the terms by
// column and category. The training data are not kept.
#include "models/stat/cluster/KMeansRecords.h"

#include <cstdlib>
#include <new>

#include "models/stat/cluster/KMeansModel.h"
#include "project/ProjectClass.h"
#include "projectfile/Tio.h"
#include "projectfile/TioItemList.h"
#include "projectfile/TioMatrix.h"
#include "projectfile/VariableRecords.h"

namespace
{

// ReadKMeansItems and AddKMeansItems both add an index to these bases, so category 2 has its
// centres at 1002 and its weights at 2002. Changing a base makes the items of existing project
// files unfindable.
const int CentreBase = 1000;  // centres of category k at 1000 + k
const int WeightBase = 2000;  // centre weights of category k at 2000 + k
const int TermBase = 3000;    // term i at 3000 + i
// Counts beyond these cannot come from a model the system built.
const int MaxTerms = 1000000;
const int MaxClusters = 100000000;

} // namespace

// Everything is read into a new model that replaces project->KMeans only at the very end, so a
// damaged or incomplete item leaves the project's present model as it was. Each early exit after
// the allocation must delete the new model.
bool ReadKMeansItems(ProjectClass* project, const TioListView* body, FILE*, int*)
{
  TioListView list;
  if (!FindTioList(*body, KMeansModelItemTag, &list))
    return true;
  bool standardize = false, gaussian = false, weights = false;
  int32_t mode = 0, predictors = 0, categories = 0, terms = 0, clusters = 0, sigmas = 0;
  ReadTioBool(list, 10, &standardize);
  ReadTioBool(list, 11, &gaussian);
  ReadTioBool(list, 12, &weights);
  ReadTioInt(list, 13, &mode);
  ReadTioInt(list, 14, &predictors);
  ReadTioInt(list, 15, &categories);
  ReadTioInt(list, 16, &terms);
  ReadTioInt(list, 17, &clusters);
  ReadTioInt(list, 18, &sigmas);
  // The results of the reads above are not tested; this check rejects a term or category count
  // still at 0. It has to come before the allocations, which take their sizes from these counts.
  // The sigma limit, 1000000 * 1000, still fits in an int.
  if (terms < 1 || terms > MaxTerms || categories < 1 || categories > MaxCategoryCount ||
      clusters < 0 || clusters > MaxClusters || sigmas < 0 || sigmas > MaxTerms * 1000)
    return false;

  KMeansModel* model = new (std::nothrow) KMeansModel;
  if (!model)
    return false;
  model->Owner = project;
  model->Standardize = standardize;
  model->Gaussian = gaussian;
  model->OptimizeCenterWeights = weights;
  model->SigmaMode = mode;
  model->PredictorCount = predictors;
  model->CategoryCount = categories;
  model->TermCount = terms;
  model->ClustersPerCategory = clusters;
  model->Categories = new (std::nothrow) KMeansCategoryClusters[categories];
  // calloc leaves each term zeroed, so Variable is null until it is set, and the check after
  // BindModelInputs relies on that.
  model->Terms = static_cast<ModelInput*>(calloc(terms, sizeof(ModelInput)));
  if (!model->Categories || !model->Terms)
  {
    delete model;
    return false;
  }
  if (sigmas > 0)
  {
    model->SigmaCount = sigmas;
    model->Sigmas = new (std::nothrow) double[sigmas];
    size_t count = 0;
    // The blob must hold exactly the announced number of doubles: 3 sigmas need 24 bytes, and a
    // shorter or longer blob counts as damage.
    if (!model->Sigmas ||
        !ReadTioBlob(list, 19, model->Sigmas, sizeof(double) * sigmas, &count) ||
        count != sizeof(double) * sigmas)
    {
      delete model;
      return false;
    }
  }
  for (int k = 0; k < categories; k++)
  {
    KMeansCategoryClusters& cat = model->Categories[k];
    if (GetTioItemLength(list, CentreBase + k) >= 0 &&
        !ReadTioMatrix(list, CentreBase + k, &cat.Centres))
    {
      delete model;
      return false;
    }
    // A category without training rows has no centres.
    if (cat.Centres.Nrows() == 0)
      continue;
    // One row per cluster and one column per term is what lets later code read Centres(k, t + 1)
    // for each term without checking again.
    if (cat.Centres.Ncols() != terms || cat.Centres.Nrows() != clusters)
    {
      delete model;
      return false;
    }
    // The trailing parentheses zero the weights, so a category with centres but no weight item
    // keeps weights of 0.
    cat.CentreWeights = new (std::nothrow) double[clusters]();
    if (!cat.CentreWeights)
    {
      delete model;
      return false;
    }
    size_t count = 0;
    if (GetTioItemLength(list, WeightBase + k) >= 0 &&
        (!ReadTioBlob(list, WeightBase + k, cat.CentreWeights, sizeof(double) * clusters, &count) ||
         count != sizeof(double) * clusters))
    {
      delete model;
      return false;
    }
  }
  for (int i = 0; i < terms; i++)
  {
    TioListView term;
    if (!FindTioList(list, TermBase + i, &term))
    {
      // A model without all its terms cannot predict: it is left out.
      delete model;
      return true;
    }
    int32_t column = -1, category = -1;
    ReadTioInt(term, 10, &column);
    ReadTioInt(term, 11, &category);
    model->Terms[i].Column = column;
    model->Terms[i].CategoryCode = category;
  }
  // Binding needs the columns filled in above, and the check below needs the variables it finds.
  project->BindModelInputs(model->Terms, terms);
  for (int i = 0; i < terms; i++)
  {
    ModelInput& term = model->Terms[i];
    // A column that names no variable, or a category outside the
    // variable's, is damage.
    if (!term.Variable || term.CategoryCode >= term.Variable->CategoryCount)
    {
      delete model;
      return false;
    }
  }
  // Each variable's indicator count: its run of consecutive terms.
  for (int i = 0; i < terms;)
  {
    // Terms with columns 4, 7, 7, 7 and codes -1, 0, 1, 2 get the counts 1, 3, 3, 3. The counts
    // are derived here; item 13 of a term, which AddKMeansItems writes, is not read.
    int j = i + 1;
    if (model->Terms[i].CategoryCode >= 0)
      while (j < terms && model->Terms[j].Column == model->Terms[i].Column &&
             model->Terms[j].CategoryCode >= 0)
        j++;
    for (int k = i; k < j; k++)
      model->Terms[k].CategoryCount = j - i;
    i = j;
  }
  // The old model is deleted only now, when nothing can fail any more.
  delete project->KMeans;
  project->KMeans = model;
  return true;
}

bool AddKMeansItems(ProjectClass* project, TioItemList* items)
{
  KMeansModel* model = project->KMeans;
  if (!model)
    return true;
  TioItemList list;
  // The && chain stops at the first failed add, and ok then keeps the later loops from running.
  // The sigma count is written as 0 when there is no array, so the reader does not look for blob
  // 19.
  bool ok = list.AddFlag(10, model->Standardize) && list.AddFlag(11, model->Gaussian) &&
            list.AddFlag(12, model->OptimizeCenterWeights) && list.AddInt(13, model->SigmaMode) &&
            list.AddInt(14, model->PredictorCount) && list.AddInt(15, model->CategoryCount) &&
            list.AddInt(16, model->TermCount) && list.AddInt(17, model->ClustersPerCategory) &&
            list.AddInt(18, model->Sigmas ? model->SigmaCount : 0);
  if (ok && model->Sigmas && model->SigmaCount > 0)
    ok = list.AddBlob(19, model->Sigmas, sizeof(double) * model->SigmaCount, true);
  for (int k = 0; ok && k < model->CategoryCount; k++)
  {
    const KMeansCategoryClusters& cat = model->Categories[k];
    // The matrix is added even for a category without centres; the reader skips one with no rows.
    ok = list.AddMatrix(CentreBase + k, cat.Centres, true);
    if (ok && cat.CentreWeights && cat.Centres.Nrows() > 0)
      ok = list.AddBlob(WeightBase + k, cat.CentreWeights, sizeof(double) * cat.Centres.Nrows(),
                        true);
  }
  for (int i = 0; ok && i < model->TermCount; i++)
  {
    TioItemList term;
    ok = term.AddInt(10, model->Terms[i].Column) && term.AddInt(11, model->Terms[i].CategoryCode) &&
         term.AddInt(13, model->Terms[i].CategoryCount) &&
         AddSerialisedList(&list, TermBase + i, &term);
  }
  return ok && AddSerialisedList(items, KMeansModelItemTag, &list);
}
