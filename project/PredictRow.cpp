// One-row prediction with whatever model the project holds, and predicting
// a row set into a confusion matrix with misclassification figures.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "project/MisclassificationTally.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ResultTables.h"
#include "project/RowPredictors.h"
#include "project/ValidationMethods.h"

namespace
{

// Turns the values of a data row into a prediction by finding the model object the project holds
// and calling the predictor registered for its type. PredictRow gathers the column values,
// PredictFromValues picks the model, and CallPredictor makes the call; PredictAndTallyRows repeats
// this over a row set and adds up the outcomes. MissingValueCode is the shared signal for no
// prediction, whether the model, its predictor or the memory for the values is absent. The
// predictors sit in the model registrations, while the two network buffer handlers are atomics
// shared by all projects.
std::atomic<NetworkBufferHandler> PrepareNetworkBuffers;
std::atomic<NetworkBufferHandler> ReleaseNetworkBuffers;

// Row values up to this many columns are read into a buffer on the stack.
const int StackValueColumns = 300;

// The model type of each RowPredictorKind, in the kinds' order.
const int PredictorKindTypes[ROW_PREDICTOR_KIND_COUNT] = {
    MODEL_TREEBOOST, MODEL_FOREST, MODEL_FUNCTION_TREE, MODEL_SINGLE_TREE, MODEL_LDA,
    MODEL_LCA,       MODEL_LOGISTIC, MODEL_LINEAR,     MODEL_SVM,         MODEL_MLP,
    MODEL_PNN_GRNN,  MODEL_RBF,    MODEL_GEP,          MODEL_GMDH,        MODEL_KMEANS,
    MODEL_CASCADE};

// Predicts with the registered predictor of a model type and a model object.
double CallPredictor(ProjectClass* project, int type, void* model, double* values,
                     double* probabilities)
{
  RowPredictor predictor = GetModelRegistration(type).Predict;
  if (!predictor)
    return project->MissingValueCode;
  return predictor(project, model, values, probabilities);
}

} // namespace

int ModelTypeOfPredictorKind(RowPredictorKind kind)
{
  // The range test comes before the lookup, so an unknown kind gives type 0 instead of an index
  // outside the table.
  return kind >= 0 && kind < ROW_PREDICTOR_KIND_COUNT ? PredictorKindTypes[kind] : 0;
}

void SetNetworkBufferHandlers(NetworkBufferHandler prepare, NetworkBufferHandler release)
{
  PrepareNetworkBuffers.store(prepare);
  ReleaseNetworkBuffers.store(release);
}

void ProjectClass::PrepareNetworkForPrediction()
{
  // The handler is loaded once, so the null test and the call use the same pointer even when
  // another thread replaces it in between.
  NetworkBufferHandler prepare = PrepareNetworkBuffers.load();
  if (Network && prepare)
    prepare(Network);
}

void ProjectClass::FreeNetworkWorkBuffers()
{
  NetworkBufferHandler release = ReleaseNetworkBuffers.load();
  if (Network && release)
    release(Network);
}

void SetRowPredictor(RowPredictorKind kind, RowPredictor predictor)
{
  // When the kind has no registration to edit, the predictor is dropped without notice.
  if (ModelRegistration* registration = EditModelRegistration(ModelTypeOfPredictorKind(kind)))
    registration->Predict = predictor;
}

RowPredictor GetRowPredictor(RowPredictorKind kind)
{
  return GetModelRegistration(ModelTypeOfPredictorKind(kind)).Predict;
}

// With null values the row is read into a private buffer; otherwise the caller's array is
// overwritten and needs room for ColumnCount doubles.
double ProjectClass::PredictRow(int row, double* values, double* probabilities)
{
  double stackValues[StackValueColumns];
  double* heapValues = nullptr;
  double* buffer = values;
  int columns = ColumnCount;
  if (!buffer)
  {
    // 300 columns still fit the stack buffer; 301 need the heap.
    if (columns <= StackValueColumns)
      buffer = stackValues;
    else
    {
      heapValues = static_cast<double*>(malloc(sizeof(double) * columns));
      if (!heapValues)
        return MissingValueCode;
      buffer = heapValues;
    }
  }
  for (int c = 0; c < columns; c++)
    buffer[c] = GetDataValue(row, c);
  double result = PredictFromValues(buffer, probabilities);
  // heapValues is null when the stack or the caller's buffer was used, and free ignores null.
  free(heapValues);
  return result;
}

// The first filled slot wins, in the order boosted series, forest, single tree; only then does
// ModelType choose the object. A slot left filled would therefore hide a newer model of another
// type.
double ProjectClass::PredictFromValues(double* values, double* probabilities)
{
  double* buffer = values;
  double result = MissingValueCode;
  // The tree models go first: their slots may hold a model while the
  // project's type is another (a function tree in the single tree's slot).
  if (BoostSeries)
    result = CallPredictor(this, MODEL_TREEBOOST, BoostSeries, buffer, probabilities);
  else if (Forest)
    result = CallPredictor(this, MODEL_FOREST, Forest, buffer, probabilities);
  else if (SingleTree)
    result = CallPredictor(this, ModelType == MODEL_FUNCTION_TREE ? MODEL_FUNCTION_TREE
                                                                  : MODEL_SINGLE_TREE,
                           SingleTree, buffer, probabilities);
  else if (void* model = ModelObjectOfType(this, ModelType))
    result = CallPredictor(this, ModelType, model, buffer, probabilities);
  return result;
}

bool ProjectClass::IsModelBuilt()
{
  return ModelObjectOfType(this, ModelType) != nullptr;
}

bool ProjectClass::HasValidationPredictions()
{
  // The two tree cases also need the stored predictions, while the types in the switch need only a
  // model and a validation method.
  if (BoostSeries && BoostValidationMethod != VALIDATION_NONE && ValidationPredictions)
    return true;
  if (SingleTree && TreeValidationMethod != VALIDATION_NONE && ValidationPredictions)
    return true;
  int method = VALIDATION_NONE;
  switch (ModelType)
  {
  case MODEL_SVM: method = SvmValidationMethod; break;
  case MODEL_MLP: method = MlpValidationMethod; break;
  case MODEL_CASCADE: method = CascadeValidationMethod; break;
  case MODEL_PNN_GRNN: method = PnnValidationMethod; break;
  case MODEL_RBF: method = RbfValidationMethod; break;
  case MODEL_GEP: method = GepValidationMethod; break;
  case MODEL_GMDH: method = GmdhValidationMethod; break;
  case MODEL_LDA: method = LdaValidationMethod; break;
  case MODEL_LOGISTIC: method = LogisticValidationMethod; break;
  // Type 19 builds the logistic model with the logistic settings.
  case MODEL_LOGITBOOST: method = LogisticValidationMethod; break;
  case MODEL_LINEAR: method = LinearValidationMethod; break;
  case MODEL_KMEANS: method = KMeansValidationMethod; break;
  case MODEL_FOREST: method = ForestValidationMethod; break;
  default: return false;
  }
  return ModelObjectOfType(this, ModelType) != nullptr && method != VALIDATION_NONE;
}

// Returns one figure per target category in calloc memory that the caller frees, or null without
// categories or memory. A null row set gives figures with zero tallies.
MisclassificationRow* ProjectClass::PredictAndTallyRows(BitSet* rows, ConfusionMatrix* matrix)
{
  int n = TargetCategoryCount;
  if (n <= 0)
    return nullptr;
  MisclassificationRow* figures =
      static_cast<MisclassificationRow*>(calloc(n, sizeof(MisclassificationRow)));
  double* probabilities = static_cast<double*>(calloc(n, sizeof(double)));
  if (!figures || !probabilities)
  {
    free(figures);
    free(probabilities);
    return nullptr;
  }
  for (int c = 0; c < n; c++)
    figures[c].category = c;
  // The matrix starts empty; one not sized for the target is sized here.
  if (matrix && matrix->size != n)
    matrix->Resize(n, 1);
  else if (matrix)
    matrix->Clear(1);
  for (int r = rows ? rows->NextSetBit(-1) : -1; r >= 0; r = rows->NextSetBit(r))
  {
    int actual = GetActualCategory(r);
    if (actual < 0 || actual >= n)
      continue;
    double c = PredictRow(r, nullptr, probabilities);
    // Rows skipped here or by the tests around it are neither tallied nor stored, so earlier
    // stored results for them stay.
    if (c == MissingValueCode)
      continue;
    // A category outside the target's categories has no cell to go to.
    if (c < 0 || c >= n)
      continue;
    double w = GetStatisticsRowWeight(r);
    if (ValidationPredictions)
      ValidationPredictions[r] = c;
    if (FocusCategory >= 0 && FocusCategory < n && ValidationProbabilities)
      ValidationProbabilities[r] = probabilities[FocusCategory];
    // The size test keeps this call from growing the set.
    if (r < ValidationRows.GetSize())
      ValidationRows.SetBitGrowing(r, 0);
    int p = static_cast<int>(c);
    // Costs apply only in mode 2 with a matrix of the target's size; otherwise each row costs 1.
    // With 3 categories, actual 1 predicted as 2 reads entry 1 * 3 + 2 = 5.
    bool matrixCost = MisclassificationMode == 2 && CostMatrix && CostMatrixSize == n;
    TallyClassifiedRow(figures, matrix, n, actual, p, w, w,
                       matrixCost ? CostMatrix[actual * n + p] : 1.0);
  }
  free(probabilities);
  return figures;
}
