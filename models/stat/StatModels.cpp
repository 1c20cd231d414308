/*
 * Connects the statistical models to the program's table of model types. InstallStatModels fills
 * one registration per type with function pointers, and the small adapters above it give the
 * differing builders, predictors and destructors the common signatures. Builds are forwarded to
 * the project's own methods, which receive the analysis rows and the finish time. Models travel as
 * untyped pointers, so each adapter casts back to the class of its own type, and a registration
 * must pair functions that agree on that class.
 */
#include "models/stat/StatModels.h"

#include "models/stat/cluster/KMeansModel.h"
#include "models/stat/cluster/KMeansRecords.h"
#include "models/stat/cluster/LcaModel.h"
#include "models/stat/linear/LinearModel.h"
#include "models/stat/linear/LinearRecords.h"
#include "models/stat/linear/LdaModel.h"
#include "models/stat/linear/LogisticModel.h"
#include "models/stat/linear/LogisticRecords.h"
#include "models/stat/decomposition/PcaRecords.h"
#include "models/stat/svm/SvmProject.h"
#include "models/stat/svm/SvmRecords.h"
#include "project/ModelRegistration.h"
#include "project/PcaModel.h"
#include "project/ProjectClass.h"

namespace
{

bool BuildLinearRegression(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildLinearModel(analysisRows, finishTime);
}

double PredictLinearRow(ProjectClass* project, void* model, double* values, double* probabilities)
{
  return PredictLinear(project, static_cast<LinearModel*>(model), values, probabilities);
}

// The cast matters here and in the release functions below: deleting through an untyped pointer
// would not run the destructor.
void ReleaseLinearModel(void* model)
{
  delete static_cast<LinearModel*>(model);
}

bool BuildLogisticRegression(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildLogisticModel(analysisRows, finishTime);
}

// Type 19 builds the logistic model into the logistic slot under its own
// status window.
bool BuildBoostedLogistic(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildLogitBoostModel(analysisRows, finishTime);
}

// Serves both the logistic type and type 19, since both leave a LogisticModel behind.
double PredictLogisticRow(ProjectClass* project, void* model, double* values, double* probabilities)
{
  return PredictLogistic(project, static_cast<LogisticModel*>(model), values, probabilities);
}

void ReleaseLogisticModel(void* model)
{
  delete static_cast<LogisticModel*>(model);
}

bool BuildDiscriminantAnalysis(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildLdaModel(analysisRows, finishTime);
}

double PredictLdaRow(ProjectClass* project, void* model, double* values, double* probabilities)
{
  return PredictLda(project, static_cast<LdaModel*>(model), values, probabilities);
}

void ReleaseLdaModel(void* model)
{
  delete static_cast<LdaModel*>(model);
}

bool BuildSupportVectorMachine(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildSvmModel(analysisRows, finishTime);
}

void WriteSvmParameters(ProjectClass* project)
{
  project->WriteSvmTypeAndKernel();
}

// The model alone is not enough to predict: the list of inputs comes from the project, so the two
// must belong together. For a continuous target the probabilities array is left untouched.
double PredictSvmRow(ProjectClass* project, void* model, double* values, double* probabilities)
{
  const svm_model* svm = static_cast<const svm_model*>(model);
  if (project->TargetIsCategorical)
    return PredictSvmCategory(project, svm, project->SvmInputs, project->SvmInputCount, values,
                              probabilities);
  return PredictSvmValue(project, svm, project->SvmInputs, project->SvmInputCount, values);
}

void ReleaseSvmModel(void* model)
{
  // The support vector model is handed back through its library's own function, unlike the other
  // models here, which are deleted.
  svm_release_model(static_cast<svm_model*>(model));
}

bool BuildKMeans(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildKMeansModel(analysisRows, finishTime);
}

// Callers may pass null when they want only the predicted value, so this supplies a scratch array
// for the probabilities in that case.
double PredictKMeansValues(ProjectClass* project, void* model, double* values, double* probabilities)
{
  const KMeansModel* kmeans = static_cast<KMeansModel*>(model);
  if (probabilities)
    return PredictKMeans(project, kmeans, values, probabilities, nullptr, nullptr);
  double stack[64];
  // The scratch array needs one element per target category. Up to 64 fit on the stack, which
  // spares an allocation for each predicted row; 65 or more come from the heap.
  double* p = kmeans->CategoryCount <= 64 ? stack : new double[kmeans->CategoryCount];
  double result = PredictKMeans(project, kmeans, values, p, nullptr, nullptr);
  // Only the heap array may be deleted, so the pointer is compared with the stack one.
  if (p != stack)
    delete[] p;
  return result;
}

void ReleaseKMeansModel(void* model)
{
  delete static_cast<KMeansModel*>(model);
}

bool BuildLatentClasses(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildLcaModel(analysisRows, finishTime);
}

double PredictLcaValues(ProjectClass* project, void* model, double* values, double* probabilities)
{
  return PredictLcaRow(project, static_cast<LcaModel*>(model), values, probabilities);
}

void ReleaseLcaModel(void* model)
{
  delete static_cast<LcaModel*>(model);
}

bool RunCorrelations(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->RunCorrelationAnalysis(analysisRows, finishTime);
}

void ReleasePcaModel(void* model)
{
  delete static_cast<PcaModel*>(model);
}

} // namespace

// Fills the registrations in place. Slots that are not assigned here keep what the table already
// held, so a type lacks an operation simply by having no line for it. A new model type needs its
// own block here with functions of the matching signatures.
void InstallStatModels()
{
  ModelRegistration* linear = EditModelRegistration(MODEL_LINEAR);
  linear->Build = BuildLinearRegression;
  linear->Predict = PredictLinearRow;
  linear->Release = ReleaseLinearModel;
  linear->ReadItems = ReadLinearItems;
  linear->AddItems = AddLinearItems;

  ModelRegistration* logistic = EditModelRegistration(MODEL_LOGISTIC);
  logistic->Build = BuildLogisticRegression;
  logistic->Predict = PredictLogisticRow;
  logistic->Release = ReleaseLogisticModel;
  logistic->ReadItems = ReadLogisticItems;
  logistic->AddItems = AddLogisticItems;
  // Type 19 shares the logistic model object: the logistic row owns its
  // release and project-file item.
  ModelRegistration* boosted = EditModelRegistration(MODEL_LOGITBOOST);
  // Setting Release here as well would let the shared logistic object be deleted twice.
  boosted->Build = BuildBoostedLogistic;
  boosted->Predict = PredictLogisticRow;
  ModelRegistration* lda = EditModelRegistration(MODEL_LDA);
  lda->Build = BuildDiscriminantAnalysis;
  lda->Predict = PredictLdaRow;
  lda->Release = ReleaseLdaModel;
  lda->ReadItems = ReadLdaItems;
  lda->AddItems = AddLdaItems;
  ModelRegistration* svm = EditModelRegistration(MODEL_SVM);
  svm->Build = BuildSupportVectorMachine;
  // This is the only type here that registers a parameter writer.
  svm->WriteParameters = WriteSvmParameters;
  svm->Predict = PredictSvmRow;
  svm->Release = ReleaseSvmModel;
  svm->ReadItems = ReadSvmItems;
  svm->AddItems = AddSvmItems;
  ModelRegistration* kmeans = EditModelRegistration(MODEL_KMEANS);
  kmeans->Build = BuildKMeans;
  kmeans->Predict = PredictKMeansValues;
  kmeans->Release = ReleaseKMeansModel;
  kmeans->ReadItems = ReadKMeansItems;
  kmeans->AddItems = AddKMeansItems;

  // A latent class model is not kept in the project file.
  ModelRegistration* lca = EditModelRegistration(MODEL_LCA);
  lca->Build = BuildLatentClasses;
  lca->Predict = PredictLcaValues;
  lca->Release = ReleaseLcaModel;

  // Correlation, PCA and factor analysis predicts nothing; its model is the
  // PCA transformation, kept with the transformation bound from another
  // project.
  ModelRegistration* pca = EditModelRegistration(MODEL_CORRELATION);
  // The finished analysis is started through the same Build slot as the predictive models, so it
  // needs no separate path for running it.
  pca->Build = RunCorrelations;
  pca->Release = ReleasePcaModel;
  pca->ReadItems = ReadPcaItems;
  pca->AddItems = AddPcaItems;
}
