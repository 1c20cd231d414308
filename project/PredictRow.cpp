// One-row prediction with whatever model the project holds, and predicting
// a row set into a confusion matrix with misclassification figures.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "project/MisclassificationTally.h"
#include "project/ProjectClass.h"
#include "project/ResultTables.h"
#include "project/RowPredictors.h"

namespace
{

std::atomic<RowPredictor> RowPredictors[ROW_PREDICTOR_KIND_COUNT];
std::atomic<NetworkBufferHandler> PrepareNetworkBuffers;
std::atomic<NetworkBufferHandler> ReleaseNetworkBuffers;

// Row values up to this many columns are read into a buffer on the stack.
const int StackValueColumns = 300;

// The model object of a model type, for the types predicted in step 4 of
// the dispatch; null when the project holds none.
void* ModelOfType(ProjectClass* project, int type, RowPredictorKind* kind)
{
  switch (type)
  {
  case 7: *kind = ROW_PREDICTOR_LDA; return project->Lda;
  case 18: *kind = ROW_PREDICTOR_LCA; return project->Lca;
  case 4: *kind = ROW_PREDICTOR_LOGISTIC; return project->Logistic;
  case 14: *kind = ROW_PREDICTOR_LINEAR; return project->Linear;
  case 5: *kind = ROW_PREDICTOR_SVM; return project->Svm;
  case 9: *kind = ROW_PREDICTOR_NEURAL; return project->Network;
  case 10: *kind = ROW_PREDICTOR_PNN; return project->Network;
  case 11: *kind = ROW_PREDICTOR_RBF; return project->Rbf;
  case 13: *kind = ROW_PREDICTOR_GEP; return project->Gep;
  case 16: *kind = ROW_PREDICTOR_GMDH; return project->Gmdh;
  case 15: *kind = ROW_PREDICTOR_KMEANS; return project->KMeans;
  case 12: *kind = ROW_PREDICTOR_CASCADE; return project->Cascade;
  default: return nullptr;
  }
}

double CallPredictor(ProjectClass* project, RowPredictorKind kind, void* model, double* values,
                     double* probabilities)
{
  RowPredictor predictor = RowPredictors[kind].load();
  if (!predictor)
    return project->MissingValueCode;
  return predictor(project, model, values, probabilities);
}

} // namespace

void SetNetworkBufferHandlers(NetworkBufferHandler prepare, NetworkBufferHandler release)
{
  PrepareNetworkBuffers.store(prepare);
  ReleaseNetworkBuffers.store(release);
}

void ProjectClass::PrepareNetworkForPrediction()
{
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
  if (kind >= 0 && kind < ROW_PREDICTOR_KIND_COUNT)
    RowPredictors[kind].store(predictor);
}

RowPredictor GetRowPredictor(RowPredictorKind kind)
{
  return kind >= 0 && kind < ROW_PREDICTOR_KIND_COUNT ? RowPredictors[kind].load() : nullptr;
}

double ProjectClass::PredictRow(int row, double* values, double* probabilities)
{
  double stackValues[StackValueColumns];
  double* heapValues = nullptr;
  double* buffer = values;
  int columns = ColumnCount;
  if (!buffer)
  {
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

  double result = MissingValueCode;
  if (BoostSeries)
    result = CallPredictor(this, ROW_PREDICTOR_TREEBOOST, BoostSeries, buffer, probabilities);
  else if (Forest)
    result = CallPredictor(this, ROW_PREDICTOR_FOREST, Forest, buffer, probabilities);
  else if (SingleTree)
    result = CallPredictor(this, ModelType == 8 ? ROW_PREDICTOR_FUNCTION_TREE : ROW_PREDICTOR_TREE,
                           SingleTree, buffer, probabilities);
  else
  {
    RowPredictorKind kind = ROW_PREDICTOR_KIND_COUNT;
    void* model = ModelOfType(this, ModelType, &kind);
    if (model)
      result = CallPredictor(this, kind, model, buffer, probabilities);
  }
  free(heapValues);
  return result;
}

bool ProjectClass::IsModelBuilt()
{
  switch (ModelType)
  {
  case 1:
  case 8: return SingleTree != nullptr;
  case 2: return BoostSeries != nullptr;
  case 3: return Forest != nullptr;
  case 4: return Logistic != nullptr;
  case 5: return Svm != nullptr;
  case 7: return Lda != nullptr;
  case 9:
  case 10: return Network != nullptr;
  case 11: return Rbf != nullptr;
  case 12: return Cascade != nullptr;
  case 13: return Gep != nullptr;
  case 14: return Linear != nullptr;
  case 15: return KMeans != nullptr;
  case 16: return Gmdh != nullptr;
  case 17: return Pca != nullptr;
  case 18: return Lca != nullptr;
  case 19: return LogitBoost != nullptr;
  default: return false;
  }
}

bool ProjectClass::HasValidationPredictions()
{
  if (BoostSeries && BoostValidationMethod != 1 && ValidationPredictions)
    return true;
  if (SingleTree && TreeValidationMethod != 1 && ValidationPredictions)
    return true;
  const void* model = nullptr;
  int method = 1;
  switch (ModelType)
  {
  case 5: model = Svm; method = SvmValidationMethod; break;
  case 9: model = Network; method = MlpValidationMethod; break;
  case 12: model = Cascade; method = CascadeValidationMethod; break;
  case 10: model = Network; method = PnnValidationMethod; break;
  case 11: model = Rbf; method = RbfValidationMethod; break;
  case 13: model = Gep; method = GepValidationMethod; break;
  case 16: model = Gmdh; method = GmdhValidationMethod; break;
  case 7: model = Lda; method = LdaValidationMethod; break;
  case 4: model = Logistic; method = LogisticValidationMethod; break;
  case 19: model = LogitBoost; method = LogitBoostValidationMethod; break;
  case 14: model = Linear; method = LinearValidationMethod; break;
  case 15: model = KMeans; method = KMeansValidationMethod; break;
  default: return false;
  }
  return model != nullptr && method != 1;
}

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
    if (r < ValidationRows.GetSize())
      ValidationRows.SetBitGrowing(r, 0);
    int p = static_cast<int>(c);
    bool matrixCost = MisclassificationMode == 2 && CostMatrix && CostMatrixSize == n;
    TallyClassifiedRow(figures, matrix, n, actual, p, w, w,
                       matrixCost ? CostMatrix[actual * n + p] : 1.0);
  }
  free(probabilities);
  return figures;
}
