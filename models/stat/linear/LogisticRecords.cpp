// The project-file lists of the logistic regression model (terms with
// their coefficients and statistics) and of the discriminant analysis
// model (codes, counts, terms, priors, group means, coefficients and the
// strengths of the functions).
#include "models/stat/linear/LogisticRecords.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "models/stat/linear/LdaModel.h"
#include "models/stat/linear/LogisticModel.h"
#include "project/ProjectClass.h"
#include "projectfile/Tio.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Terms share their list with the model's own items, whose tags run from 10 to 18, so the base
// keeps the two ranges apart.
const int TermBase = 100;  // term i at 100 + i
// Counts beyond these cannot come from a model the system built.
const int MaxTerms = 1000000;

// Reads the column and category of every term and binds them; false when
// a term is absent (absent) or names no variable or category (damaged).
bool ReadTerms(ProjectClass* project, TioListView list, ModelInput* terms, int count,
               bool* absent)
{
  *absent = false;
  for (int i = 0; i < count; i++)
  {
    TioListView term;
    if (!FindTioList(list, TermBase + i, &term))
    {
      *absent = true;
      return false;
    }
    int32_t column = -1, category = -1;
    ReadTioInt(term, 10, &column);
    ReadTioInt(term, 11, &category);
    terms[i].Column = column;
    // The constant has no category, so it is forced to -1 and can't be taken for an indicator term
    // below.
    terms[i].CategoryCode = column < 0 ? -1 : category;
  }
  // Binding has to come before the check that follows, which reads the Variable of each term with
  // a column.
  project->BindModelInputs(terms, count);
  for (int i = 0; i < count; i++)
    if (terms[i].Column >= 0 &&
        (!terms[i].Variable || terms[i].CategoryCode >= terms[i].Variable->CategoryCount))
      return false;
  // Each variable's indicator count: its consecutive indicator terms.
  for (int i = 0; i < count;)
  {
    // The counts are worked out again from the order of the terms; the stored item 13 is not read.
    // Categories 0, 1, 2 of column 3 followed by a continuous column give counts 3, 3, 3 and 1.
    int j = i + 1;
    if (terms[i].CategoryCode >= 0)
      while (j < count && terms[j].Column == terms[i].Column && terms[j].CategoryCode >= 0)
        j++;
    for (int k = i; k < j; k++)
      terms[k].CategoryCount = j - i;
    i = j;
  }
  return true;
}

// Stores one term as a nested list. The discriminant model passes null stats, so just the column
// and category are written, its coefficients being kept as a matrix.
bool AddTerm(TioItemList* list, int i, const ModelInput& term, const LogisticTermStats* stats)
{
  TioItemList item;
  bool ok = item.AddInt(10, term.Column) && item.AddInt(11, term.CategoryCode);
  // The upper profile bound has tag 16 and the lower one 17, the reverse of their order here;
  // ReadLogisticItems must use the same pairing.
  if (ok && stats)
    ok = item.AddInt(13, term.CategoryCount) && item.AddDouble(12, stats->Coefficient) &&
         item.AddDouble(14, stats->StdError) && item.AddDouble(15, stats->LikelihoodRatio) &&
         item.AddDouble(17, stats->ProfileLower) && item.AddDouble(16, stats->ProfileUpper);
  return ok && AddSerialisedList(list, TermBase + i, &item);
}

// Reads `count` doubles stored as one blob into out; false when the blob
// is absent or of another length.
bool ReadDoubles(TioListView list, int tag, double* out, int count)
{
  size_t length = 0;
  // AddDoubles writes no item for an empty array, so none is looked for here.
  if (count == 0)
    return true;
  // The exact length is required, so a blob written for other dimensions is refused rather than
  // leaving part of the array unfilled.
  return ReadTioBlob(list, tag, out, sizeof(double) * count, &length) &&
         length == sizeof(double) * count;
}

bool AddDoubles(TioItemList* list, int tag, const double* values, int count)
{
  return count == 0 || list->AddBlob(tag, values, sizeof(double) * count, true);
}

} // namespace

// A record without this item is valid and leaves the project's model alone. The new model is built
// separately and handed to the project at the end, so a failed read keeps the existing one.
bool ReadLogisticItems(ProjectClass* project, const TioListView* body, FILE*, int*)
{
  TioListView list;
  if (!FindTioList(*body, LogisticModelItemTag, &list))
    return true;
  int32_t count = 0;
  ReadTioInt(list, 10, &count);
  // The count is checked before it sizes the allocation.
  if (count < 1 || count > MaxTerms)
    return false;
  LogisticModel* model = new (std::nothrow) LogisticModel;
  if (!model || !model->AllocateTerms(count))
  {
    delete model;
    return false;
  }
  bool absent = false;
  if (!ReadTerms(project, list, model->Terms, count, &absent))
  {
    delete model;
    // A model without all its terms cannot predict: it is left out.
    return absent;
  }
  for (int i = 0; i < count; i++)
  {
    TioListView term;
    // The result needs no check, because ReadTerms has already found this same list for every
    // index.
    FindTioList(list, TermBase + i, &term);
    LogisticTermStats& s = model->Stats[i];
    ReadTioDouble(term, 12, &s.Coefficient);
    ReadTioDouble(term, 14, &s.StdError);
    ReadTioDouble(term, 15, &s.LikelihoodRatio);
    ReadTioDouble(term, 17, &s.ProfileLower);
    ReadTioDouble(term, 16, &s.ProfileUpper);
  }
  // The project owns its model, so the old one is freed before the pointer is replaced.
  delete project->Logistic;
  project->Logistic = model;
  return true;
}

// Having no model counts as success and writes nothing, which the reader accepts as an absent
// item. The first item that can't be added ends the loop and makes the result false.
bool AddLogisticItems(ProjectClass* project, TioItemList* items)
{
  LogisticModel* model = project->Logistic;
  if (!model || !model->Terms)
    return true;
  TioItemList list;
  bool ok = list.AddInt(10, model->TermCount);
  for (int i = 0; ok && i < model->TermCount; i++)
    ok = AddTerm(&list, i, model->Terms[i], &model->Stats[i]);
  return ok && AddSerialisedList(items, LogisticModelItemTag, &list);
}

bool ReadLdaItems(ProjectClass* project, const TioListView* body, FILE*, int*)
{
  TioListView list;
  if (!FindTioList(*body, LdaModelItemTag, &list))
    return true;
  int32_t variant = 1, second = 1, g = 0, f = 0, t = 0;
  ReadTioInt(list, 10, &variant);
  ReadTioInt(list, 11, &second);
  ReadTioInt(list, 12, &g);
  ReadTioInt(list, 13, &f);
  ReadTioInt(list, 14, &t);
  // The number of functions can exceed neither the terms nor the groups less one: with 3 groups
  // and 5 terms, 1 or 2 functions are accepted and 3 are refused.
  if (g < 2 || g > 65536 || t < 1 || t > MaxTerms || f < 1 || f > t || f >= g)
    return false;
  LdaModel* model = new (std::nothrow) LdaModel;
  if (!model)
    return false;
  model->Terms = static_cast<ModelInput*>(calloc(t, sizeof(ModelInput)));
  bool absent = false;
  bool ok = model->Terms && ReadTerms(project, list, model->Terms, t, &absent);
  if (!ok)
  {
    // An absent term drops the model but lets the project go on loading; a damaged term or a
    // failed allocation returns false.
    delete model;
    return absent;
  }
  // Sizing the matrices can throw when memory runs out; the catch turns that into an ordinary
  // failure, so the half-built model is still deleted.
  try
  {
    model->Variant = variant;
    model->SecondCode = second;
    model->GroupCount = g;
    model->FunctionCount = f;
    model->TermCount = t;
    // Each matrix must have its size before its Store() is filled, since the doubles are read
    // straight into that memory. The sizes must match the products AddLdaItems writes, such as g *
    // t for the group means.
    model->Priors.ReSize(g);
    model->GroupMeans.ReSize(g, t);
    model->Coefficients.ReSize(t, f);
    model->Singular.ReSize(f);
    ok = ReadDoubles(list, 15, model->Priors.Store(), g) &&
         ReadDoubles(list, 16, model->GroupMeans.Store(), g * t) &&
         ReadDoubles(list, 17, model->Coefficients.Store(), t * f) &&
         ReadDoubles(list, 18, model->Singular.Store(), f);
  }
  catch (...)
  {
    ok = false;
  }
  if (!ok)
  {
    delete model;
    return false;
  }
  // Scoring is prepared after all the arrays are read and before the project can see the model.
  PrepareLdaScoring(model);
  delete project->Lda;
  project->Lda = model;
  return true;
}

bool AddLdaItems(ProjectClass* project, TioItemList* items)
{
  LdaModel* model = project->Lda;
  if (!model || !model->Terms)
    return true;
  const int g = model->GroupCount, f = model->FunctionCount, t = model->TermCount;
  TioItemList list;
  // The dimensions go in as items of their own because the reader needs them to size the matrices
  // and to check the blob lengths.
  bool ok = list.AddInt(10, model->Variant) && list.AddInt(11, model->SecondCode) &&
            list.AddInt(12, g) && list.AddInt(13, f) && list.AddInt(14, t);
  for (int i = 0; ok && i < t; i++)
    ok = AddTerm(&list, i, model->Terms[i], nullptr);
  ok = ok && AddDoubles(&list, 15, model->Priors.Store(), g) &&
       AddDoubles(&list, 16, model->GroupMeans.Store(), g * t) &&
       AddDoubles(&list, 17, model->Coefficients.Store(), t * f) &&
       AddDoubles(&list, 18, model->Singular.Store(), f);
  return ok && AddSerialisedList(items, LdaModelItemTag, &list);
}
