// The project-file list of a linear regression model: counts, the target
// default value, one list per equation with a pair per term, and the
// terms by column and category.
#include "models/stat/linear/LinearRecords.h"

#include <new>

#include "models/stat/linear/LinearModel.h"
#include "project/ProjectClass.h"
#include "projectfile/Tio.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Equation and term lists sit side by side in the model's list, so equation indices must stay
// below 2000 for their tags not to run into the terms'.
const int EquationBase = 1000;  // equation q at 1000 + q
// Pairs are added to their own equation's list, which is why they can reuse the equation numbers.
const int PairBase = 1000;      // within an equation, term j at 1000 + j
const int TermBase = 3000;      // term i at 3000 + i
// Counts beyond these cannot come from a model the system built.
const int MaxTerms = 1000000;
const int MaxEquations = MaxCategoryCount;

// The first variable with the target role decides; without one the model counts as a plain
// regression.
bool TargetIsCategorical(ProjectClass* project)
{
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (v->Role == ROLE_TARGET)
      return v->IsCategorical;
  return false;
}

} // namespace

// The model is assembled aside and reaches project->Linear only after the last check, so a failed
// or dropped read leaves that pointer as it was. Each exit between allocation and that point has
// to delete the model.
bool ReadLinearItems(ProjectClass* project, const TioListView* body, FILE*, int*)
{
  TioListView list;
  if (!FindTioList(*body, LinearModelItemTag, &list))
    return true;
  // Zero starts make a count that the reads leave untouched fail the range check below.
  int32_t predictors = 0, terms = 0, equations = 0;
  double defaultTarget = 0;
  ReadTioInt(list, 10, &predictors);
  ReadTioInt(list, 11, &terms);
  ReadTioInt(list, 12, &equations);
  ReadTioDouble(list, 13, &defaultTarget);
  if (terms < 1 || terms > MaxTerms || equations < 1 || equations > MaxEquations)
    return false;

  LinearModel* model = new (std::nothrow) LinearModel;
  if (!model)
    return false;
  model->Owner = project;
  model->PredictorCount = predictors;
  model->TermCount = terms;
  model->DefaultTarget = defaultTarget;
  // The kind of model is not stored but taken from the target, so the variables must be loaded
  // before this item.
  model->Classification = TargetIsCategorical(project);
  model->Terms = static_cast<ModelInput*>(calloc(terms, sizeof(ModelInput)));
  if (!model->Terms || !model->AllocateEquations(equations))
  {
    delete model;
    return false;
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
    // A column of -1 marks the constant term, and a category of -1 a term that uses the variable's
    // value directly.
    int32_t column = -1, category = -1;
    ReadTioInt(term, 10, &column);
    ReadTioInt(term, 11, &category);
    model->Terms[i].Column = column;
    model->Terms[i].CategoryCode = category;
  }
  // The check below relies on the Variable pointers, which the stored column numbers alone do not
  // give.
  project->BindModelInputs(model->Terms, terms);
  for (int i = 0; i < terms; i++)
  {
    ModelInput& term = model->Terms[i];
    // A column that names no variable, or a category outside the
    // variable's, is damage.
    if (term.Column >= 0 && (!term.Variable || term.CategoryCode >= term.Variable->CategoryCount))
    {
      delete model;
      return false;
    }
    if (term.Column < 0)
      term.CategoryCode = -1;
  }
  // Each variable's indicator count.
  for (int i = 0; i < terms;)
  {
    // Terms i to j - 1 are one variable's run of indicators. With constant, age, colour 0, colour
    // 1 and colour 2, the colour terms each get 3 and the other two get 1.
    int j = i;
    while (j < terms && model->Terms[j].Column == model->Terms[i].Column &&
           model->Terms[j].CategoryCode >= 0 && model->Terms[i].CategoryCode >= 0)
      j++;
    // A term that is no indicator leaves j at i; without this step the outer loop would never
    // advance.
    if (j == i)
      j = i + 1;
    for (int k = i; k < j; k++)
      model->Terms[k].CategoryCount = j - i;
    i = j;
  }
  for (int q = 0; q < equations; q++)
  {
    TioListView equation;
    // Unlike an absent term, an absent equation or pair is tolerated and keeps the values it was
    // allocated with.
    if (!FindTioList(list, EquationBase + q, &equation))
      continue;
    int32_t rows = 0;
    ReadTioInt(equation, 10, &rows);
    model->Equations[q]->RowCount = rows;
    for (int j = 0; j < terms; j++)
    {
      TioListView pair;
      if (!FindTioList(equation, PairBase + j, &pair))
        continue;
      ReadTioDouble(pair, 10, &model->Equations[q]->Pairs[j].Coefficient);
      ReadTioDouble(pair, 11, &model->Equations[q]->Pairs[j].StdError);
    }
  }
  delete project->Linear;
  project->Linear = model;
  return true;
}

bool AddLinearItems(ProjectClass* project, TioItemList* items)
{
  LinearModel* model = project->Linear;
  if (!model)
    return true;
  TioItemList list;
  bool ok = list.AddInt(10, model->PredictorCount) && list.AddInt(11, model->TermCount) &&
            list.AddInt(12, model->EquationCount) && list.AddDouble(13, model->DefaultTarget);
  // The first failed add clears ok, which ends the loops and keeps the partial list out of the
  // main record.
  for (int q = 0; ok && q < model->EquationCount; q++)
  {
    TioItemList equation;
    ok = equation.AddInt(10, model->Equations[q]->RowCount);
    for (int j = 0; ok && j < model->TermCount; j++)
    {
      TioItemList pair;
      ok = pair.AddDouble(10, model->Equations[q]->Pairs[j].Coefficient) &&
           pair.AddDouble(11, model->Equations[q]->Pairs[j].StdError) &&
           AddSerialisedList(&equation, PairBase + j, &pair);
    }
    ok = ok && AddSerialisedList(&list, EquationBase + q, &equation);
  }
  for (int i = 0; ok && i < model->TermCount; i++)
  {
    TioItemList term;
    // CategoryCount is not written, because the reader works it out again from runs of equal
    // columns; the term order must therefore be kept.
    ok = term.AddInt(10, model->Terms[i].Column) && term.AddInt(11, model->Terms[i].CategoryCode) &&
         AddSerialisedList(&list, TermBase + i, &term);
  }
  return ok && AddSerialisedList(items, LinearModelItemTag, &list);
}
