// The build of one cascade-correlation network from data rows: the rows
// become training (and validation) cases, the engine grows the network,
// and the result is a CascadeClass with its model-size table.
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/BitSet.h"
#include "models/neural/cascade/CascadeEngine.h"
#include "models/neural/cascade/CascadeModel.h"
#include "models/common/NeuralData.h"
#include "platform/MessagePump.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/VarClass.h"

namespace
{

// The encoded cases of a row set, owning their inputs and goals.
struct CascadeCases
{
  // The cases hold raw pointers into inputs and goals, and set points at cases. None of the three
  // vectors may be resized once the rows are encoded, and a copy of this struct would still point
  // into the vectors of the one it was copied from.
  std::vector<double> inputs, goals;
  std::vector<CascadeCase> cases;
  CascadeDataSet set;
};

// Two categories share one output that stands for category 1, while three or more get an output
// each: 2 categories give 1 output, 4 give 4.
int OutputCountOf(ProjectClass* project)
{
  if (!project->TargetIsCategorical)
    return 1;
  return project->TargetCategoryCount > 2 ? project->TargetCategoryCount : 1;
}

// Goals of a target value: the scaled value, or 0.95 for the row's
// category and 0.05 for the others (one output: category 1).
void EncodeGoals(ProjectClass* project, const CascadeClass* network, double y, double* goals)
{
  if (!project->TargetIsCategorical)
  {
    // With limits 10 and 30 a target of 15 becomes 5 / 20 = 0.25. Equal limits divide by 1 instead
    // of 0. The result is not clamped, so a value outside the limits gives a goal below 0 or above
    // 1.
    const double range = network->targetHigh - network->targetLow;
    goals[0] = (y - network->targetLow) / (range != 0 ? range : 1);
    return;
  }
  // The small addition keeps a category stored as 1.99999999999 from being cut down to 1. Goals of
  // 0.95 and 0.05 are used below because a logistic output reaches them at a finite sum, while 1
  // and 0 would push its weights without limit.
  const int category = static_cast<int>(y + 1e-10);
  if (network->outputCount == 1)
    goals[0] = category == 1 ? 0.95 : 0.05;
  else
    for (int o = 0; o < network->outputCount; o++)
      goals[o] = o == category ? 0.95 : 0.05;
}

// Encodes the rows (ascending) into cases; a row whose target or weight is
// unusable, or whose inputs cannot be formed, leaves the set. With
// showStatus the progress shows every tenth row and the window stays live.
// False when memory runs out.
bool EncodeRows(ProjectClass* project, const CascadeClass* network, BitSet* rows,
                CascadeCases* out, bool showStatus)
{
  const double missing = project->MissingValueCode;
  const int I = network->inputCount, O = network->outputCount;
  try
  {
    const int n = rows->CountSetBits(0, -1);
    // Both arrays get their full size now because each case keeps addresses inside them. The row
    // count is an upper bound, so skipped rows leave an unused tail. A network without inputs
    // still gets one slot per row, which keeps the address taken below within the array.
    out->inputs.assign(static_cast<size_t>(n) * (I > 0 ? I : 1), 0.0);
    out->goals.assign(static_cast<size_t>(n) * O, 0.0);
    out->cases.clear();
    out->cases.reserve(n);
    std::vector<double> values(project->ColumnCount + 1);
    int k = 0;
    for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    {
      if (showStatus && k % 10 == 0)
      {
        project->SetActivityText("Preparing data for the analysis (%.0lf%%)",
                                 100.0 * k / (n > 0 ? n : 1));
        PumpUiMessages();
      }
      for (int c = 0; c < project->ColumnCount; c++)
        values[c] = NeuralDataValue(project, r, c);
      const double y = project->GetTargetValue(r);
      const double w = project->GetCategoryRowWeight(r);
      double* x = &out->inputs[static_cast<size_t>(k) * (I > 0 ? I : 1)];
      // The comparison of w with itself rejects NaN. A weight of zero or less is accepted in time
      // series mode and nowhere else.
      const bool weightUsable = w != missing && w == w && (w > 0 || project->TimeSeriesMode);
      if (y == missing || !weightUsable || !CascadeInputVector(project, network, values.data(), x))
      {
        // Clearing the current bit does not upset the loop, which searches on from r. As k stays
        // put, the next usable row overwrites this slot. The caller's row set changes too: after a
        // full pass it holds exactly the rows that became cases.
        rows->ClearRange(r, r);
        continue;
      }
      double* g = &out->goals[static_cast<size_t>(k) * O];
      EncodeGoals(project, network, y, g);
      out->cases.push_back(CascadeCase{x, g, w});
      k++;
    }
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
  // The target variance is not set here; the build computes it afterwards for a numeric target.
  out->set.caseCount = static_cast<int>(out->cases.size());
  out->set.cases = out->cases.data();
  out->set.targetLow = network->targetLow;
  out->set.targetHigh = network->targetHigh;
  return true;
}

// True when every case has the same goals.
bool AllGoalsEqual(const CascadeCases& cases, int outputs)
{
  // Goals are compared exactly, after scaling. A set of one case or none counts as equal.
  for (size_t k = 1; k < cases.cases.size(); k++)
    for (int o = 0; o < outputs; o++)
      if (cases.cases[k].goals[o] != cases.cases[0].goals[o])
        return false;
  return true;
}

} // namespace

// A failure deletes the network and returns null. *memoryFailed becomes true for memory failures
// alone, so a caller can tell them from unusable inputs, too few rows or equal targets. Both row
// sets may lose rows during encoding.
CascadeClass* BuildCascadeNetwork(ProjectClass* project, BitSet* training, BitSet* validation,
                                  int minNeurons, int maxNeurons, int seed, bool report,
                                  bool validationSteers, bool showStatus, bool* memoryFailed)
{
  if (memoryFailed)
    *memoryFailed = false;
  // The cases (targets and inputs of each row) say so without the full
  // stop the other failures carry, as the report has always printed them.
  auto failMemory = [&](CascadeClass* network, bool cases = false) {
    if (report)
      ReportPrintf(project, "\nError: %s\n",
                   cases ? "There is insufficient memory available to run this analysis"
                         : "There is insufficient memory available to run this analysis.");
    if (memoryFailed)
      *memoryFailed = true;
    delete network;
    return nullptr;
  };
  CascadeClass* network = new (std::nothrow) CascadeClass();
  if (!network)
    return failMemory(nullptr);
  VarClass* target = project->TargetVariable;
  // The limits must be in place before any row is encoded, since the goals are scaled by them.
  // Without a target variable, 0 and 1 leave values unchanged.
  network->targetLow = target ? target->RangeLow : 0;
  network->targetHigh = target ? target->RangeHigh : 1;
  if (showStatus)
    project->SetActivityText("Setting up data arrays for Cascade Correlation");

  // The inputs: every predictor that varies among the rows.
  char errorText[120] = "";
  int used = 0, count = 0, listed = 0;
  ModelInput* inputs =
      SetupNeuralData(project, training, nullptr, project->CascadeMissingValues, &used, &count,
                      nullptr, &listed, report, errorText, !showStatus);
  if (!inputs)
  {
    if (report && errorText[0])
      ReportPrintf(project, "\nError: %s\n", errorText);
    delete network;
    return nullptr;
  }
  // From here the network holds the inputs, and the later failure paths delete just the network.
  // Encoding needs the input and output counts set below to lay out its arrays.
  network->modelInputs = inputs;
  network->modelInputCount = network->inputCount = count;
  network->predictorCount = used;
  network->outputCount = OutputCountOf(project);

  CascadeCases train, held;
  if (!EncodeRows(project, network, training, &train, showStatus))
    return failMemory(network, true);
  // Counted after encoding, so rows dropped for a bad target, weight or input do not help reach
  // the minimum of three.
  network->trainingRowCount = train.set.caseCount;
  if (train.set.caseCount < 3)
  {
    if (report)
      ReportPrintf(project,
                   "\nError: There are only %d data rows available. That is not enough to "
                   "perform a Cascade Correlation analysis.\n",
                   train.set.caseCount);
    delete network;
    return nullptr;
  }
  if (AllGoalsEqual(train, network->outputCount))
  {
    if (report)
    {
      ReportPrintf(project, "\nError: All of the target values are the same.\n");
      if (project->CascadeMissingValues == 0)
      {
        ReportPrintf(project, "If many records were removed due to missing values, you may be able\n");
        ReportPrintf(project, "to solve the problem by using the option to replace missing values with medians\n");
        ReportPrintf(project, "or you can use surrogate variables.\n");
      }
    }
    delete network;
    return nullptr;
  }
  // Validation rows are encoded with the inputs and target limits already fixed in the network, so
  // their errors are on the same scale as the training errors.
  if (validation && !EncodeRows(project, network, validation, &held, showStatus))
    return failMemory(network, true);
  if (!project->TargetIsCategorical)
  {
    CascadeBuild::ComputeTargetVariance(&train.set);
    if (validation)
      CascadeBuild::ComputeTargetVariance(&held.set);
    // A validation set of one row (leave-one-out) or of equal targets has
    // no variance of its own: its errors are scaled by the training rows'.
    if (validation && held.set.targetVariance <= 0)
      held.set.targetVariance = train.set.targetVariance;
  }

  if (maxNeurons < 0)
    maxNeurons = 0;
  int rowCount = 0;
  // The engine writes a row for each hidden neuron count it reaches, starting with the network
  // that has none, so a limit of 10 needs 11 rows.
  network->sizeRows = project->AllocateModelSizeTable(maxNeurons + 1, false, &rowCount, nullptr);
  if (!network->sizeRows)
    return failMemory(network);
  network->sizeStep = 1;

  CascadeTrainingParameters p;
  p.maxNewUnits = maxNeurons;
  p.minUnits = minNeurons;
  p.useValueCache = true;
  p.unitType = project->CascadeNeuronType;
  p.candidateCount = project->CascadeCandidateNeurons;
  p.weightRange = project->CascadeWeightRange;
  p.candidateEpochs = project->CascadeCandidateEpochs;
  p.outputEpochs = project->CascadeOutputEpochs;
  p.trainingPatience = project->CascadeTrainStepsWithoutImprovement;
  p.validationPatience = project->CascadeTestStepsWithoutImprovement;
  p.seed = seed;
  p.candidateEpsilon = project->CascadeCandidateEpsilon;
  p.candidateMu = project->CascadeCandidateMu;
  p.candidateDecay = project->CascadeCandidateDecay;
  p.candidateOutputEpsilon = project->CascadeCandidateOutputEpsilon;
  p.candidateOutputMu = project->CascadeCandidateOutputMu;
  p.candidateOutputDecay = project->CascadeCandidateOutputDecay;
  p.outputEpsilon = project->CascadeOutputEpsilon;
  p.outputMu = project->CascadeOutputMu;
  p.outputDecay = project->CascadeOutputDecay;
  p.hasValidation = validation != nullptr;
  // When this is false the validation errors are still measured and recorded, but growth ends on
  // the training error, the neuron limit or a stop.
  p.validationStopsGrowth = validationSteers;
  const int outputType = project->TargetIsCategorical ? CASCADE_ASIGMOID : CASCADE_LINEAR;

  CascadeBuild engine;
  engine.SetProject(project, showStatus);
  // The same parameters must go to this call and to Train: the arrays are sized here from
  // maxNewUnits, and Train does not size them again.
  if (!engine.CreateTrainingNetwork(count, network->outputCount, p, outputType))
    return failMemory(network);
  engine.ResetTrainingNetwork(p.weightRange);
  if (!engine.Train(p, &train.set, validation ? &held.set : nullptr, network->sizeRows))
    return failMemory(network);
  if (!network->CopyFromTrainingNetwork(engine))
    return failMemory(network);
  // Growth may end early. With 10 neurons allowed and 4 installed, the table counts 5 rows, for
  // sizes 0 to 4.
  network->sizeRowCount = network->hiddenCount + 1;
  const double missing = project->MissingValueCode;
  for (int h = 0; h < network->sizeRowCount; h++)
  {
    ModelSizeRow& row = network->sizeRows[h];
    // Errors become percentages, 0.25 turning into 25. An entry holding the missing value code is
    // left alone, as scaling it would make it look like a real error.
    if (row.trainingError != missing)
      row.trainingError *= 100;
    if (row.validationError != missing)
      row.validationError *= 100;
  }
  if (showStatus)
  {
    project->SetStepText("%s", "");
    project->SetActivityText("%s", "");
  }
  return network;
}

// Passes no memory flag, so a null result does not tell the caller whether memory ran out.
CascadeClass* BuildCascadeNetworkDefault(ProjectClass* project, BitSet* training,
                                         BitSet* validation, int minNeurons, int maxNeurons)
{
  return BuildCascadeNetwork(project, training, validation, minNeurons, maxNeurons,
                             project->SeedModelBuild + 13, false, true, true, nullptr);
}
