// The bound principal-components transformation: its component variables,
// the binding of its inputs to this project's variables, the surrogates of
// missing inputs and the component values of the data rows.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "foundation/NumberFormat.h"
#include "foundation/WholeFileOutput.h"
#include "project/DataRecord.h"
#include "project/PcaModel.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/RunInputs.h"

namespace
{

// The estimate of the first usable surrogate of a list: c0 + c1*x + ... +
// cd*x^d, where x is the surrogate's value (or, for a categorical
// surrogate, 1 when it holds the entry's category, else 0). valueOf(entry)
// gives the surrogate's stored value. False when no entry is usable.
template <class ValueOf>
bool EstimateFromSurrogates(const SurrogateEntry* entry, double missing, ValueOf valueOf,
                            double* estimate)
{
  for (; entry; entry = entry->Next)
  {
    // This test has to precede valueOf, whose callers read the column through entry->Surrogate. An
    // entry whose name was not found in the project has a null pointer here and is passed over.
    if (!entry->Surrogate)
      continue;
    double value = valueOf(entry);
    // A surrogate that is itself missing in this row is of no use, so the next entry in list order
    // gets its turn.
    if (value == missing)
      continue;
    double x = entry->Surrogate->IsCategorical ? (value == entry->CategoryIndex ? 1.0 : 0.0)
                                               : value;
    // The degree is held to 0..7, so at most eight coefficients are read whatever the entry says.
    int degree = entry->Degree < 0 ? 0 : (entry->Degree > 7 ? 7 : entry->Degree);
    // The power grows by one factor of x per step. With coefficients 2, 3 and 0.5, degree 2 and x
    // = 4, the terms are 2, 12 and 8 and the estimate is 22.
    double sum = 0.0, power = 1.0;
    for (int d = 0; d <= degree; d++)
    {
      sum += entry->Coefficients[d] * power;
      power *= x;
    }
    *estimate = sum;
    return true;
  }
  return false;
}

// The value of one input column given the variable's stored value (or the
// missing code) and, for a missing value, the surrogate estimate when there
// is one.
double InputColumnValue(const CorrelationColumn& column, double value, double missing,
                        bool estimated, double estimate)
{
  // Only an indicator column turns a category into 1 or 0; a categorical
  // variable used whole enters with its category index, as in the analysis.
  bool indicator = column.Kind == CORRELATION_INDICATOR;
  if (value == missing)
  {
    if (estimated)
    {
      // The polynomial of a categorical input can give a fraction, so it is cut at one half: 0.62
      // becomes 1 and 0.31 becomes 0.
      if (column.Variable && column.Variable->IsCategorical)
        return estimate >= 0.5 ? 1.0 : 0.0;
      return estimate;
    }
    // For an indicator column DefaultValue holds a category index, not a value to use directly.
    // With default category 2, the indicator of category 2 gives 1 and that of category 1 gives 0.
    if (indicator)
      return column.DefaultValue == column.IndicatorCategory ? 1.0 : 0.0;
    return column.DefaultValue;
  }
  if (indicator)
    return value == column.IndicatorCategory ? 1.0 : 0.0;
  return value;
}

// Appends variable to the end of a chain.
void AppendToChain(VarClass** chain, VarClass* variable)
{
  // The link is cleared first because the variable becomes the last of the chain and may still
  // point into another list.
  variable->Next = nullptr;
  while (*chain)
    chain = &(*chain)->Next;
  *chain = variable;
}

// Binds every input of the transformation to a project variable and looks
// up a categorical input's indicated and default categories by their texts.
// A scoring run matches names without regard to case and reads no data; an
// analysis matches names exactly and first sets up a categorical variable
// whose categories are not indexed yet.
int BindPcaInputs(ProjectClass* project, PcaModel* model, bool forScoring)
{
  // Stops at the first input that cannot be bound and returns its error code; the columns before
  // it stay bound and marked, so a caller must not go on to compute components after a failure.
  for (int j = 0; j < model->InputCount; j++)
  {
    CorrelationColumn& column = model->Inputs[j];
    VarClass* variable = forScoring ? project->FindVariableByName(column.VariableName)
                                    : project->FindVariable(column.VariableName);
    column.Variable = variable;
    if (!variable)
    {
      ReportPrintf(project, "\n--> Error: Variable for PCA transform not found in current data: %s\n\n",
                   column.VariableName);
      return RESULT_PCA_VARIABLE_MISSING;
    }
    variable->IsPcaInput = true;
    if (!variable->IsCategorical)
    {
      // A continuous input keeps the numeric default stored with the model and can have no
      // indicated category.
      variable->PcaDefaultValue = column.DefaultValue;
      column.IndicatorCategory = -1;
      continue;
    }
    // The category lookups below need the variable's index, so it is set up before them. Scoring
    // skips this because it reads no data to build one from.
    if (!forScoring && !variable->ByIndex)
      project->SetupCategoricalVariable(variable);
    // The category is found by its text because its index in this project can differ from the one
    // in the project that built the model. The result replaces DefaultValue, which from here on is
    // an index.
    column.DefaultValue = variable->LookupCategoryValue(column.DefaultCategoryText);
    if (column.Kind != CORRELATION_INDICATOR)
    {
      column.IndicatorCategory = -1;
      continue;
    }
    column.IndicatorCategory = variable->LookupCategoryValue(column.CategoryText);
    // A negative result means that the text is unknown here. The indicator could then never be 1,
    // so the binding fails instead of computing components from a column of zeros.
    if (column.IndicatorCategory < 0)
    {
      ReportPrintf(project,
                   "\n--> Error: Category %s for PCA transform variable %s not found in current "
                   "data.\n\n",
                   column.CategoryText, variable->Name);
      return RESULT_PCA_CATEGORY_MISSING;
    }
  }
  return RESULT_SUCCESS;
}

} // namespace

// Makes a component variable that is not yet in any list; the caller owns it. Returns null when
// memory runs out.
VarClass* ProjectClass::CreatePcaComponentVariable(int component, int* columnCounter)
{
  VarClass* variable = new (std::nothrow) VarClass(this);
  if (!variable)
    return nullptr;
  variable->IsPcaComponent = true;
  variable->PcaComponentIndex = component;
  // Components count from 0 but their names from 1, so component 0 is PC1.
  // AddPcaComponentVariables matches old and new variables by this name.
  snprintf(variable->Name, sizeof(variable->Name), "PC%d", component + 1);
  // This column number is provisional: AddPcaComponentVariables numbers the whole list again once
  // the kept components are linked in.
  variable->Column = ++*columnCounter;
  variable->SeenInHeader = false;
  variable->IsCategorical = false;
  variable->ValuesScanned = true;
  return variable;
}

// Takes over the chain: each of its variables ends up either in the Variables list or deleted, so
// the caller must not use the pointer afterwards. A null chain means that the components already
// in the project are taken out and considered again.
void ProjectClass::AddPcaComponentVariables(VarClass* chain)
{
  if (!Variables)
  {
    while (chain)
    {
      VarClass* next = chain->Next;
      delete chain;
      chain = next;
    }
    return;
  }
  bool changed = false;
  if (!chain)
  {
    chain = DetachPcaVariables();
    changed = chain != nullptr;
  }
  int counter = 0;
  // Marks start cleared so that only components the model still has are kept. With PC1 to PC5 in
  // the chain and a model of three components, PC4 and PC5 stay unmarked and are deleted further
  // down.
  for (VarClass* variable = chain; variable; variable = variable->Next)
    variable->KeepMark = false;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    counter++;

  PcaModel* model = IsPcaTransformApplied() ? BoundPca : nullptr;
  if (model)
  {
    for (int k = 0; k < model->ComponentCount; k++)
    {
      VarClass* made = CreatePcaComponentVariable(k, &counter);
      if (!made)
        break;
      // The new variable serves first as a name to search for. If the chain already has that name,
      // the old object is kept with its settings, only its component index is renewed, and the new
      // one is deleted.
      VarClass* same = chain;
      while (same && strcmp(same->Name, made->Name) != 0)
        same = same->Next;
      if (same)
      {
        same->PcaComponentIndex = k;
        same->KeepMark = true;
        delete made;
      }
      else
      {
        made->KeepMark = true;
        AppendToChain(&chain, made);
        changed = true;
      }
    }
    // The old array is sized for the former component count and may point at variables about to be
    // deleted. The new one starts with nulls, so a component without a variable reads as null.
    free(model->ComponentVariables);
    model->ComponentVariables =
        static_cast<VarClass**>(calloc(model->ComponentCount + 1, sizeof(VarClass*)));

    // The kept components follow the last variable that is not a generated
    // time-series variable; the generated ones follow them.
    VarClass** insertAt = &Variables;
    // Every link is visited, so insertAt ends behind the last variable that is not generated, even
    // if generated ones come earlier. For A, B, G with G generated, the result is A, B, PC1, PC2,
    // G. With only generated variables it stays at the list head.
    for (VarClass** link = &Variables; *link; link = &(*link)->Next)
      if (!(*link)->IsGenerated)
        insertAt = &(*link)->Next;
    VarClass* after = *insertAt;
    while (chain)
    {
      VarClass* variable = chain;
      // The chain moves on before the variable is deleted or its Next is overwritten, either of
      // which would lose the rest.
      chain = chain->Next;
      if (!variable->KeepMark)
      {
        delete variable;
        continue;
      }
      variable->Next = after;
      *insertAt = variable;
      // Moving the insertion point behind the variable just linked keeps the components in chain
      // order; a fixed point would reverse them.
      insertAt = &variable->Next;
      int k = variable->PcaComponentIndex;
      if (model->ComponentVariables && k >= 0 && k < model->ComponentCount)
        model->ComponentVariables[k] = variable;
      ResolveSurrogateListVariables(variable->SavedSurrogates);
    }
    // Columns follow list order from 0, so generated variables behind the components get higher
    // numbers than before. The surrogate copies come after this because they take over the column
    // numbers.
    int column = 0;
    for (VarClass* variable = Variables; variable; variable = variable->Next)
      variable->Column = column++;
    ColumnCount = column;
    CopyPcaSurrogateLists(model);
  }
  else
  {
    while (chain)
    {
      VarClass* next = chain->Next;
      delete chain;
      chain = next;
    }
  }
  // The count is taken again here because the branch without a model does not set it, and the
  // variable array is rebuilt because variables were added or taken out.
  if (changed)
  {
    int column = 0;
    for (VarClass* variable = Variables; variable; variable = variable->Next)
      column++;
    ColumnCount = column;
    BuildVariableArray();
  }
}

// Marks the model's input variables and tells whether a newly marked categorical one still lacks
// its category index. A variable already marked is not examined again, so a second call returns
// false for it until ClearPcaInputMarks has run.
bool ProjectClass::MarkPcaInputVariables(PcaModel* model)
{
  bool needsCategories = false;
  auto mark = [&](VarClass* variable) {
    if (!variable || variable->IsPcaInput)
      return;
    variable->IsPcaInput = true;
    if (variable->IsCategorical && !variable->ByIndex)
      needsCategories = true;
  };
  for (int j = 0; j < model->InputCount; j++)
  {
    CorrelationColumn& column = model->Inputs[j];
    // A column that is already bound uses its variable directly; otherwise the name is searched
    // for, and a name not found is passed over without an error. BindPcaInputs is the step that
    // reports it.
    mark(column.Variable ? column.Variable : FindVariable(column.VariableName));
  }
  // The name of a list is that of the input it serves, not that of a surrogate; the surrogates
  // themselves are not marked here.
  for (PcaSurrogateList* list = model->SurrogateLists; list; list = list->Next)
    mark(FindVariable(list->VariableName));
  return needsCategories;
}

void ProjectClass::ClearPcaInputMarks()
{
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    variable->IsPcaInput = false;
}

int ProjectClass::BindPcaTransformVariables(PcaModel* model)
{
  // With the bound transformation switched off nothing is bound, yet the result is success, so
  // callers cannot take success as proof that the columns have variables.
  if (!UseBoundPca || !model)
    return RESULT_SUCCESS;
  if (MarkPcaInputVariables(model))
  {
    // Some input needs categories that were not set up before, so both flags are dropped ahead of
    // EnsureCategories, and only then are the inputs bound.
    DataRead = false;
    CategoriesReady = false;
  }
  EnsureCategories(false);
  return BindPcaInputs(this, model, false);
}

int ProjectClass::BindPcaTransformForScoring()
{
  if (!IsPcaTransformApplied())
    return RESULT_SUCCESS;
  int result = BindPcaInputs(this, BoundPca, true);
  if (result != RESULT_SUCCESS)
    return result;
  // The surrogates that fill a missing input, from the transformation.
  CopyPcaSurrogateLists(BoundPca);
  // ComputePcaComponent reads the model's own entries, not the copies held by the variables.
  // Without this step their Surrogate pointers would not lead to this project's variables, and a
  // missing input could not be estimated from them.
  ResolvePcaSurrogateLists(this, BoundPca);
  return RESULT_SUCCESS;
}

// Looks up the categories again for columns that BindPcaTransformVariables has bound; unbound and
// continuous columns are left as they are. It starts from the stored texts, not from earlier
// indices, so it can be repeated after the categories change.
int ProjectClass::ResolvePcaTransformCategories(PcaModel* model)
{
  if (!model)
    return RESULT_SUCCESS;
  EnsureCategories(false);
  for (int j = 0; j < model->InputCount; j++)
  {
    CorrelationColumn& column = model->Inputs[j];
    VarClass* variable = column.Variable;
    if (!variable || !variable->IsCategorical)
      continue;
    if (!variable->ByIndex)
      SetupCategoricalVariable(variable);
    column.DefaultValue = variable->LookupCategoryValue(column.DefaultCategoryText);
    if (column.Kind != CORRELATION_INDICATOR)
    {
      column.IndicatorCategory = -1;
      continue;
    }
    column.IndicatorCategory = variable->LookupCategoryValue(column.CategoryText);
    if (column.IndicatorCategory < 0)
    {
      ReportPrintf(this,
                   "\n--> Error: Category %s for PCA transform variable %s not found in current "
                   "data.\n\n",
                   column.CategoryText, variable->Name);
      return RESULT_PCA_CATEGORY_MISSING;
    }
  }
  return RESULT_SUCCESS;
}

// Replaces the saved surrogates of the project's variables by copies from the model. A null model
// only removes them, and component variables get none, since they are outputs of the
// transformation.
void ProjectClass::CopyPcaSurrogateLists(PcaModel* model)
{
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    variable->FreeSavedSurrogates();
    if (!model || variable->IsPcaComponent)
      continue;
    PcaSurrogateList* list = model->SurrogateLists;
    while (list && strcasecmp(list->VariableName, variable->Name) != 0)
      list = list->Next;
    if (!list)
      continue;
    SurrogateEntry** tail = &variable->SavedSurrogates;
    for (const SurrogateEntry* entry = list->First; entry; entry = entry->Next)
    {
      // A surrogate this project does not have is dropped from the copy; the others keep their
      // order, which decides which one is tried first.
      VarClass* surrogate = FindVariableByName(entry->SurrogateName);
      if (!surrogate)
        continue;
      SurrogateEntry* copy = new (std::nothrow) SurrogateEntry(*entry);
      if (!copy)
        return;
      // The copied link still points into the model's list, so it is cut; otherwise two lists with
      // different owners would share entries.
      copy->Next = nullptr;
      copy->Surrogate = surrogate;
      snprintf(copy->SurrogateName, sizeof(copy->SurrogateName), "%s", surrogate->Name);
      copy->Column = surrogate->Column;
      // The copied index belongs to another set of categories, so it is reset to "none". Only the
      // text is kept here, and the index has to be looked up before a categorical surrogate can
      // match.
      copy->CategoryIndex = -1;
      *tail = copy;
      tail = &copy->Next;
    }
  }
}

void ResolvePcaSurrogateLists(ProjectClass* project, PcaModel* model)
{
  if (!model)
    return;
  for (PcaSurrogateList* list = model->SurrogateLists; list; list = list->Next)
    for (SurrogateEntry* entry = list->First; entry; entry = entry->Next)
    {
      entry->Surrogate = project->FindVariableByName(entry->SurrogateName);
      // A component variable is an output of the transformation, never an
      // input's stand-in.
      if (entry->Surrogate && entry->Surrogate->IsPcaComponent)
        entry->Surrogate = nullptr;
      // An entry without a usable variable gets column -1 and a null Surrogate, and
      // EstimateFromSurrogates skips it by the null pointer.
      entry->Column = entry->Surrogate ? entry->Surrogate->Column : -1;
      if (entry->Surrogate && entry->CategoryText[0])
        entry->CategoryIndex = entry->Surrogate->LookupCategoryValue(entry->CategoryText);
    }
}

// Goes through the whole list even after a name is not found, so every entry that can be linked is
// linked. A missing one keeps its old column and has a null Surrogate. An empty list counts as all
// found.
bool ProjectClass::ResolveSurrogateListVariables(SurrogateEntry* first)
{
  bool allFound = true;
  for (SurrogateEntry* entry = first; entry; entry = entry->Next)
  {
    entry->Surrogate = FindVariableByName(entry->SurrogateName);
    if (entry->Surrogate)
      entry->Column = entry->Surrogate->Column;
    else
      allFound = false;
  }
  return allFound;
}

// Estimates from the surrogates saved with the variable, whereas GetCorrelationColumnValue uses
// those of the model. The column's default is returned when there is no variable or no usable
// surrogate.
double ProjectClass::GetPcaInputSurrogateValue(int row, CorrelationColumn* column,
                                               VarClass* variable)
{
  double estimate = 0.0;
  auto valueOf = [&](const SurrogateEntry* entry) {
    return GetDataValue(row, entry->Surrogate->Column);
  };
  if (!variable ||
      !EstimateFromSurrogates(variable->SavedSurrogates, MissingValueCode, valueOf, &estimate))
    return column->DefaultValue;
  if (variable->IsCategorical)
    return estimate >= 0.5 ? 1.0 : 0.0;
  return estimate;
}

// Reads one input from the stored data. A column without a variable counts as missing and ends at
// its default. With useSurrogates 0 a missing value also goes straight to the default. The two
// unused arguments have no effect.
double ProjectClass::GetCorrelationColumnValue(PcaModel* model, int row, int column, int unused1,
                                               int unused2, int useSurrogates)
{
  const CorrelationColumn& input = model->Inputs[column];
  VarClass* variable = input.Variable;
  double value = variable ? GetDataValue(row, variable->Column) : MissingValueCode;
  double estimate = 0.0;
  bool estimated = false;
  if (value == MissingValueCode && variable && useSurrogates)
  {
    auto valueOf = [&](const SurrogateEntry* entry) {
      return GetDataValue(row, entry->Surrogate->Column);
    };
    estimated = EstimateFromSurrogates(model->FindSurrogates(variable->Name), MissingValueCode,
                                       valueOf, &estimate);
  }
  return InputColumnValue(input, value, MissingValueCode, estimated, estimate);
}

// Computes a component from an array of values instead of a stored row. The array is indexed by
// variable column, so it must reach the highest column of any input or surrogate.
double ProjectClass::ComputePcaComponent(PcaModel* model, int component, const double* values)
{
  int m = model->InputCount;
  // Row m, one past the last input, holds the constants. With constant 0.5, coefficients 2 and -1
  // and inputs 3 and 4, the result is 0.5 + 6 - 4 = 2.5.
  double sum = model->Coefficient(m, component);
  for (int j = 0; j < m; j++)
  {
    const CorrelationColumn& input = model->Inputs[j];
    VarClass* variable = input.Variable;
    double value = variable ? values[variable->Column] : MissingValueCode;
    double estimate = 0.0;
    bool estimated = false;
    if (value == MissingValueCode && variable)
    {
      // The surrogates the model was built with, never those the variable
      // holds for other models or from a later run.
      auto valueOf = [&](const SurrogateEntry* entry) { return values[entry->Surrogate->Column]; };
      estimated = EstimateFromSurrogates(model->FindSurrogates(variable->Name), MissingValueCode,
                                         valueOf, &estimate);
    }
    sum += model->Coefficient(j, component) *
           InputColumnValue(input, value, MissingValueCode, estimated, estimate);
  }
  return sum;
}

double ProjectClass::GetCorrelationColumnValueFromValues(PcaModel* model, const double* values,
                                                         int column, bool centre,
                                                         bool replaceMissing)
{
  const CorrelationColumn& input = model->Inputs[column];
  VarClass* variable = input.Variable;
  double value = variable ? values[variable->Column] : MissingValueCode;
  double estimate = 0.0;
  bool estimated = false;
  if (value == MissingValueCode)
  {
    // The missing code is returned before centring, because subtracting the mean would turn it
    // into an ordinary number that no later test recognises.
    if (!replaceMissing)
      return MissingValueCode;
    if (variable)
    {
      auto valueOf = [&](const SurrogateEntry* entry) { return values[entry->Surrogate->Column]; };
      estimated = EstimateFromSurrogates(model->FindSurrogates(variable->Name), MissingValueCode,
                                         valueOf, &estimate);
    }
  }
  value = InputColumnValue(input, value, MissingValueCode, estimated, estimate);
  // A replaced value is centred like a measured one. With mean 10 and standard deviation 4, a
  // value of 12 becomes 2 in covariance mode and 0.5 otherwise.
  if (centre)
  {
    value -= input.Mean;
    if (!CorrUseCovariance)
      value /= input.StdDev;
  }
  return value;
}

double ProjectClass::ComputePcaOutputValue(PcaModel* model, VarClass* output, int row)
{
  // A null output is treated like an index out of range: both give the missing code. The check
  // against ComponentCount keeps an index from a larger model from reading outside the matrix.
  const int k = output ? output->PcaComponentIndex : -1;
  if (!model || k < 0 || k >= model->ComponentCount)
    return MissingValueCode;
  const int m = model->InputCount;
  double value = model->Coefficient(m, k);
  // The same sum as in ComputePcaComponent, but the inputs come from the data row; the last
  // argument allows surrogates for missing ones.
  for (int j = 0; j < m; j++)
    value += GetCorrelationColumnValue(model, row, j, 0, 1, 1) * model->Coefficient(j, k);
  return value;
}

// Fills one row of the component columns. Only components used as predictor or target are
// computed; the columns of the others are not touched.
void ProjectClass::StorePcaOutputValues(PcaModel* model, int row)
{
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    int k = variable->PcaComponentIndex;
    if (!variable->IsPcaComponent || k < 0 || k >= model->ComponentCount ||
        (variable->Role != ROLE_PREDICTOR && variable->Role != ROLE_TARGET))
      continue;
    SetDataValue(row, variable->Column, ComputePcaOutputValue(model, variable, row));
  }
}

int ProjectClass::ApplyPcaTransform(PcaModel* model)
{
  if (!model)
    return RESULT_SUCCESS;
  // Binding comes first because the category step works through the column's Variable pointer and
  // skips columns that have none. Either failure returns before any data value is changed.
  int result = BindPcaTransformVariables(model);
  if (result == RESULT_SUCCESS)
    result = ResolvePcaTransformCategories(model);
  if (result != RESULT_SUCCESS)
    return result;
  ResolveSurrogateCategories();
  // Has to precede the row loop, which estimates missing inputs through the Surrogate pointers of
  // the model's entries.
  ResolvePcaSurrogateLists(this, model);
  OpenPopupProgress("Computing PCA transform values...", POPUP_SHOW_TEXT);
  for (int row = 0; row < RowCount; row++)
  {
    StorePcaOutputValues(model, row);
    // The text is renewed only on every tenth row to keep its cost low. The division cannot meet a
    // zero RowCount, since the loop is then not entered.
    if (row % 10 == 0)
      SetPopupText("Computing PCA transform values: %d%%", row * 100 / RowCount);
  }
  // Medians and ranges computed earlier do not include the values just stored, so they are marked
  // as not computed.
  MediansComputed = 0;
  MediansComputed2 = 0;
  RangesComputed = 0;
  ClosePopupProgress();
  return RESULT_SUCCESS;
}

// Writes a header line and one line per data row, the target first if there is one, then the
// components in list order. Returns 1 on success and 0 on failure.
int ProjectClass::WritePcaTransformedData(const char* path)
{
  // Checked before the output is opened, so that a path naming an input of the project is turned
  // down while that file is still untouched.
  if (RefuseOutputNamedAsInput(this, path, "PCA transform file"))
    return 0;
  WholeFileOutput output;
  FILE* file = output.Open(path) ? output.Stream() : nullptr;
  if (!file)
    return 0;
  // Stays empty until a first field is written, so that without a target the line does not begin
  // with a comma.
  const char* separator = "";
  if (TargetVariable)
  {
    fprintf(file, "%s", CsvField(TargetVariable->Name, ',').c_str());
    separator = ",";
  }
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (variable->IsPcaComponent)
    {
      fprintf(file, "%s%s", separator, CsvField(variable->Name, ',').c_str());
      separator = ",";
    }
  fputs("\n", file);
  char text[NUMBER_TEXT_SIZE];
  for (int row = 0; row < RowCount; row++)
  {
    separator = "";
    if (TargetVariable)
    {
      double value = GetDataValue(row, TargetVariable->Column);
      if (value == MissingValueCode)
        fputs("?", file);
      else if (TargetVariable->IsCategorical)
      {
        // A categorical target is stored as an index, so its text is written instead. The text may
        // contain a comma, hence the pass through CsvField.
        char category[CategoryTextLength + 1];
        TargetVariable->GetCategoryText(static_cast<int>(value), category, sizeof(category), false,
                                        false);
        fputs(CsvField(category, ',').c_str(), file);
      }
      else
      {
        FormatNumber(value, text, 12, 25, true);
        fputs(text, file);
      }
      separator = ",";
    }
    // The same walk and test as for the header, so each value stands under its own name.
    for (VarClass* variable = Variables; variable; variable = variable->Next)
      if (variable->IsPcaComponent)
      {
        double value = GetDataValue(row, variable->Column);
        if (value == MissingValueCode)
          fprintf(file, "%s?", separator);
        else
        {
          FormatNumber(value, text, 14, 25, true);
          fprintf(file, "%s%s", separator, text);
        }
        separator = ",";
      }
    fputs("\n", file);
  }
  // Success is reported only once Commit succeeds; the earlier returns leave without calling it.
  return output.Commit() ? 1 : 0;
}
