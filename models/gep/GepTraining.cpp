// The training run of one GEP expression: set-up of the trainer, the
// initial population, the training and simplification phases of the
// generation loop with their stop rules and model-size rows, the final
// expression and the refinement of its constants.
#include <chrono>
#include <cstring>
#include <mutex>

#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/ThreadPool.h"
#include "models/gep/GepExpress.h"
#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepModel.h"
#include "models/gep/GepSizeTable.h"
#include "models/gep/GepTrainer.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/StatusClass.h"

namespace
{
// Evolves one expression from settings to finished tree. TrainGepExpression fills a trainer,
// allocates its data, calls Train and takes the tree out before deleting the trainer. Train runs
// GepModelSize over the population for fitness and then, if asked, over the same population for
// smaller size, and turns the best chromosome into a tree whose constants may be refined. Both
// phases share Population and bestIndex, so the index must always match the population as it
// stands. Elapsed time comes from a steady clock, which changes to the system time do not affect.
double SecondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

const char* const GepNoViableText =
    "Error: Unable to create initial population with any viable members.";

// Replaces evolution when the target has a single value. Each gene is one constant symbol, and the
// linking gene refers to gene 0, so the expression yields constantValue. Only member 0 is filled
// in, which is why bestIndex is set to 0.
void GepTrainer::SetConstantModel()
{
  Chromosome* c = Population[0];
  for (int g = 0; g < genes; g++)
  {
    c->Genes[g].Symbols[0] = {0, GEP_SYMBOL_FIXED_CONSTANT};
    c->Genes[g].Constants[0] = constantValue;
  }
  c->Linking.Symbols[0] = {0, GEP_SYMBOL_GENE};
  double adjusted, misclass, variance, complexity;
  c->RawFitness = ComputeFitness(c, 0, &adjusted, &misclass, &variance, &complexity, true, false,
                                 false);
  c->AdjustedFitness = adjusted;
  c->Complexity = complexity;
  accuracyBefore = accuracyAfter = variance;
  misclassBefore = misclassAfter = misclass;
  bestIndex = 0;
}

// Scores and breeds the population until a stop rule applies, and returns the index of the best
// member of the last scored generation. Training and simplification share the loop and differ in
// what counts as an improvement and in the fitness stop. lastImprovement receives the generation
// of the last improvement, not the number of generations run.
int GepTrainer::GepModelSize(const char* prefix, int generationLimit, int stale,
                             bool simplificationMode, bool algebraic, double parsimonyWeight,
                             int* lastImprovement, double seconds, double* variance,
                             double* misclass, bool writeModelSizeRows, int generationOffset)
{
  double bestRaw = 0, bestAdjusted = 0, bestComplexity = 1e20;
  int improvedAt = 1, staleCount = 0;
  double varianceSoFar = 0, misclassSoFar = 1;
  int best = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1;; i++)
  {
    GepPopulationResult pass;
    ComputePopulationFitness(prefix, i, simplificationMode, algebraic, parsimonyWeight,
                             Population, &pass);
    best = pass.Best;
    const Chromosome* b = Population[best];
    const double u = b->RawFitness, G = b->AdjustedFitness, H = b->Complexity;
    *variance = pass.Variance;
    *misclass = pass.Misclass;
    // The best values so far feed the status display and the size rows, while the output
    // parameters hold those of the latest generation.
    if (pass.Variance > varianceSoFar)
      varianceSoFar = pass.Variance;
    if (pass.Misclass < misclassSoFar)
      misclassSoFar = pass.Misclass;
    bool improved;
    // Simplification accepts a clear gain in fitness, or a smaller expression that fits at least
    // as well. From fitness 0.9 and complexity 20, a member with 0.9000005 counts at complexity 18
    // but not at 22, since the gain is below 1e-6. Training takes any gain, with adjusted fitness
    // breaking ties.
    if (simplificationMode)
      improved = u - bestRaw >= 1e-6 || (u > bestRaw && H < bestComplexity) ||
                 (u == bestRaw && H < bestComplexity);
    else
      improved = u > bestRaw || (u == bestRaw && G > bestAdjusted);
    if (improved)
    {
      bestRaw = u;
      bestAdjusted = G;
      bestComplexity = H;
      improvedAt = i;
      staleCount = 0;
    }
    else
      staleCount++;
    if (Stopped())
      break;
    if (!onWorker)
    {
      Project->SetStatusGenerations(i);
      Project->SetStatusStaleGenerations(staleCount);
      Project->SetStatusBestFitness(u);
      Project->SetStatusAverageFitness(pass.Average);
      Project->SetStatusVarianceExplained(varianceSoFar);
      Project->SetStatusMisclassification(misclassSoFar);
    }
    // Rows hold percentages: a misclassification of 0.12 becomes 88 and an explained variance of
    // 0.85 becomes 85. The offset lets simplification rows continue the numbering of the training
    // rows.
    if (writeModelSizeRows && improved)
      AppendGepSizeRow(generationOffset + i, categoricalTarget ? (1 - misclassSoFar) * 100
                                                               : varianceSoFar * 100,
                       categoryIndex);
    // Stop rules.
    if (!simplificationMode && (u >= stopFitness || u >= 0.999999999))
      break;
    // With a limit of 3 and the last improvement in generation 5, the loop ends after generation
    // 8.
    if (staleCount >= stale)
      break;
    // The first pass scores the starting population, so a limit of 100 allows 100 rounds of
    // reproduction and ends after pass 101.
    if (i > generationLimit)
      break;
    // Zero seconds means no time limit.
    if (seconds > 0 && SecondsSince(start) > seconds)
      break;
    // This request ends only the current phase and keeps its result, unlike a full stop, which
    // also makes Train skip simplification.
    if (Project->Status && Project->Status->IsStopEvolving())
      break;
    // Reproduction.
    Activity("%sSelecting members of next generation", prefix);
    SelectNextGeneration(simplificationMode);
    Activity("%sMutating regular genes", prefix);
    ApplyRegularOperators();
    Activity("%s", "");
    // Fixed linking genes are left out here, so they keep the layout written by SetFixedLinking.
    if (evolveLinking)
    {
      Activity("%sMutating homeotic genes", prefix);
      ApplyLinkingOperators();
      Activity("%s", "");
    }
    if (mutateConstants && randomConstantCount > 0)
    {
      Activity("%sMutating random constants", prefix);
      MutateConstants();
      Activity("%s", "");
    }
  }
  *lastImprovement = improvedAt;
  Activity("%s", "");
  return best;
}

// Expects the populations, symbol tables and training rows to be ready. Returns false if no usable
// initial population was found or no final tree could be built; otherwise the tree is in
// FinalTree.
bool GepTrainer::Train(bool writeModelSizeRows)
{
  Random.Seed(static_cast<uint32_t>(Project->SeedModelBuild + 13));
  double variance = 0, misclass = 1;
  if (constantTarget)
  {
    SetConstantModel();
    generationsUsed = 0;
  }
  else
  {
    Activity("Creating the initial population");
    const auto start = std::chrono::steady_clock::now();
    if (!CreateInitialPopulation())
    {
      // A stop by the user also makes the creation fail, and must not be reported as a lack of
      // viable members.
      noViableMembers = !Stopped();
      if (!onWorker && noViableMembers)
        ReportPrintf(Project, "%s\n", GepNoViableText);
      return false;
    }
    double seconds = trainSeconds;
    if (seconds > 0)
    {
      // Time spent on the initial population counts against the training limit: 60 seconds less 15
      // leaves 45. The remainder must stay above zero, because zero would lift the limit.
      seconds -= SecondsSince(start);
      // The initial population used up the time: one generation still runs.
      if (seconds <= 0)
        seconds = 1e-9;
    }
    bestIndex = GepModelSize("Training: ", maxGenerations, staleLimit, false, false, parsimony,
                             &generationsUsed, seconds, &variance, &misclass, writeModelSizeRows,
                             0);
  }
  // Clears a request that ended training early, so that it does not end simplification as well.
  if (Project->Status)
    Project->Status->SetStopEvolving(false);
  accuracyBefore = variance;
  misclassBefore = misclass;
  complexityBefore = Population[bestIndex]->Complexity;
  simplifyGenerationsUsed = 0;
  if (simplifyGenerations > 0 && !Stopped() && !constantTarget)
  {
    if (!onWorker)
      Project->SetStepText("Simplifying the model");
    Chromosome* saved = NewChromosome();
    if (saved)
    {
      // Breeding goes on in the same population, so the trained best has to be kept in a separate
      // copy.
      CopyChromosome(saved, Population[bestIndex]);
      int improvedAt = 0;
      double v2 = 0, m2 = 1;
      const int best = GepModelSize("Simplifying: ", simplifyGenerations, simplifyStaleLimit, true,
                                    algebraicSimplify, 0.01, &improvedAt, simplifySeconds, &v2,
                                    &m2, writeModelSizeRows, generationsUsed);
      const Chromosome* b = Population[best];
      const double u = b->RawFitness, s = saved->RawFitness;
      // Applies the same test as the loop, now against the trained model. If it fails, the saved
      // copy overwrites the best member of the last generation.
      if (u - s >= 1e-6 || (u > s && b->Complexity < saved->Complexity) ||
          (u == s && b->Complexity < saved->Complexity))
      {
        accuracyBefore = v2;
        misclassBefore = m2;
        simplifyGenerationsUsed = improvedAt;
      }
      else
        CopyChromosome(Population[best], saved);
      // Correct in both cases, since that slot now holds either the simplified winner or the
      // restored original.
      bestIndex = best;
      FreeChromosome(saved, genes);
    }
  }
  complexityAfter = Population[bestIndex]->Complexity;

  // The final expression: the genes linked into one tree.
  GeneSlot inlineSlots[16];
  // Up to 16 genes use the array on the stack; only larger counts need the heap, and the test
  // after use must match.
  GeneSlot* slots = genes <= 16 ? inlineSlots : new GeneSlot[genes];
  for (int g = 0; g < genes; g++)
    slots[g] = GeneSlot{nullptr, 1, 0, 0};
  FinalTree = ExpressChromosome(algebraicSimplify, true, *Population[bestIndex], genes, slots,
                                false, nullptr, functionFlags, linkingFlags);
  for (int g = 0; g < genes; g++)
    FreeGepTree(slots[g].Tree, true);
  if (slots != inlineSlots)
    delete[] slots;
  // These defaults stand when refinement does not run.
  accuracyAfter = accuracyBefore;
  misclassAfter = misclassBefore;
  // Only real-valued random constants are refined; type 2 constants are integers, and a constant
  // target has nothing to fit.
  if (FinalTree && refineConstants && useRandomConstants && constantType == 1 &&
      randomConstantCount > 0 && !constantTarget)
    refineResult = RefineConstants(FinalTree, &refineIterations, accuracyBefore, &accuracyAfter,
                                   misclassBefore, &misclassAfter);
  if (Project->Status)
    Project->Status->SetStopEvolving(false);
  return FinalTree != nullptr;
}

// Returns a tree that the caller then owns, or null on failure. The result is cleared first, so it
// holds defined values even if the trainer cannot be allocated.
GepNode* TrainGepExpression(const GepWork& work, int category, int foldIndex, int foldCount,
                            bool writeModelSizeRows, GepExpressionResult* result)
{
  ProjectClass* p = work.Project;
  *result = GepExpressionResult{0, 0, 0, 0, 0, false, false};
  GepTrainer* t = new (std::nothrow) GepTrainer(p, work.Model);
  if (!t)
    return nullptr;
  t->CopySettings();
  t->categoricalTarget = p->TargetIsCategorical;
  // A target with two categories needs only one expression; more than two need one per category.
  t->categoryCount =
      p->TargetIsCategorical && p->TargetCategoryCount > 2 ? p->TargetCategoryCount : 1;
  // Comes after CopySettings, because it replaces the fitness function copied from the project.
  t->fitnessFunction = work.Model->FitnessFunction;
  t->variableCount = work.VariableCount;
  t->inputCount = work.InputCount;
  t->Inputs = work.Inputs;
  t->categoryIndex = category;
  t->foldIndex = foldIndex;
  t->foldCount = foldCount;
  t->onWorker = work.OnWorker;
  t->Pool = GepRunPool();
  t->threadCount = GepRunThreads();
  t->constantTarget = work.ConstantTarget;
  if (work.ConstantTarget)
    t->constantValue = p->TargetIsCategorical
                           ? (category == static_cast<int>(work.ConstantValue) ? 1.0 : 0.0)
                           : work.ConstantValue;
  const int n = t->categoryCount;
  const int k = GlobalConfig.MaxThreads > 0 ? GlobalConfig.MaxThreads : GetProcessorCount();
  // Divides the time limit among the expressions, allowing for as many at once as there are
  // threads. Six expressions on four threads get 4 * 60 / 6 = 40 seconds per minute of the limit,
  // so 10 minutes become 400 seconds each; with enough threads each gets the full time.
  const double share = (n < k ? n : k) * 60.0 / n;
  t->trainSeconds = share * p->GepMaxTrainingMinutes;
  t->simplifySeconds = share * p->GepMaxSimplifyMinutes;
  GepNode* tree = nullptr;
  // Lengths must be known before the populations are allocated below.
  bool ok = t->ComputeGeneLengths();
  if (ok && t->evolveLinking)
    ok = t->BuildLinkingSymbolSet(t->linkingFlags);
  if (ok)
  {
    t->Population = t->AllocatePopulation(t->populationSize);
    t->NextPopulation = t->AllocatePopulation(t->populationSize);
    ok = t->Population && t->NextPopulation && t->BuildSymbolSet(t->functionFlags) &&
         t->ReadTrainingRows(work.Rows);
  }
  if (ok)
  {
    if (!t->evolveLinking)
    {
      // Both populations need the linking gene, since no later random fill writes it when linking
      // is fixed.
      t->SetFixedLinking(t->Population);
      t->SetFixedLinking(t->NextPopulation);
    }
    if (t->Train(writeModelSizeRows))
    {
      tree = t->FinalTree;
      // Ownership passes to the caller; without this the destructor would free the returned tree.
      t->FinalTree = nullptr;
    }
  }
  // The figures are read before the trainer is deleted, and after a failure too, so the caller can
  // see whether viable members were lacking.
  result->Generations = t->generationsUsed;
  result->SimplifyGenerations = t->simplifyGenerationsUsed;
  result->ComplexityBefore = t->complexityBefore;
  result->ComplexityAfter = t->complexityAfter;
  result->Evaluations = t->evaluations.load();
  result->RefinementImproved = t->refinementImproved;
  result->NoViableMembers = t->noViableMembers;
  delete t;
  return tree;
}
