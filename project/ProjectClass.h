// The project object: one open project with every setting of every model
// type, its variables and data, row sets, report buffers, built models, the
// status block of a running build and the hooks to a user interface.
//
// There is exactly one current project, CurrentProject. The constructor sets
// every setting to its default (the table of ModelSettings.def); the
// project-file reader starts from a freshly constructed object. Members are
// spread over one source file per concern: ProjectClass.cpp (lifecycle),
// ProjectStatus.cpp (status services), EngineHooks.cpp (hook calls),
// ReportWriter.cpp (report and XML), ObjectPools.cpp (pools and counters).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "project/EngineHooks.h"
#include "foundation/BitSet.h"
#include "foundation/ExpandableString.h"
#include "foundation/minimise/MinimizerStatus.h"
#include "foundation/NamedLock.h"
#include "project/ModelSettings.h"
#include "project/ModelTypes.h"
#include "project/ObjectPools.h"
#include "project/VarClass.h"

class StatusClass;
class WholeFileOutput;
class BufferedFile;
struct RecordField;
struct ScoreStatistics;
// newmat types of the clustering engine's arguments.
namespace NEWMAT
{
class Matrix;
class ColumnVector;
class RowVector;
} // namespace NEWMAT
// Built models and other owned objects of later subsystems (OwnedObjects.h).
class TreeClass;
class TreeBoostSeries;
class ForestClass;
struct svm_model;
class LdaModel;
class RbfNetwork;
class GepModel;
class CascadeClass;
class LogisticModel;
class LogitBoostModel;
class LinearModel;
class KMeansModel;
class GmdhModel;
class LcaModel;
class PcaModel;
struct CorrelationColumn;
struct CrossValidationFold;
class NetworkModel;
class XfmRuntime;
class XfmCompiler;
class ConfusionMatrix;
class DataCache;
class SplitRecord;
class MersenneRandom;
struct LiftGainReportRequest;
struct TimeSeriesRow;
struct CorrelogramTable;
struct ModelSizeRow;
class GroupClass;
struct GroupListEntry;
class CalibrationTable;
class ThresholdTable;
class LiftGainTable;
struct MisclassificationRow;
struct ScoreStatistics;

// An owned object that is deleted through its virtual destructor (the
// auxiliary object and the XFM program objects of a project).
class OwnedObject
{
public:
  virtual ~OwnedObject() {}
};

// One generated file path of the project's list.
struct PathListNode
{
  PathListNode* Next; // next path
  char* Path;         // heap copy of the path (malloc)

  // Fills a new node with a copy of the path; false when memory runs out.
  bool Init(const char* path);
};

// The four random-seed defaults that a new project copies (model build,
// subset rows, variable importance, validation); the random-seed page edits
// them.
extern int DefaultRandomSeeds[4];

// The open project.
extern class ProjectClass* CurrentProject;

// The missing-value code of a new project.
const double DefaultMissingValueCode = -1e35;

// Bytes of each GEP function-selection array.
const int GepSelectionSize = 75;

class ProjectClass : public MinimizerStatus
{
public:
  ProjectClass();
  virtual ~ProjectClass();

  ProjectClass(const ProjectClass&) = delete;
  ProjectClass& operator=(const ProjectClass&) = delete;

  // ---- Lifecycle (ProjectClass.cpp)
  // Deletes every built model and the results of the last run.
  void ClearModels();
  // Forgets the loaded data (see ProjectClass.cpp for the order).
  void ResetData(bool freeData, bool clearModels);
  // Deletes the variables and everything kept per target category.
  void FreeVariables();
  // Frees the computed surrogate list of every variable.
  void ClearSurrogates();
  // Rebuilds VariableArray from the variable list (ColumnCount + 1 slots).
  void BuildVariableArray();
  VarClass* FindVariableByColumn(int column);
  // First variable whose name equals `name` without regard to case.
  VarClass* FindVariableByName(const char* name);
  // Frees the per-row result arrays; freeing the validation predictions also
  // clears ValidationRows.
  void FreeRowResults();
  void SetDefaultXfmProgram();
  void SetDefaultGepFunctions();
  // Adds a copy of the path to GeneratedPaths; false when memory runs out.
  bool AddGeneratedPath(const char* path);

  // ---- Status services (ProjectStatus.cpp). Each does nothing and returns
  // false without a status block; the others return the stop flag.
  bool SetStageText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool SetStepText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool SetActivityText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool SetStatusError(double value);
  bool SetStatusHiddenNeurons(int layer1, int layer2);
  bool SetStatusLayer(int layer);
  bool SetStatusEvaluations(double count);
  bool AddStatusEvaluations(int count, bool pump);
  bool SetStatusIterations(int count, bool pump);
  bool AddStatusIterations(int count, bool pump);
  bool AddStatusTerminalNodes(int count, bool pump);
  bool UpdateStatusMaxDepth(int level);
  bool SetStatusTreeCount(int count);
  bool SetStatusParameterDelta(double value);
  bool SetStatusGenerations(int count);
  bool SetStatusStaleGenerations(int count);
  bool SetStatusBestFitness(double value);
  bool SetStatusAverageFitness(double value);
  bool SetStatusVarianceExplained(double value);
  bool SetStatusMisclassification(double value);
  bool CheckStop();
  bool CheckStopEvolving();
  bool CheckStopSearch();
  void StopAnalysis(const char* text);
  void SetStopEvolving(bool value);
  void SetSearchRunning(bool value);
  // Popup progress window (through the popup hooks; nothing headless).
  void OpenPopupProgress(const char* title, int kind);
  void SetPopupText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void SetPopupPosition(int percent);
  bool IsPopupCancelled();
  void ClosePopupProgress();

  // ---- The minimisers' status services (ProjectMinimizerStatus.cpp): the
  // activity line, the current error and the stop check of the status block,
  // and report lines through the report writer.
  bool ShowMinimizerActivity(const char* text) override;
  bool ShowMinimizerError(double value) override;
  bool IsMinimizerStopped() override;
  void WriteMinimizerReport(const char* text) override;

  // ---- Hooks (EngineHooks.cpp)
  void SetOwnerWindow(void* window) { OwnerWindow = window; }
  void SetReportTextHook(void (*hook)(const char*)) { Hooks.ReportText = hook; }
  void SetPopupHooks(void (*create)(const char*, int), void (*text)(const char*),
                     void (*position)(int), bool (*cancelled)(), void (*destroy)());
  void SetAnalysisFinishedHook(void (*hook)(ProjectClass*)) { Hooks.AnalysisFinished = hook; }
  void SetActionTreeHook(void (*hook)(int, int)) { Hooks.ActionTreeCommand = hook; }
  void SetCreateStatusHook(StatusClass* (*hook)(int, bool)) { Hooks.CreateStatus = hook; }
  void SetDestroyStatusHook(void (*hook)(StatusClass*)) { Hooks.DestroyStatus = hook; }
  void SetReservedHook(void (*hook)()) { Hooks.Reserved = hook; }
  // Called before the built models are freed (also when the project is
  // deleted), so that a window drawing them can let go first.
  void SetModelsReleasedHook(void (*hook)(ProjectClass*)) { Hooks.ModelsReleased = hook; }
  void SetRefreshProgressHook(void (*hook)(StatusClass*)) { Hooks.RefreshProgress = hook; }
  // Makes the status block of a build (first call of every builder).
  StatusClass* CreateStatus(int modelType);
  // Ends the status block (last call of every builder).
  void DestroyStatus();
  void RefreshProgress();
  void NotifyAnalysisFinished();
  void NotifyActionTree(int code, int lParam);

  // ---- Report (ReportWriter.cpp)
  // Report-text hook, then the report buffer.
  void EmitReportText(const char* text);
  // Heap copy (malloc) of the report text; null when memory runs out.
  char* GetReportText();
  // Heap copy (malloc) of the XML report text.
  char* GetXmlText();
  void BeginXmlReport();
  void EndXmlReport();

  // ---- Pools and counters (ObjectPools.cpp)
  CategoryEntry* GetCategoryObject(int minBits);
  void FreeCategoryObject(CategoryEntry* entry);
  void FreeAllCategoryObjects();
  CatGroup* GetCatGroup();
  void FreeCatGroup(CatGroup* group);
  // An empty group vector with room for the widest category count, from the
  // vector pool when one there is wide enough; null when memory runs out.
  CatGroupVector* GetCatGroupVector();
  void FreeCatGroupVector(CatGroupVector* vector);
  void FreeCatGroupVectors();
  void FreeAllCatGroups();
  void AllocateRunningCounters(int folds);
  void SetRunningCV(int fold, bool running);
  void SetRunningCategory(int category, bool running);
  void MakeCvReport(char* out, int size, const char* prefix);
  void MakeCategoryReport(char* out, int size, const char* prefix);

  // ---- K-Means clustering engine (models/stat/cluster/KMeansEngine.cpp). Data are
  // rows x terms and may hold MissingValueCode; centres are clusters x terms
  // and never hold it; rows, centres and terms count from 1. Distances are
  // root-mean-square differences over the terms the row has. No state is
  // kept, so category jobs may call these on worker threads.
  // Distance of data row `row` to centre `centre`; also centre to centre
  // when both matrices are the centre matrix. 0 for a row without terms.
  double RowCenterDistance(const NEWMAT::Matrix& data, const NEWMAT::Matrix& centres, int row,
                           int centre) const;
  // Distance of one prepared term row to a centre; MissingValueCode when the
  // row has no term.
  double TermRowDistance(const NEWMAT::RowVector& termRow, const NEWMAT::Matrix& centres,
                         int centre) const;
  // Fills the sized `distances` with the symmetric distances between centres
  // 1..count (every centre when count < 0), zero on the diagonal. 0 on
  // success, 1 when count exceeds the centres or the out matrix is smaller.
  int CenterDistanceMatrix(const NEWMAT::Matrix& centres, NEWMAT::Matrix& distances,
                           int count) const;
  // Farthest-point initial centres: resizes `centres` to clusters x terms,
  // replaces *centreWeights (null or an array from new[]) by a new[] array
  // of one 0 per cluster, and returns the sum of the rows' distances to
  // their nearest centre. weights holds one weight per data row.
  double ChooseInitialCenters(int clusters, const NEWMAT::Matrix& data,
                              const NEWMAT::ColumnVector& weights, NEWMAT::Matrix& centres,
                              double** centreWeights);
  // Weighted nearest-centre refinement of `centres` in place, at most
  // `iterations` passes; fills centreWeights (one per centre, may be null)
  // with the weight of each cluster's rows and returns the sum of the rows'
  // recorded distances to their own centre. An empty cluster's centre is 0.
  double RefineClusterCenters(const NEWMAT::Matrix& data, const NEWMAT::ColumnVector& weights,
                              NEWMAT::Matrix& centres, double* centreWeights, int iterations);

  // ---- Members that the project core and its neighbours call and that the
  // model subsystems and the XFM glue define in their own folders.
  // Builders: (analysis rows, finish time out). The single tree returns a
  // result code (0 success), every other builder a success flag.
  int BuildSingleTree(BitSet* analysisRows, double* finishTime);
  bool BuildTreeBoostSeries(BitSet* analysisRows, double* finishTime);
  bool BuildForestModel(BitSet* analysisRows, double* finishTime);
  bool BuildFunctionTreeModel(BitSet* analysisRows, double* finishTime);
  bool BuildMultilayerPerceptron(BitSet* analysisRows, double* finishTime);
  bool BuildPnnModel(BitSet* analysisRows, double* finishTime);
  bool BuildRbfModel(BitSet* analysisRows, double* finishTime);
  bool BuildCascadeModel(BitSet* analysisRows, double* finishTime);
  bool BuildGmdhModel(BitSet* analysisRows, double* finishTime);
  bool BuildLogisticModel(BitSet* analysisRows, double* finishTime);
  bool BuildSvmModel(BitSet* analysisRows, double* finishTime);
  bool BuildLdaModel(BitSet* analysisRows, double* finishTime);
  bool BuildLinearModel(BitSet* analysisRows, double* finishTime);
  bool BuildKMeansModel(BitSet* analysisRows, double* finishTime);
  bool BuildLcaModel(BitSet* analysisRows, double* finishTime);
  bool BuildLogitBoostModel(BitSet* analysisRows, double* finishTime);
  bool RunCorrelationAnalysis(BitSet* analysisRows, double* finishTime);
  bool BuildGepModel(BitSet* analysisRows, double* finishTime);
  // Decision-tree services.
  GroupClass* FindTerminalGroupForValues(TreeClass* tree, const double* values);
  // The target mean of the group FindTerminalGroupForValues reaches; 0 for
  // a tree without a root, or when the split that would route the row at
  // some group (the primary split or the surrogate that takes over) is a
  // function split. Nothing in a run calls it.
  double PredictPlainTreeValue(TreeClass* tree, const double* values);
  GroupClass* FindTerminalGroup(TreeClass* tree, int row);
  int ListGroupsPreorder(GroupClass* root, GroupListEntry* table, int index, int capacity);
  void WriteGroupReport(GroupClass* group);
  void FindSurrogateSplits(TreeClass* tree, GroupClass* group);
  void ComputeTreeImportance(TreeClass* tree, double scale);
  // Statistical-model services.
  void WriteSvmTypeAndKernel();
  void ComputePredictorStdDevs(int first, int second, int third);
  double GetCorrelationColumnValue(PcaModel* model, int row, int column, int a, int b, int c);
  // The PCA transformation of another project file (its item 607), its
  // inputs bound to this project's variables by name; null with the reason
  // in message when the file cannot be read, holds none, or names a
  // variable this project lacks. The project is not changed.
  PcaModel* LoadPcaTransformFile(const char* path, char* message, int size);
  int SelectIndicatorCategories(VarClass* variable, int** chosen, int count, int* given);
  // XFM glue (xfm/runtime/XfmProjectGlue.cpp): the project's program
  // compiled with the data variables as its host globals. True when it
  // compiled without error; the messages (a new text the caller frees) and
  // the line of the first error when asked for. Without an object path no
  // object file is written, but the variables the program creates are
  // still added.
  bool CompileXfmProgram(char** messagesOut, int* firstErrorLineOut, const char* objectPath);
  // Compiled into a private temporary object file, loaded and the file
  // deleted; null with the reason (a new text) when it fails.
  XfmRuntime* CompileAndLoadXfmProgram(char** errorTextOut, int* firstErrorLineOut);
  void PresetXfmGlobals(XfmRuntime* runtime);
  // Declares every variable the program did not create as a host global;
  // returns the program's variables of the last compilation, taken out of
  // the list.
  VarClass* DeclareXfmDataGlobals(XfmCompiler* compiler);
  // Appends a variable for each global the program defines itself, reusing
  // the earlier ones by name; deletes those no longer defined.
  void AddXfmCreatedVariables(XfmCompiler* compiler, VarClass* earlier);

  // ==== Prediction statistics and result tables: row access, thresholds and
  // ROC, classification reports, calibration, lift and gain, regression
  // figures, misclassification tables, model sizes and one-row prediction
  // (ResultRowAccess.cpp, ThresholdRoc.cpp, ThresholdReport.cpp,
  // ClassificationReports.cpp, Calibration.cpp, LiftGain.cpp,
  // RegressionStatistics.cpp, MisclassificationTable.cpp, ModelSizeTable.cpp,
  // PredictRow.cpp, ScoringSummary.cpp)

  // -- Row access of the statistics (ResultRowAccess.cpp)
  // The target value of a data row (the category index for a categorical
  // target); the missing-value code outside the data.
  double GetTargetValue(int row);
  // The actual target category of a data row: the target's per-row
  // category index when categories are set up, else the index held in the
  // data; -1 for none.
  int GetActualCategory(int row);
  // The weight of a row in confusion matrices and the tables of a
  // categorical target: 1 unless row weights are used for them.
  double GetStatisticsRowWeight(int row);
  // The display text of a target category (value, or label when useLabels
  // and it has one) and the value followed by its label.
  void GetTargetCategoryText(int category, char* out, int size, bool useLabels);
  void GetTargetCategoryValueAndLabel(int category, char* out, int size);
  // The target categories in report order; new array (malloc) of
  // TargetCategoryCount indexes, or null.
  int* GetTargetCategoryOrder(bool useLabels);

  // -- Probability threshold and ROC (ThresholdRoc.cpp, ThresholdReport.cpp)
  ThresholdTable* BuildThresholdTable(double category, const double* probabilities,
                                      bool probabilitiesAreForCategory, BitSet* rows);
  double ComputeRocAreaOfRows(double category, const double* probabilities,
                              bool probabilitiesAreForCategory, BitSet* rows);
  void ThinRowSet(BitSet* rows, int limit);
  ThresholdTable* ComputeThresholdTable(int category, int focusCategory,
                                        const double* focusProbabilities, BitSet* rows);
  double ComputeAreaUnderRoc(int category, int focusCategory, const double* focusProbabilities,
                             BitSet* rows);
  ThresholdTable* ComputeSteppedThresholdTable(int category, int focusCategory,
                                               const double* focusProbabilities, BitSet* rows);
  double ComputeProbabilityThreshold(int method, int category, const double* probabilities,
                                     BitSet* rows);
  void WriteProbabilityThresholdReport(BitSet* trainingRows, BitSet* validationRows);
  void WriteThresholdAnalysis(int category, bool withTestData, BitSet* trainingRows,
                              BitSet* validationRows);

  // -- Classification statistics reports (ClassificationReports.cpp)
  // With an output text: appended at `out`, the end of what was written is
  // returned; with null: written to the report.
  void WriteClassificationStatistics(ConfusionMatrix* matrix, double auc, const char* title,
                                     char* out);
  char* WriteBinaryClassificationStats(ConfusionMatrix* matrix, double auc, const char* title,
                                       char* out);
  char* WriteCategoryClassificationStats(ConfusionMatrix* matrix, const char* title, char* out);
  char* WriteTargetCategoryStats(int category, ConfusionMatrix* matrix, char* out);
  char* FormatConfusionMatrix(ConfusionMatrix* matrix, const char* title, char* out);
  void PrepareMisclassificationRows(MisclassificationRow* rows);
  void PrintMisclassificationRows(MisclassificationRow* rows);

  // -- Probability calibration (Calibration.cpp)
  char* FormatScoredCalibration(CalibrationTable* table, char* out);
  char* FormatCategoryCalibration(CalibrationTable* table, int category, char* out);
  double CalibrateProbability(double p);
  void CalibrateRowProbabilities(BitSet* rows, double* probabilities, bool forOtherCategory);
  double* BuildCalibrationCorrections(BitSet* rows, const double* probabilities,
                                      const double* weights, int category);
  CalibrationTable* BuildCalibrationTable(BitSet* rows, const double* predictedCategories,
                                          const double* probabilities, int probabilityCategory,
                                          int bins);
  void WriteCalibrationReport(BitSet* trainingRows, const double* trainingPredicted,
                              const double* trainingProbabilities, BitSet* validationRows,
                              const double* validationPredicted,
                              const double* validationProbabilities, int probabilityCategory,
                              int bins, bool validationOnly);
  void WriteCalibrationCategoryTable(CalibrationTable* training, CalibrationTable* validation,
                                     int category, bool validationOnly);

  // -- Lift and gain (LiftGain.cpp)
  // The tie generator is TieBreakRandom (tables by probability) or
  // LiftGainRandom (tables by predicted category) unless one is given; a
  // table's sort reseeds it.
  LiftGainTable* ComputeCategoryLiftGain(double category, const double* predictedCategories,
                                         const double* probabilities, int predictedCode,
                                         double threshold, BitSet* rows, int bins,
                                         MersenneRandom* random = nullptr);
  double ComputeAverageGain(double category, const double* predictedCategories,
                            const double* probabilities, int predictedCode, double threshold,
                            BitSet* rows, int bins);
  LiftGainTable* ComputeLiftGainTable(double category, const double* predicted, BitSet* rows,
                                      int bins, MersenneRandom* random = nullptr);
  LiftGainTable* ComputeContinuousLiftGain(const double* predicted, BitSet* rows, int bins);
  void WriteLiftGainTable(const char* title, const double* predicted, BitSet* rows, int bins);
  char* WriteCategoryLiftGainTable(const char* title, double category,
                                   const double* predictedCategories, const double* probabilities,
                                   int probabilityCategory, BitSet* rows, int bins);
  // Writes a made table of one category (null writes nothing) and frees it.
  void WriteCategoryLiftGainRows(const char* title, double category, LiftGainTable* table);
  void WriteLiftGainReport(const char* title, const double* predicted,
                           const double* probabilities, int probabilityCategory, BitSet* rows,
                           bool categorical);
  // Several lift/gain reports in order, each in its XML element (when
  // named); the tables of categorical reports are all made at once.
  void WriteLiftGainReports(const LiftGainReportRequest* requests, int count);

  // -- Regression error statistics (RegressionStatistics.cpp)
  // The MSE over the predicted rows; each further figure when its place is given.
  double ComputeRegressionStatistics(const double* predicted, BitSet* rows, double* maxError,
                                     double* absoluteErrorSum, double* meanPrediction,
                                     double* mape, double* coefficientOfVariation, double* nmse,
                                     double* correlation, double* weightSum);
  void WriteSeriesRegressionReport(TreeBoostSeries* series, const double* predicted,
                                   BitSet* rows, double variance, double averageAbsoluteError,
                                   double mean, double median);
  // The CV, NMSE and correlation lines with their XML, each only when it
  // is not the missing-value code.
  void WriteFitFigures(double cv, double nmse, double correlation);

  // -- Misclassification tables (MisclassificationTable.cpp)
  void WriteMisclassificationTable(const char* title, const double* predicted, BitSet* rows,
                                   ConfusionMatrix* matrix, bool validation);

  // -- Model-size table and misclassification costs (ModelSizeTable.cpp)
  ModelSizeRow* AllocateModelSizeTable(int count, bool leaveEmpty, int* outCount, int* outStep);
  void MergeModelSizeTable(const ModelSizeRow* rows, int count, bool copyTraining,
                           bool copyValidation);
  double MisclassificationCost(int actual, int predicted);
  bool NeedsThresholdSearch();
  bool UsesProbabilityThreshold();

  // -- One-row prediction (PredictRow.cpp)
  double PredictRow(int row, double* values, double* probabilities);
  // The same dispatch for a row given as a value array (one value per data
  // column, the missing code where missing, category indexes for
  // categorical variables): the predictor each model type registers; the
  // missing code when no model is built.
  double PredictFromValues(double* values, double* probabilities);
  // The evaluation buffers of the project's network model around a loop of
  // predictions (nothing without a network; see RowPredictors.h).
  void PrepareNetworkForPrediction();
  void FreeNetworkWorkBuffers();
  bool IsModelBuilt();
  bool HasValidationPredictions();
  // Predicts every row of the set into matrix; new array (malloc) of one
  // row per target category, or null.
  MisclassificationRow* PredictAndTallyRows(BitSet* rows, ConfusionMatrix* matrix);

  // -- Scoring summary (ScoringSummary.cpp): new heap texts (malloc) the
  // caller prints and frees, or null.
  char* WriteScoringSummary(ScoreStatistics* stats);
  char* FormatContinuousScoringSummary(ScoreStatistics* stats);
  char* FormatCategoricalScoringSummary(ScoreStatistics* stats);
  // The scored area line into out (or the report); the end of the text.
  char* WriteScoredAreaUnderRoc(ScoreStatistics* stats, char* out);

  // ---- Identity and owner
  void* OwnerWindow;                 // main window, parent of progress windows (borrowed)
  bool HasBuiltModel;                // a model has been built in this project
  char* SpareText;                   // heap text kept with the project (malloc), or null
  XfmRuntime* Xfm;                   // loaded XFM program, or null
  void* XfmBindingBuffer;            // heap block of the XFM glue (malloc), or null

  // ---- Built models, null until built; freed through OwnedObjects.h
  TreeClass* SingleTree;             // single tree (1) or function tree (8)
  TreeBoostSeries* BoostSeries;      // first TreeBoost series of the list (2)
  ForestClass* Forest;               // decision tree forest (3)
  svm_model* Svm;                    // support vector machine (5)
  LdaModel* Lda;                     // linear discriminant analysis (7)
  RbfNetwork* Rbf;                   // RBF network (11)
  GepModel* Gep;                     // gene expression programming (13)
  CascadeClass* Cascade;             // cascade correlation (12)
  LogisticModel* Logistic;           // logistic regression (4)
  LogitBoostModel* LogitBoost;       // LogitBoost (19)
  LinearModel* Linear;               // linear regression (14)
  KMeansModel* KMeans;               // K-Means clustering (15)
  GmdhModel* Gmdh;                   // GMDH network (16)
  LcaModel* Lca;                     // latent class analysis (18)
  PcaModel* Pca;                     // correlation, PCA and factor analysis (17)
  NetworkModel* Network;             // multilayer perceptron (9) or PNN/GRNN (10)
  int SaveItemsResult = 0;           // result code a model's item writer refused the save with

  // ---- Per-row results of the last run (malloc), null until allocated
  double* TrainingPredictions;       // prediction per data row
  double* ValidationPredictions;     // validation prediction per data row
  double* TrainingProbabilities;     // probability of LiftGainCategory per row
  double* ValidationProbabilities;   // validation probability of LiftGainCategory per row

  // ---- Variables and target
  int BoundPcaSettingsSlot;          // kept with the project for the bound PCA transformation
  TimeSeriesRow* TimeSeriesTable;    // time-series table (malloc), or null
  int TimeSeriesTableCount;          // rows of TimeSeriesTable
  VarClass* Variables;               // first variable, in data-column order
  VarClass** VariableArray;          // variables by data column (malloc), or null
  VarClass* TargetVariable;          // the target (borrowed)
  VarClass* CvControlVariable;       // bound cross-validation control variable (borrowed)
  VarClass* ValidationControlVariable; // bound validation control variable (borrowed)
  int ValidationControlCategoryIndex;  // its category that marks validation rows (-1)
  OwnedObject* AuxiliaryObject;      // object deleted with the project, or null

  // ---- Pools (ObjectPools.h)
  CatGroup* CatGroupPool;            // free CatGroup objects
  CategoryEntry* CategoryPool;       // free CategoryEntry objects
  CatGroupVector* CatGroupVectorPool; // free CatGroupVector objects

  // ---- Target description
  int TargetColumn;                  // data column of the target (-1 once the variables are freed)
  bool TargetIsCategorical;          // taken from the target before each run
  int WidestCategoryCount;           // largest category count among the variables
  int LongestReportLine;             // longest data line; sizes the report work buffers
  int TargetCategoryCount;           // number of target categories
  double TargetStatistics[4];        // further target statistics (TargetMean is the first)

  // ---- Category weights and costs (malloc), freed with the variables
  double* Priors;                    // prior per target category
  double* CategoryWeights;           // user category weights
  int CategoryWeightCount;           // entries of CategoryWeights
  double* AlteredPriors;             // cost-adjusted priors
  double* CategoryWeightFactors;     // prior divided by frequency, per category
  double* CalibrationCorrections;    // probability calibration corrections
  double* CategoryTotals;            // row count per category
  double* CategoryWeightTotals;      // weight per category
  int* CategoryIndexes;              // per-category index array
  double* CostMatrix;                // effective cost matrix, row actual, column predicted
  int CostMatrixSize;                // categories of CostMatrix
  double* UserCostMatrix;            // user-entered cost matrix
  int UserCostMatrixSize;            // categories of UserCostMatrix
  double* CostMatrixCopies[3];       // working copies of the cost matrix

  // ---- Data storage
  double* DataMatrix;                // rows x columns, row-major (malloc), or null
  double* RowWeights;                // weight per row
  double* BalancedRowWeights;        // balancing weight per row (balancing 3)
  void* ForestRowArray;              // per-row array of the forest builder (malloc)
  double* LagHistory;                // (TimeSeriesMaxLag + 2) x columns while forecasting
  unsigned char* RowFlags;           // per-row flag of the reader
  int* RowLinks;                     // linked row of each row
  DataCache* Cache;                  // disk-backed data instead of DataMatrix, or null

  // ---- Row sets
  BitSet RunRows;                    // usable rows of the last run
  BitSet RunRowsCopy;                // copy of the analysis rows
  BitSet ValidationRows;             // rows that received a validation prediction

  // ---- Missing values and data form
  double MissingValueCode;           // value stored for a missing cell
  int ColumnCount;                   // data columns (variables)
  int LongestDataLine;               // longest record seen by the reader
  int AllocatedRows;                 // rows the data matrix has room for
  int RowCount;                      // data rows read
  int SecondRowCount;                // reader counter
  int ReaderCounters[2];             // further reader counters
  int MissingTargetRows;             // rows with a missing target or weight
  int AnyMissingRows;                // rows with any missing value

  // ---- Report buffers (CR LF line ends) and report writer state
  ExpandableString* ReportBuffer;    // the analysis report
  ExpandableString* XmlBuffer;       // the XML report
  char* RawWorkBuffer;               // the formatted report piece
  char* ConvertedWorkBuffer;         // the piece with CR LF line ends, or a padded cell
  int WorkBufferSize;                // bytes of each work buffer minus one
  FILE* ReportLogFile;               // open report log, or null
  WholeFileOutput* ReportLogOutput;  // the whole-file writer of ReportLogFile
  char ReportLogPath[320];           // name of the open report log
  char FailedOutputMessage[400];     // why an output file of the last run could not be written; empty when all were
  bool StopSignalReported = false;   // the last run's report (and its report log) names the stop signal that ended it
  FILE* SecondReportFile;            // second report stream, or null
  bool XfmOutputHeadingWritten;      // the XFM output heading is in the report
  char XfmRunErrorText[2000];        // report of the fatal error that ended the program's last run; empty when none
  NamedLock ReportLock;              // keeps report pieces of several threads apart

  // ---- File names
  char SpareFileName[300];           // kept with the project
  char ProjectFileName[300];         // the project file
  char OpenedProjectPath[300];       // path the project was opened from
  char XfmProgramSourcePath[300];    // file the program's text was read from (kavex-template -program); empty when unknown; not stored
  char FurtherFileName[300];         // kept with the project
  char SecondReportFileName[300];    // name of the second report stream
  char EncryptionPassword[100];      // password of project-file encryption

  // ---- Data state
  bool DataRead;                     // the data file has been read
  bool DataCurrent;                  // the data read match the settings
  bool VariablesRead;                // the variable names have been read
  bool CategoriesReady;              // category information is set up
  bool MediansWithSpread;            // the last median pass also computed the spreads
  bool DataFileChanged;              // the data file name changed since the last read
  bool WizardActive;                 // the New Project wizard is open

  // ---- Status of a build
  StatusClass* Status;               // current status block, null outside a build
  bool PopupOpen;                    // the popup progress window is open

  // ---- Scoring, translation and chart buffers (malloc), freed with the project
  void* ScoreBlocks[3];              // scoring work blocks
  OwnedObject* RecordScoring;        // buffers of record-by-record scoring (deploy/RecordScoring.h), or null
  OwnedObject* DataPass = nullptr;   // ReadContext of the running data pass (deploy/DataPass.h), or null
  void* ChartBuffers[2];             // chart work blocks
  PathListNode* GeneratedPaths;      // files written by the translator

  // ---- XFM program
  OwnedObject* XfmProgramObjects[2]; // compiled program objects
  FILE* XfmStream;                   // open XFM stream, or null

  // ---- Bound PCA transformation
  PcaModel* BoundPca;                // bound transformation, or null

  // ---- Model-size table, confusion matrices and run statistics
  ModelSizeRow* ModelSizeRows;       // model-size table rows (malloc), or null
  ConfusionMatrix* TrainingConfusion;   // training confusion matrix, or null
  ConfusionMatrix* ValidationConfusion; // validation confusion matrix, or null
  int ForestMaxDepth;                // deepest tree of a forest or series
  int ForestAverageSplits;           // average splits per tree of a forest or series
  int TranslationWork[3];            // source translation work values
  unsigned char* GepFunctionSelected; // GEP functions for genes, by function id
  unsigned char* GepLinkingSelected;  // GEP linking functions, by function id
  void* SvmVectorBuffer;             // support vectors of the last SVM (malloc)

  // ---- Run bookkeeping
  int ThreadCount;                   // worker threads of the run
  unsigned char* FoldCounters;       // running counter per fold
  int FoldCounterLength;             // entries of FoldCounters
  unsigned char* CategoryCounters;   // running counter per target category
  int CategoryCounterLength;         // entries of CategoryCounters
  FILE* ValidationRowFile;           // open validation-row file, or null
  WholeFileOutput* ValidationRowOutput; // the whole-file writer of ValidationRowFile

  // ==== Variables, categories, priors and costs =========================
  // VariableLists.cpp: look-ups, variable lists and model inputs.
  // The variable with exactly this name (case-sensitive), or null.
  VarClass* FindVariable(const char* name);
  // Width of a report's name column over the predictors (and the target):
  // the longest name, with the longest "name{category}" of each categorical
  // one when withCategories; at least 1.
  int GetNameColumnWidth(bool includeTarget, bool withCategories);
  // Take the generated time-series (or PCA component) variables out of the
  // list, order kept; ColumnCount becomes the number of variables left.
  VarClass* DetachGeneratedVariables();
  VarClass* DetachPcaVariables();
  // Sets each input's variable from its column (null outside the columns),
  // building VariableArray first when it is missing.
  void BindModelInputs(ModelInput* inputs, int count);
  // BindModelInputs for the input arrays the project's built models hold.
  void RelinkModelInputs();
  // New array (malloc) of the variable's entries in list order (one null
  // slot when it has none); sorted into report order for a categorical
  // variable when `sort`. Null when memory runs out.
  CategoryEntry** ListCategoryEntries(VarClass* variable, bool sort);
  // The weight of a row in category statistics: the balancing weight when
  // balancing by weights is on and those weights exist, else the row weight
  // (1 without row weights).
  double GetCategoryRowWeight(int row);

  // Categories.cpp: category set-up of every variable that takes part.
  // 0 when the categories are ready, else SetupCategories.
  int EnsureCategories(bool includeContinuousTarget);
  // Sets up the categories; 0, 46 (Cancel), RESULT_BAD_CATEGORY for a
  // variable with more categories than the per-row index holds, or a result
  // of LoadData.
  int SetupCategories(bool includeContinuousTarget);
  // Index arrays of a categorical variable; false when its list does not
  // match its count or it has more than MaxCategoryCount categories.
  bool SetupCategoricalVariable(VarClass* variable);
  // One category per distinct value, or equal-width bins beyond the limit.
  void SetupContinuousCategories(VarClass* variable, bool forTarget);
  // Category index of a value of the variable, -1 when none.
  int FindValueCategory(const VarClass* variable, double value);
  // RESULT_BAD_CATEGORY with its report line when the variable has more
  // categories than the per-row index holds, else 0.
  int CheckCategoryCount(const VarClass* variable);
  // Category index of every surrogate entry that names a category text.
  void ResolveSurrogateCategories();

  // CategoryWeights.cpp: the target's categories, priors and focus.
  void SetupTargetCategories();
  void SetupFocusCategory();
  // The prior method of the current model type (stored in PriorMethod).
  int GetCurrentPriorMethod();
  // The setting that holds the prior method of the current model type.
  int* CurrentPriorMethodField();
  void ComputeCategoryWeights();
  // User category weights: one 1.0 per target category (none without a target).
  void ResetCategoryWeights(VarClass* target);
  // The "Category weights (prior probabilities)" table.
  void WriteCategoryWeightsReport();

  // CostMatrix.cpp: the misclassification cost matrix.
  void SetupCostMatrix(VarClass* target);
  // Re-index a per-category matrix (n x n) or vector after a data re-read
  // from the target's saved category order to its new one (see CostMatrix.cpp).
  double* ReorderCategoryMatrix(VarClass* target, double* matrix, int n);
  double* ReorderCategoryVector(VarClass* target, double* vector, int n);
  // Cost of classifying a row of category `actual` as `predicted`: the cost
  // matrix in misclassification mode 2, else 0 on the diagonal and 1 elsewhere.
  double GetMisclassificationCost(int actual, int predicted);

  // VariableStatistics.cpp defines ComputePredictorStdDevs and
  // SelectIndicatorCategories (declared with the model services above).
  // The category (0 or 1) of a two-category variable that counts as the
  // positive one: with useProjectFocus, the project's focus category for a
  // categorical target when it is set; otherwise by the value texts ("1"
  // before "0", yes/no, true/false, ...) and then the labels.
  int ChooseFocusCategory(VarClass* variable, bool useProjectFocus);
  // Weighted mean over the rows whose value and weight are present, and the
  // variable's range (RangeLow, RangeHigh) over them; the missing code
  // without such rows.
  double WeightedMeanAndRange(VarClass* variable);
  // Weighted standard deviation about the variable's Mean (also stores
  // Variance), floored to 1e-10 with floorTiny; the missing code for a
  // categorical variable or a missing Mean.
  double WeightedStdDev(VarClass* variable, bool floorTiny);
  // True when some predictor is missing in a row of the set (every data row
  // when rows is null).
  bool AnyPredictorMissing(const BitSet* rows);
  // sqrt(S m / W) with S the weighted squared deviations from centre, W the
  // weights and m the rows used: over the variable's data values and row
  // weights, or over values (indexed by data row, weight 1) when given. The
  // missing code for a missing centre; 0 without rows or weight.
  double WeightedRmsDeviation(VarClass* variable, double centre, const double* values);

  int* RowTargetCategories = nullptr;   // target category per data row, -1 when none (malloc)
  int RowTargetCategoryCount = 0;       // entries of RowTargetCategories
  double TargetTotalWeight = 0.0;       // total weight of the rows with a present target
  int PriorArrayLength = 0;             // entries of Priors, CategoryWeightFactors and AlteredPriors
  double* CostWorkMatrix = nullptr;     // n x n work matrix of the builders (malloc)
  ModelInput* SvmInputs = nullptr;      // input terms of the SVM model (malloc), or null
  int SvmInputCount = 0;                // entries of SvmInputs
  // The target statistics in TargetStatistics (TargetMean holds the mean).
  enum { TARGET_STDDEV = 0, TARGET_MINIMUM = 1, TARGET_MAXIMUM = 2, TARGET_TOTAL_WEIGHT = 3 };
  // Frees RowTargetCategories, CostWorkMatrix and SvmInputs.
  void FreeCategorySetup();
  // ==== end of variables, categories, priors and costs ===================

  // ==== Project file (projectfile/ProjectFileOpen.cpp, ProjectFileSave.cpp)
  // Fills this freshly constructed project from a project file: 0 opened,
  // 1 the file cannot be opened or is empty, 2 it is not a valid project
  // file (18 when memory runs out). percentOut (may be null) gets the load
  // percent while tree records are read. The password is kept as given;
  // the file format protects nothing with it and nothing checks it.
  int OpenProject(const char* path, const char* password, int* percentOut);
  // Saves the project to path through a temporary file in the same folder
  // that replaces the old file only when every write succeeded: 0 saved,
  // 18 out of memory, 49 the file cannot be written (the old file is then
  // untouched). message (messageSize bytes, may be null) gets the failure
  // text.
  int SaveProjectFile(const char* path, char* message, int messageSize);
  int VariableCount = 0;             // variables read from the project file
  int LongestVariableName = 0;       // longest variable name read from it, in characters
  // ==== end of project file ===============================================

  // ==== Scoring a data file (deploy/ScoreDataFile.cpp) ===================
  // Scores the input file with the built model into the output file and
  // fills the statistics: 0, 34 (input), 42 (output not created), 71 (a
  // write to it failed), 41, 35, 70 (the header names none of the model's
  // predictors), 6 (no predictor for the model type), 8, 38 or 39 (bound
  // PCA transformation), 43 or 46 (Cancel). *scoredRows gets the rows
  // written.
  int ScoreDataFile(const char* inputPath, const char* outputPath, int* scoredRows,
                    ScoreStatistics* statistics);
  // Opens a project file for record-by-record scoring: up to six attempts
  // 500 ms apart (another program may be writing it), then 7 when it holds
  // no built model, else PrepareRecordScoring. 0 or the result code.
  int OpenProjectForScoring(const char* projectPath, const char* password);
  // Sets up record-by-record scoring of the open project: the variable
  // array, the XFM program (8 when it does not compile or load), the bound
  // PCA transformation (38, 39), the record buffers, the network's buffers
  // and the binding of the program's globals. 0 or the result code.
  int PrepareRecordScoring();
  // Binds the inputs of the bound PCA transformation to the variables that
  // scored records fill (names without regard to case) and carries its
  // surrogate lists over: 0, 38 or 39 with their report lines.
  int BindPcaTransformForScoring();
  // ==== Data pass and record prediction (deploy/DataPass.cpp,
  // deploy/RecordPrediction.cpp) =========================================
  // A host feeds records one at a time instead of a data file: reset, add
  // the variables, finish them, (set the model type,) start, pass each
  // record, end. The data then stand as after a file read.
  void ResetDataPass();
  // 0; 45 for a name empty or of 60 characters or more; 36 for a name the
  // host has already added in this pass (without regard to case).
  int AddDataPassVariable(const char* name, int role, bool categorical);
  // 0; 35 when no variable was added.
  int FinishDataPassVariables();
  int SetDataPassModelType(int modelType);
  // The first character of delimiter becomes the column separator (an
  // empty text keeps the project's); rows grow by growthStep. 0; 8 when the
  // program does not load; 18.
  int StartDataPass(const char* delimiter, int growthStep);
  // One record (text in the data file's form) with the host's record
  // number (the program's RECORDNUMBER): 0 (also for a record the subset or
  // the program drops), 58, 59, 24, 43 or a storing error. Rows stored
  // before a failing record remain.
  int PassDataRecord(const char* record, int recordNumber);
  // 0 or the code of the step that follows every read (FinishDataRead).
  int EndDataPass();
  // Reads the variables the program creates back from its globals into the
  // fields: a text global gives the text (and for a numeric variable its
  // number, missing for a missing-value text); with checkNumbers any other
  // text makes the variable categorical and gives 24. A number global gives
  // the value (a categorical variable's text by FormatNumber with digits
  // and width). 0 or 24.
  int ReadProgramVariables(void* program, RecordField* fields, int count, bool checkNumbers,
                           int digits, int width);
  // The one run of the program for a record, whichever road reads it (the
  // analysis's read, scoring, the data pass, record prediction): the
  // variables the program creates start empty, the program runs
  // (TheScoreProgram) and, when it keeps the record, they are read back
  // (ReadProgramVariables). 0 with *keep, 43 when the run failed, or 24.
  int RunProgramOnRecord(void* program, RecordField* fields, int count, int recordNumber,
                         bool checkNumbers, int digits, int width, bool* keep);
  // STOREDATA while the analysis reads the data file: the current record,
  // with the program's variables read back, becomes one more row.
  int StoreXfmRecord(struct XfmStoreContext* context);
  // Record prediction of a project opened for prediction: what
  // PrepareRecordScoring prepares (program, PCA binding, current record and
  // value row, probability buffers).
  int PrepareRecordPrediction();
  // The host's value or text of a variable of the current record (its
  // category text for a categorical variable): 0, 4 bad column, 7 not
  // prepared.
  int SetCurrentRecordValue(int column, double value);
  int SetCurrentRecordText(int column, const char* text);
  // Runs the program on the current record and computes the bound PCA
  // transformation's outputs, then predicts from values (the current value
  // row when null): 0; 7 no model; 8 program; 9 PCA.
  int PredictCurrentRecord(double* values, double* probabilities, double* prediction);
  // A column of the current value row after the program and PCA steps: 0,
  // 4 (value = missing code), 7, 8, 9; the text form gives the category text
  // of a categorical variable (empty on error).
  int GetCurrentRecordValue(int column, double* value);
  int GetCurrentRecordText(int column, char* text, int size);
  int RunXfmForCurrentRecord();
  int ComputePcaOutputsForCurrentRecord();
  // ==== end of data pass and record prediction ============================
  // ==== end of scoring a data file =======================================

  // ---- Settings of the project and of every model type (ModelSettings.def)
#define KX_INT(name, def, lo, hi, tag, text) int name;
#define KX_DOUBLE(name, def, lo, hi, tag, text) double name;
#define KX_FLAG(name, def, tag, text) unsigned char name;
#define KX_CHAR(name, def, tag, text) char name;
#define KX_TEXT(name, size, def, tag, text) char name[size];
#define KX_HEAPTEXT(name, def, tag, text) char* name;
#include "project/ModelSettings.def"
#undef KX_INT
#undef KX_DOUBLE
#undef KX_FLAG
#undef KX_CHAR
#undef KX_TEXT
#undef KX_HEAPTEXT

  // ---- Data-file reading (DataFileFormat.cpp, DataHeader.cpp, DataFileRead.cpp,
  // DataStore.cpp, DataBalance.cpp, DataDerived.cpp)
  // Reads the whole data file into the data store; 0 or a result code.
  int LoadData(bool notify);
  // Opens the data file, reads the header and every record.
  int OpenAndReadDataFile(double* balanceFactors);
  // What follows every read of the data, from a file or by the data pass:
  // the target's settings re-indexed to its new categories, its category
  // indexes, the row weights, the derived data (time series, PCA), model
  // inputs rebound and surrogates cleared. 0 or a result code.
  int FinishDataRead();
  // What precedes every record pass: categories saved (or released) for
  // the re-indexing at the end; the number of columns, with the columns up
  // to the last one the records supply in *inputColumns.
  int PrepareRecordRead(int* inputColumns);
  // Reads the records from the current position of a file whose header has
  // been read.
  int ReadDataFile(BufferedFile* file, int64_t fileSize, int previousRows, double* balanceFactors);
  // Opens the data file for reading (a bare name is looked up in the
  // project's folder); fileSize receives its length when given.
  bool OpenDataFile(BufferedFile* file, int64_t* fileSize);
  // The path the data file is opened from; false when it does not fit.
  bool ResolveDataFilePath(char* out, int size);
  // Reads the header row into the variable list: 0, 12 (a header longer
  // than its buffer), 18, 35 or 36.
  int ReadDataHeader(BufferedFile* file);
  // Bytes of the buffer a data file's first line is read into, by the
  // analysis and by scoring alike: the line holds at most one less.
  static const int DataHeaderBufferSize = 500000;
  // The report lines of the header rules the analysis and scoring share: a
  // first line longer than its buffer, a name that comes twice.
  void ReportHeaderTooLong();
  void ReportRepeatedHeaderName(const char* name);
  // Header-only read for the pages: 0, 26, 34, 35 or 36.
  int LoadVariablesFromDataFile();
  // 0 when the variables are loaded, else the header read (23 without a file).
  int EnsureVariablesLoaded();
  // The next logical line into buffer (size bytes); its length, 0 at the end
  // of the data. *cut (when given) tells whether bytes had to be dropped.
  int ReadDataLine(BufferedFile* file, char* buffer, int size, bool* cut = nullptr);
  // Copies the field at position into out (size bytes); the position of the
  // next field, or null after the last field.
  char* ParseDataField(char* position, char* out, int size);
  char* SkipDataField(char* position);
  // Reads one header field: its name and its attribute list; the position
  // after the field.
  char* ParseHeaderField(char* position, char* name, int nameSize, char* attributes,
                         int attributesSize);
  // Applies an attribute list to a variable; false with the report line in
  // message (at least 200 bytes) for an unknown keyword.
  bool ParseVariableAttributes(VarClass* variable, char* attributes, char* message);
  // Splits one record into fields and converts the numbers: 0, 24, 58 or 59.
  // willReadAgain: the caller reads the file again after 24 (text made an
  // in-use numeric variable categorical), so that is a note, not an error.
  int ParseDataRecord(XfmRuntime* xfm, char* record, RecordField* fields, int fileVariables,
                      int recordNumber, bool willReadAgain = false);
  // Stores one parsed record as data row `row`: 0, 18, 19 or 20.
  int StoreDataRecord(RecordField* fields, int columns, int row, int growthHint,
                      unsigned char replicaFlag, int linkedRow);
  // Stores one cell, growing the store when row is at or beyond its capacity.
  int StoreValueGrowing(int column, int row, double value, int growthHint, bool fillMissing);
  // An empty data store of at least `rows` rows (1000 for 0 or less): 0 or 18.
  int AllocateDataMatrix(int rows);
  // A new disk-backed store of `columns` columns, or null (memoryFailed set
  // when its page memory could not be had).
  DataCache* CreateDataCache(int columns, bool* memoryFailed = nullptr);
  // Cell access to the matrix or the DataCache; the missing code outside the
  // store.
  double GetDataValue(int row, int column);
  void SetDataValue(int row, int column, double value);
  // The row's weight (1.0 without weights or outside the rows).
  double RowWeight(int row) const;
  // Number test and conversion with the project's decimal character.
  bool IsNumber(const char* text, bool allowExponent) const;
  double ParseNumber(const char* text) const;
  // True when a CSV writer must quote the text (see TextNeedsQuotes).
  bool NameNeedsQuotes(const char* text) const;
  // True for a missing-value text of the data file (empty, ".", "?",
  // "NULL", "#N/A" ...).
  bool IsMissingDataText(const char* text) const;
  // The target's category index for the record's target text (added when
  // new, without a row), or the missing code.
  double GetRecordTargetCategory(RecordField* fields);
  // Per-category factors of balancing modes 1 and 2 (malloc), or null.
  double* ComputeBalanceFactors(int mode);
  // Balanced row weights of balancing mode 3: 0 or 18.
  int ComputeBalanceWeights();
  void ReleaseAllCategories();
  // A zeroed array of one double per target category (malloc), or null.
  double* AllocateCategoryVector();
  // Column of the variable with this name (without regard to case), -1.
  int FindVariableColumn(const char* name);
  // True when the row is a copy made by balancing.
  bool IsReplicaRow(int row) const;
  // Clears in rows every replica whose original is in originals.
  void RemoveReplicasOf(BitSet* rows, const BitSet& originals) const;

  // Binds the cross-validation and validation control variables by name.
  void BindCrossValidationVariable();
  void BindValidationControlVariable();
  void BindControlVariables();
  // True when the reader must keep the variable's values: a role other
  // than unused, an input of the bound PCA transformation, or a control
  // variable of the validation.
  bool IsVariableInUse(const VarClass* variable) const;
  // Clears the references of the project to a variable about to be deleted.
  void ForgetVariableReferences(VarClass* variable);
  // Orders the variable list by column (columns 0 .. columns-1 each held
  // once); false when memory runs out.
  bool SortVariablesByColumn(int columns);
  // Puts the PCA component and generated time-series variables back after
  // a header read (deleting those no longer wanted) and renumbers the list.
  void AttachDerivedVariables(VarClass* pcaChain, VarClass* generatedChain);
  // Before each record pass: the derived variables and the control bindings.
  void RefreshDerivedVariables();
  // After a successful read: the derived variables' data; 0 or a result code.
  int PrepareDerivedData();
  // Re-indexes the target's cost matrices and category weights from the
  // saved category order to the new one.
  void ReorderTargetCategorySettings();

  int ReplicatedRowCount = 0;        // rows added by balancing replication
  bool RepeatingRecordPass = false;  // the records are read again after text met a numeric column
  int* RowSourceRecords = nullptr;   // per row: data record it came from (0 = first after the header)
  int DataMatrixColumns = 0;         // columns of each DataMatrix row
  int BalanceFactorCount = 0;        // entries of the balance factors of the running read
  int WidestVariableName = 0;        // longest variable name (report columns)
  // ==== Decision trees (models/trees) ===================================
  // TreeRouting.cpp: which way a split sends a value.
  // +1 left, -1 right, 0 neither (null split, missing value, a category in
  // neither set); turned for a reversed surrogate.
  int GetSplitDirection(SplitRecord* split, double value);
  // False for a missing value; true for function and ordered splits; a
  // category split only when the value's category is in one of its sets.
  bool SplitAcceptsValue(SplitRecord* split, double value);
  // The first surrogate split of the group that can route the row (the
  // group's surrogates are computed first when they were not); null when
  // surrogates are off or none fits.
  SplitRecord* FindUsableSurrogateSplit(TreeClass* tree, GroupClass* group, int row);
  // Seeds the tree's generator with index * 9156 + the model-build seed.
  void SeedTreeGenerator(TreeClass* tree, int index);
  // FindTerminalGroup, FindTerminalGroupForValues, ListGroupsPreorder,
  // FindSurrogateSplits and ComputeTreeImportance are declared above with the
  // members the model subsystems provide (TreeTraversal.cpp,
  // SurrogateSplits.cpp).
  // TreeTraversal.cpp: deepest level and number of the terminal groups; 0
  // and 0 without a root.
  void ComputeTreeDepthAndSize(TreeClass* tree, int* depth, int* terminalCount);
  // TreeMisclassification.cpp: runs the rows down the tree and adds each
  // counted row to matrix (not cleared first, so folds can add up); with
  // storePredictions the rows' validation predictions and probabilities are
  // set. New array (malloc) of one row per target category, or null.
  MisclassificationRow* TallyTreeMisclassification(TreeClass* tree, BitSet* rows,
                                                   ConfusionMatrix* matrix, bool storePredictions);
  // TreeLiftGain.cpp: lift and gain with one bin per terminal group, from
  // the groups' own rows or from `rows` run down the tree; category -1 for
  // a continuous target. New table (the caller frees and deletes it), or null.
  LiftGainTable* ComputeTreeLiftGain(TreeClass* tree, int category);
  LiftGainTable* ComputeTreeLiftGainForRows(TreeClass* tree, int category, BitSet* rows);
  // The text tables of the tree's lift and gain (rows null: the groups' rows).
  void WriteTreeValueLiftGain(const char* title, TreeClass* tree, BitSet* rows);
  void WriteTreeCategoryLiftGain(const char* title, TreeClass* tree, double category,
                                 BitSet* rows);
  // Chains the groups in preorder through their list links after *last.
  void LinkGroupsPreorder(GroupClass* group, GroupClass** last);
  // Error statistics of a regression tree over a row set (predictions given,
  // else the tree's own); returns the mean squared error.
  double ComputeTreeErrorStatistics(TreeClass* tree, const BitSet& rows, const double* predictions,
                                    double* maxError, double* meanAbsoluteError,
                                    double* meanAbsolutePercentError, double* variation,
                                    double* normalizedMse, double* rootMse, double* correlation,
                                    double* targetVariance, int* rowCount);

  // -- Tree reports (models/trees/TreeReport*.cpp)
  // The text of one side of a split into out (size bytes, cut with "..."):
  // a function split's formula, "name <= value" / "name > value" for an
  // ordered split, "name = {a, b}" for a category split; withName false
  // leaves out the name (and its "= ").
  void FormatSplitCondition(SplitRecord* split, char* out, int size, bool leftSide,
                            bool withName);
  // The regression statistics block of a tree over rows (the given
  // predictions, else the tree's own).
  void WriteTreeRegressionStatistics(TreeClass* tree, BitSet* rows, double* predicted);
  // "Overall Importance of Variables"; nothing when no variable has any.
  void WriteTreeVariableImportance(TreeClass* tree);
  // "Terminal Nodes" of a categorical and of a continuous target.
  void WriteTerminalNodesByCategory(TreeClass* tree);
  void WriteTerminalNodesByTarget(TreeClass* tree);
  // "Node Splits": WriteGroupReport of every group in group-number order.
  void WriteNodeSplits(TreeClass* tree);
  // "Misclassification Tables" of the tree's rows (tallied afresh into
  // TrainingConfusion) and, once, of the validation figures the tree holds.
  void WriteTreeMisclassificationTables(TreeClass* tree);
  // The tree's lift and gain tables, one per target category in report
  // order (one table for a continuous target), under the title when given.
  void WriteTreeLiftGain(const char* title, TreeClass* tree, BitSet* rows);
  // "Confusion Matrix" and "Sensitivity & Specificity" of a classifier from
  // TrainingConfusion and ValidationConfusion; nothing for a continuous
  // target.
  void WriteConfusionMatrixReport();
  void WriteSensitivitySpecificityReport(BitSet* trainingRows, BitSet* validationRows);
  // "Focus Category Report" from the model-size table and the confusion
  // matrices; nothing without a focus category or a model-size table.
  void WriteFocusCategoryReport();
  // Every report section of the single tree, in order, after it has been
  // grown, pruned, validated and its predictions stored.
  void WriteSingleTreeReport();
  int NextGroupNumber = 0;           // last group number given; raised before each new group takes it
  // ==== end of decision trees ==========================================

  // ==== Training and validation rows, bound PCA transformation, summary
  // sections and the analysis run (ValidationRows.cpp, ValidationFiles.cpp,
  // CrossValidationFolds.cpp, PcaTransform.cpp, SummaryReport.cpp,
  // AnalysisRun.cpp)

  // -- Validation methods and control variables (ValidationRows.cpp)
  // The method a build uses: in a time series 3 when the last rows validate
  // it, else 1; method 7 without a bound validation control variable is 2.
  int ResolveValidationMethod(int method);
  // out := the data rows whose validation-control category is the selected one.
  void SelectValidationRowsByControlVariable(int unused, BitSet* out);
  // out := the last `count` data rows when a time series validates with them.
  void SelectTimeSeriesHoldoutRows(int count, int unused, BitSet* out);
  // training := training without validation and without the replicas of
  // validation rows.
  void RemoveValidationRows(BitSet* training, BitSet* validation);
  // The stratified systematic hold-out sample of `fraction` of `rows`,
  // ordered by target value, ties in the order of draws from `seed`.
  void SelectHoldoutRows(int seed, double fraction, BitSet* rows, BitSet* holdout,
                         bool ignoreReplicas);
  // The same sample drawn among the rows that are not replicas.
  void SelectHoldoutRowsOriginalOnly(int seed, double fraction, BitSet* rows, BitSet* holdout);
  // The validation-method lines of the project parameters.
  void WriteValidationMethodReport();
  // Divides rows into folds (by the control variable, one row per fold, or
  // stratified systematic folds); *folds receives a new array the caller
  // frees with FreeCrossValidationFolds. Returns the number of folds.
  int CreateCrossValidationFolds(BitSet* rows, CrossValidationFold** folds, int count,
                                 int seedOffset);
  int CreateFoldsByControlVariable(BitSet* rows, CrossValidationFold** folds);
  int CreateLeaveOneOutFolds(BitSet* rows, CrossValidationFold** folds, int count);

  // -- Row files (ValidationFiles.cpp)
  // Copies the header and the data-file record of every row in `rows` to
  // path; the number of records written.
  int WriteTrainingRows(const char* path, BitSet* rows);
  // The validation-row file of a build; false (with a report line) when it
  // cannot be created.
  bool OpenValidationDataFile();
  void WriteValidationValueRow(int row, double actual, double predicted);
  void WriteValidationCategoryRow(int row, int actual, int predicted);
  void CloseValidationDataFile();

  // -- Bound PCA transformation (PcaTransform.cpp)
  VarClass* CreatePcaComponentVariable(int component, int* columnCounter);
  // Merges the component variables (chain detached before a read, or null)
  // back into the variable list.
  void AddPcaComponentVariables(VarClass* chain);
  int BindPcaTransformVariables(PcaModel* model);
  int ResolvePcaTransformCategories(PcaModel* model);
  bool MarkPcaInputVariables(PcaModel* model);
  void ClearPcaInputMarks();
  void CopyPcaSurrogateLists(PcaModel* model);
  bool ResolveSurrogateListVariables(SurrogateEntry* first);
  double GetPcaInputSurrogateValue(int row, CorrelationColumn* column, VarClass* variable);
  int ApplyPcaTransform(PcaModel* model);
  int WritePcaTransformedData(const char* path);
  // True when the bound transformation is switched on and bound.
  bool IsPcaTransformApplied() const { return UseBoundPca && BoundPca != nullptr; }
  // (GetCorrelationColumnValue, declared with the statistical-model
  // services, is defined in PcaTransform.cpp.)
  // Component `component` of a record given as values by data column.
  double ComputePcaComponent(PcaModel* model, int component, const double* values);
  // The value of input column `column` of the transformation for a record
  // given as values by data column: a missing value becomes the model's
  // surrogate estimate (else the column's default) when replaceMissing,
  // else the result is the missing code; an indicator column gives 1 or 0;
  // with centre the column's mean is subtracted and the result divided by
  // its standard deviation unless the project analyses covariances.
  // Nothing in a run calls it.
  double GetCorrelationColumnValueFromValues(PcaModel* model, const double* values, int column,
                                             bool centre, bool replaceMissing);
  // The value of a component variable of the transformation at a data row,
  // from the row's input values; the missing code for another variable.
  double ComputePcaOutputValue(PcaModel* model, VarClass* output, int row);
  // Stores at a row the value of every component variable whose role is
  // predictor or target.
  void StorePcaOutputValues(PcaModel* model, int row);

  // -- Summary report sections (SummaryReport.cpp)
  void WriteProjectParameters();
  void WriteInputDataReport();
  void WriteVariableSummary();
  void WriteCategorySummary();
  void WriteCategoryList();
  void WriteContinuousStatistics();
  // Cross tables of the category summary: rows by variable category (and
  // missing) against target category (and missing), or the mean target per
  // variable category (column 0) with its row count (column 1).
  void CountCategoryTable(VarClass* variable, NEWMAT::Matrix& table);
  void MeanCategoryTable(VarClass* variable, NEWMAT::Matrix& table);
  // Weighted mean and population variance of a column over the rows.
  void ComputeWeightedMeanAndVariance(int column, BitSet* rows, double* mean, double* variance);

  // -- The analysis run (AnalysisRun.cpp)
  int ValidateProjectSettings(bool requireTarget);
  int RunAnalysis();
  // The steps of RunAnalysis, which keeps any exception from leaving the run.
  int RunAnalysisSteps();
  // When a stop signal ended the run: "Analysis aborted." and the signal
  // into the report, before the report log closes, so that both name it.
  void ReportStopSignal();
  int PrepareAnalysisRows();
  void ConfigureCategoryPools();

  // ==== Single decision tree and surrogate predictor variables
  // (project/PredictorMedians.cpp; models/trees: SurrogateVariables.cpp,
  // SurrogateReport.cpp) ==================================================
  // Default value of every predictor (and of the target when asked): the
  // weighted median of a continuous variable, the weighted mode of a
  // categorical one over all data rows; the others get the missing code.
  // withSpread also stores the interquartile range in Spread (floored to 1
  // with spreadFloorOne). Sets MediansComputed, and MediansWithSpread to
  // withSpread.
  void ComputePredictorMedians(bool withSpread, bool spreadFloorOne, bool includeTarget);
  // The weighted median (continuous) or mode (categorical) of a variable
  // over all data rows, or over `rows` when given; *spread receives the
  // interquartile range of a continuous variable (the missing code for a
  // categorical one) when given.
  double VariableMedianOrMode(VarClass* variable, double* spread);
  double VariableMedianOrModeInRows(VarClass* variable, double* spread, const BitSet* rows);
  // Surrogate predictor variables of every eligible predictor (continuous,
  // or with exactly two categories), fitted over `rows` (the training rows;
  // null for every data row); serial, or on MaxThreads workers when more
  // than 10 predictors are eligible. Sets SurrogatesComputed; returns the
  // stop flag.
  bool ComputeSurrogates(const BitSet* rows);
  // One predictor's list from every other predictor; `scratch` has room for
  // one entry per predictor.
  void ComputeVariableSurrogates(VarClass* variable, SurrogateEntry** scratch, const BitSet* rows);
  // One least-squares polynomial of `degree` of the predictor on the
  // surrogate (on the indicator of `category` for a categorical surrogate);
  // a new entry, or null when the fit is not accepted.
  SurrogateEntry* FitPolynomialSurrogate(VarClass* predictor, VarClass* surrogate, int degree,
                                         bool twoCategoryPredictor, int category,
                                         const BitSet* rows);
  // The closed-form fit of a two-category predictor on a category indicator.
  SurrogateEntry* FitCategorySurrogate(VarClass* predictor, VarClass* surrogate, int category,
                                       const BitSet* rows);
  // The best accepted degree (1 to SurrogateMaxPolyOrder) for one pair.
  SurrogateEntry* FindBestPolynomialSurrogate(VarClass* predictor, VarClass* surrogate,
                                              int category, const BitSet* rows);
  SurrogateEntry* FindBestTwoCategorySurrogate(VarClass* predictor, VarClass* surrogate,
                                               const BitSet* rows);
  // The predictor's value for a data row from its first usable surrogate;
  // without one its default value (useDefault) or the missing code.
  double GetSurrogateValue(int row, VarClass* variable, bool useDefault);
  // The "Surrogate Variables" section.
  void WriteSurrogateReport();
  // The model size to use from an error curve (TreeCrossValidation.cpp):
  // the smoothed minimum over values[start..count-1] (moving average of
  // `window` entries), the raw minimum near it into *minimum, and into
  // *chosen (when given) the smallest model within the allowance (errors[m]
  // when errors are given, else factor times the smoothed minimum), looking
  // from the end when preferLater. Returns *minimum.
  int ChooseOptimalModelSize(const double* values, const double* errors, double factor, int count,
                             int start, int window, int* minimum, int* chosen, bool preferLater);
  // Training prediction of every analysis row from the group where it stops
  // (TreePrediction.cpp): the assigned category (and the focus category's
  // probability) or the target mean; the missing code without a root.
  // False when memory runs out.
  bool StoreTreePredictions(TreeClass* tree);
  // ==== end of single decision tree ======================================

  // ==== Time-series projects (project/TimeSeriesVariables.cpp,
  // TimeSeriesPreparation.cpp, TimeSeriesLagHistory.cpp,
  // TimeSeriesPredictions.cpp, TimeSeriesReport.cpp, Autocorrelations.cpp)
  // Rebuilds the generated variables from the generation flags, keeping the
  // role and statistics of a variable of the same source, kind and span in
  // the old chain (the current generated variables when null). 0.
  int CreateTimeSeriesVariables(VarClass* oldChain);
  // Generated variables of one source and kind over spans first..last.
  void CreateGeneratedVariableRange(VarClass* source, int first, int last, int kind,
                                    int* columnCounter, VarClass** head, VarClass** tail,
                                    int width, VarClass* oldChain);
  // Stores every generated value (role predictor or target) of one row.
  void ComputeGeneratedValues(int row, bool targetOnly);
  double GetGeneratorSourceValue(int row, VarClass* source);
  // The largest span among generated predictors and targets, at most RowCount.
  int ComputeLargestLagInUse();
  // The whole preparation after a time-series read: gaps filled, table,
  // target transformed, generated values stored. 0, or a result code with
  // its report line (fewer than two target values, an exponential trend
  // that cannot be started).
  int PrepareTimeSeriesData();
  double InterpolateMissingTarget(int row);
  // Rows of the new table (data rows plus forecast rows); -1 without memory.
  int BuildTimeSeriesTable(bool restore);
  int TransformTimeSeriesTarget();
  void ApplyFirstDifferences();
  int ChooseAndRemoveTrend();
  double FitLinearTrend(double variance, double* intercept, double* slope);
  double FitExponentialTrend(double variance, double* a, double* b, double* c);
  bool FitExponentialTrendParameters(double* a, double* b, double* c);
  // Start values of the exponential fit; false with fewer than 8 rows or
  // equal first and last eighth means.
  bool ExponentialTrendStart(double* a, double* b, double* c);
  void SubtractTrend();
  void StabilizeVariance();
  // Sets the target's power transform to none.
  void ClearPowerTransform();
  // The checks of a time-series run before any model is built: 0, or a
  // result code with its report line.
  int CheckTimeSeriesSettings();
  bool HasGeneratedPredictor();
  // Lag history and the target's transformation (TimeSeriesLagHistory.cpp).
  bool AllocateLagHistory();
  void FreeLagHistory();
  void PushLagHistory(RecordField* fields, int count);
  void ComputeLagVariables(RecordField* fields, int count);
  double RemoveTimeSeriesTrend(int row, double value);
  // The target value as the preparation transformed the training target
  // (trend, first difference from `previous`, stabilisation).
  double TransformTimeSeriesValue(int row, double value, double previous);
  double RestoreTimeSeriesValue(int row, double value);
  double UndoDifferencing(int row, double value);
  void SetDifferencingBase(int row, double value);
  // Predictions, validation and forecasts into the table
  // (TimeSeriesPredictions.cpp): the table's row count, or -1 with a report
  // line when the recursion would read before the first row or memory runs
  // out.
  int ComputeTimeSeriesPredictions(bool inSample, bool validation, bool future, double* out);
  int ComputeTimeSeriesForecast();
  int ComputeTimeSeriesValidation();
  // Report (TimeSeriesReport.cpp).
  // The built model's fitted rows, held-out end and forecasts into the
  // table, then the report section; true outside a time series. False (with
  // the report line) when the series cannot carry the recursion.
  bool PredictAndReportTimeSeries();
  void WriteTimeSeriesReport();
  void WriteTimeSeriesStatistics(int first, int end);
  // The validation values table when the end is validated and printed.
  void WriteValidationValuesIfRequested();
  void WriteValidationTimeSeriesValues();
  void WriteForecastTimeSeriesValues();
  // Writes the forecast rows to TimeSeriesForecastFile; false (with the
  // report line and FailedOutputMessage) when it cannot be written.
  bool WriteForecastFile();
  // Autocorrelations and Hurst (Autocorrelations.cpp); the tables are new
  // (release them with Delete(true)) or null.
  CorrelogramTable* ComputeAutocorrelations(int maximumLag);
  CorrelogramTable* ComputePartialAutocorrelations(int rows, CorrelogramTable* table,
                                                   int maximumLag);
  CorrelogramTable* ComputeSeriesAutocorrelations(int count, const double* values,
                                                  int maximumLag);
  void WriteCorrelogram(CorrelogramTable* table);
  double HurstRescaledRange(int first, int end);
  double HurstDispersional(int first, int end);
  // The block-variance estimate of the Hurst exponent of the target rows
  // first..end - 1 (HurstRescaledRangeVariantOf); the report prints the other two.
  double HurstRescaledRangeVariant(int first, int end);
  int LagHistoryPushes = 0;          // records pushed since the history was allocated
  double MinimumTargetValue = 0.0;   // smallest target value after filling
  // ==== end of time-series projects =====================================

  // ---- Hooks to the user interface, all null in a new project
  EngineHooks Hooks;

private:
  // Returns the categories of every variable to the category pool.
  void ReturnVariableCategories();
};
