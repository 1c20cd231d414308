// GEP fitness: the fitness table, the classification and regression
// fitness of an expression, parsimony pressure, and the population pass,
// serial or on the run's worker threads.
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>

#include "foundation/NamedLock.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "models/gep/GepExpress.h"
#include "models/gep/GepProgram.h"
#include "models/gep/GepTrainer.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

// Scores chromosomes and finds the best of a population. ComputeFitness expresses one as a tree,
// has it compiled and run over the weighted training rows, turns the sums into a raw fitness and
// applies parsimony. ComputePopulationFitness does this for the members in turn or passes them to
// the pool through CpfMultiThread; both combine results with PassMerge in member order.
// ComputeFitnessShell instead scores a single member and merges it into a shared record under a
// lock. A raw fitness of 0 means the member is not viable throughout.
const GepFitnessRow GepFitnessTable[] = {
    {"Mean squared error (MSE)", GEP_FITNESS_MSE, 3},
    {"Explained variance (R^2)", GEP_FITNESS_R2, 2},
    {"Root relative squared error (RRSE)", GEP_FITNESS_RRSE, 2},
    {"Number of hits", GEP_FITNESS_HITS, 3},
    {"Number of hits with penalty", GEP_FITNESS_HITS_PENALTY, 1},
    {"Number of hits with precision", GEP_FITNESS_HITS_PRECISION, 3},
    {"Sensitivity & Specificity", GEP_FITNESS_SENSITIVITY_SPECIFICITY, 1},
    {"Absolute selection range", GEP_FITNESS_ABSOLUTE_RANGE, 3},
    {"Relative selection range", GEP_FITNESS_RELATIVE_RANGE, 2},
    {nullptr, 0, 0}};

int ResolveGepFitnessCode(int code, bool categorical)
{
  // AppliesTo is a bit mask: 1 for categorical targets, 2 for the others, 3 for both. R^2 has 2,
  // so asking for it with a categorical target gives the categorical default, as do code 0 and
  // codes that are not in the table.
  const int bit = categorical ? 1 : 2;
  for (const GepFitnessRow* row = GepFitnessTable; row->Name; row++)
    if (code != 0 && row->Code == code)
      return (row->AppliesTo & bit) ? code : (categorical ? 2 : 9);
  return categorical ? 2 : 9;
}

namespace
{
// A divisor that is not above 0 is left out; a negative fitness is 0.
double Ratio(double numerator, double divisor)
{
  // With the divisor left out, the numerator itself comes back, so zero total weight does not lead
  // to a division by zero.
  const double f = divisor > 0 ? numerator / divisor : numerator;
  return f < 0 ? 0 : f;
}

// The program of an expression, compiled once per chromosome; null when
// it cannot be compiled.
GepProgram* CompileExpression(const GepNode* expression, const GeneSlot* genes)
{
  GepProgram* program = new (std::nothrow) GepProgram;
  if (!program)
    return nullptr;
  program->Init();
  if (expression && program->Compile(expression, genes))
    return program;
  // Reached for a null expression as well as a failed compilation; the program has been through
  // Init by then, so Free comes before delete.
  program->Free();
  delete program;
  return nullptr;
}

void FreeProgram(GepProgram* program)
{
  program->Free();
  delete program;
}
} // namespace

double GepTrainer::ClassificationFitness(const GepNode* expression, const GeneSlot* genes,
                                         double* misclass)
{
  *misclass = 1;
  GepProgram* program = CompileExpression(expression, genes);
  if (!program)
    return 0;
  // The distance between rows in RowInputs. It is kept at 1 or more, so it must agree with the
  // layout used when the rows were stored.
  const int width = inputCount > 0 ? inputCount : 1;
  double W = 0, WM = 0, TP = 0, TN = 0, FP = 0, FN = 0, H = 0, R = 0, SSE = 0;
  bool valid = true;
  for (int k = 0; k < rowCount; k++)
  {
    double m;
    // A single row without a valid value rejects the whole expression: the fitness is 0 and
    // misclass keeps its starting 1.
    if (!program->Run(RowInputs + static_cast<size_t>(k) * width, &m))
    {
      valid = false;
      break;
    }
    const double w = RowWeights[k], A = RowTargets[k];
    W += w;
    WM += w * selectionRange;
    // Outputs from 0.5 up count as class 1. An output of 0.7 adds the row's weight to TP when the
    // target is 1 and to FP otherwise.
    if (m >= 0.5)
      (A == 1 ? TP : FP) += w;
    else
      (A == 1 ? FN : TN) += w;
    const double e = std::fabs(m - A);
    // Within the precision a row earns the full selection range; beyond it the error is taken off.
    // With a range of 100 and an error of 0.4 outside the precision, the row earns 99.6 times its
    // weight.
    if (e <= precision)
    {
      H += w;
      R += w * selectionRange;
    }
    else
      R += w * (selectionRange - e);
    SSE += w * e * e;
  }
  FreeProgram(program);
  if (!valid)
    return 0;
  // The share of weight put in the wrong class: W 10, TP 4 and TN 3 give 0.3. It is computed
  // whatever the fitness function.
  if (W > 0)
    *misclass = (W - TP - TN) / W;
  switch (fitnessFunction)
  {
  case GEP_FITNESS_HITS:
    return Ratio(TP + TN, W);
  case GEP_FITNESS_HITS_PENALTY:
    // An expression that gets no row of one class right scores 0, so answering the same class for
    // all rows is not viable.
    return TP == 0 || TN == 0 ? 0 : Ratio(TP + TN, W);
  case GEP_FITNESS_ABSOLUTE_RANGE:
    return Ratio(R, WM);
  case GEP_FITNESS_SENSITIVITY_SPECIFICITY:
    // If one class has no weight, its rate would be 0/0. Otherwise TP 8, FN 2, TN 9 and FP 1 give
    // 0.8 * 0.9 = 0.72.
    if (TP + FN == 0 || TN + FP == 0)
      return 0;
    return Ratio(TP / (TP + FN) * (TN / (TN + FP)), 1);
  case GEP_FITNESS_HITS_PRECISION:
    return Ratio(H, W);
  case GEP_FITNESS_MSE:
    // Maps the error to a fitness of at most 1 that falls as the error grows: SSE 5 over W 20
    // gives 1/1.25 = 0.8.
    return Ratio(1, 1 + Ratio(SSE, W));
  default:
    return 0;
  }
}

double GepTrainer::RegressionFitness(const GepNode* expression, const GeneSlot* genes,
                                     double* variance)
{
  *variance = 0;
  GepProgram* program = CompileExpression(expression, genes);
  if (!program)
    return 0;
  const int width = inputCount > 0 ? inputCount : 1;
  const double M = selectionRange, P = precision;
  double W = 0, WM = 0, H = 0, R = 0, Q = 0, SSE = 0;
  bool valid = true;
  for (int k = 0; k < rowCount; k++)
  {
    double m;
    if (!program->Run(RowInputs + static_cast<size_t>(k) * width, &m))
    {
      valid = false;
      break;
    }
    const double w = RowWeights[k], y = RowTargets[k];
    W += w;
    WM += w * M;
    const double e = std::fabs(m - y);
    if (e <= P)
    {
      H += w;
      R += w * M;
      Q += w * M;
    }
    else
    {
      R += w * (M - e);
      // The error counts here as a percentage of the target. With M 100, target 50 and output 48,
      // the error of 2 is 4 percent and the row earns 96 times its weight. For targets within
      // 1e-10 of 0 the error itself is scaled by 100, which avoids dividing by almost nothing.
      Q += std::fabs(y) > 1e-10 ? w * (M - 100 * e / std::fabs(y)) : w * (M - 100 * e);
    }
    SSE += w * e * e;
  }
  FreeProgram(program);
  if (!valid)
    return 0;
  const double V = targetVariance;
  const double mse = W > 0 ? SSE / W : 0;
  // With a constant target there is no variance to explain and the result stays 0. Otherwise mse 2
  // against V 8 gives 0.75, and an error above V is held at 0.
  if (V > 0 && W > 0)
  {
    double explained = (V - mse) / V;
    *variance = explained < 0 ? 0 : explained > 1 ? 1 : explained;
  }
  switch (fitnessFunction)
  {
  case GEP_FITNESS_HITS:
  case GEP_FITNESS_HITS_PRECISION:
    return Ratio(H, W);
  case GEP_FITNESS_ABSOLUTE_RANGE:
    return Ratio(R, WM);
  case GEP_FITNESS_RELATIVE_RANGE:
    return Ratio(Q, WM);
  case GEP_FITNESS_R2:
    return *variance;
  case GEP_FITNESS_RRSE:
    // With mse 2 and V 8 the root is 0.5 and the fitness 1/1.5, about 0.67.
    return V > 0 ? 1 / (1 + std::sqrt(mse / V)) : 0;
  case GEP_FITNESS_MSE:
    return 1 / (1 + mse);
  default:
    return 0;
  }
}

double GepTrainer::ComputeFitness(Chromosome* chromosome, double parsimonyWeight,
                                  double* adjusted, double* misclass, double* variance,
                                  double* complexity, bool complexityWanted,
                                  bool simplificationMode, bool algebraic)
{
  evaluations++;
  GeneSlot inlineSlots[16];
  // Up to 16 genes use the stack, which spares an allocation per evaluation. If the larger array
  // cannot be had, the member scores 0 with the outputs' starting values.
  GeneSlot* slots = genes <= 16 ? inlineSlots : new (std::nothrow) GeneSlot[genes];
  *adjusted = 0;
  *misclass = 1;
  *variance = 0;
  *complexity = 0;
  if (!slots)
    return 0;
  for (int g = 0; g < genes; g++)
    slots[g] = GeneSlot{nullptr, 1, 0, 0};
  double size = 0;
  // Mind the order: algebraic is the simplify argument and simplificationMode the link argument.
  // In simplification mode the genes are therefore joined into one tree before it is measured and
  // scored.
  GepNode* tree = ExpressChromosome(algebraic, simplificationMode, *chromosome, genes, slots,
                                    complexityWanted, &size, functionFlags, linkingFlags);
  double raw = 0;
  // No tree means memory ran out; raw stays 0 and the member is not viable.
  if (tree)
    raw = categoricalTarget ? ClassificationFitness(tree, slots, misclass)
                            : RegressionFitness(tree, slots, variance);
  double C = size;
  if (parsimonyWeight > 0)
  {
    // Parsimony adds a bonus for small models and takes nothing off large ones. With 3 genes, head
    // 7 and tail 8, cmin is 5 and cmax 47; a size of 26 lies halfway, so a weight of 0.1
    // multiplies raw by 1.05.
    const double cmin = 2.0 * genes - 1;
    double cmax = genes * (headLength + tailLength + 1.0) - 1;
    // The bounds meet when head and tail lengths add up to 1; widening them keeps the divisor
    // above 0.
    if (cmax == cmin)
      cmax += 1;
    // Sizes outside the bounds are moved to the nearer one, so the factor stays between 1 and 1 +
    // parsimonyWeight. The clamped size is also what *complexity reports; without parsimony it is
    // the plain estimate.
    C = C < cmin ? cmin : C > cmax ? cmax : C;
    *adjusted = raw * (1 + parsimonyWeight * (cmax - C) / (cmax - cmin));
  }
  else
    *adjusted = raw;
  *complexity = C;
  // Linking copies the gene trees, so the slots still own theirs and both sets must be freed.
  FreeGepTree(tree, true);
  for (int g = 0; g < genes; g++)
    FreeGepTree(slots[g].Tree, true);
  if (slots != inlineSlots)
    delete[] slots;
  return raw;
}

namespace
{
// Whether a viable member beats the best so far: in simplification mode by
// at least 1e-6 of raw fitness, or by less (or not at all) with a smaller
// model; otherwise by raw fitness, a tie going to the adjusted fitness.
bool BeatsBest(bool simplification, const Chromosome* c, double bestRaw, double bestAdjusted,
               double bestComplexity)
{
  // Against a best of 0.8 with complexity 20, a fitness of 0.8000005 wins in simplification mode
  // with complexity 18 but loses with 25. In the other mode a full tie goes to the later member,
  // which makes the merge order matter.
  const double u = c->RawFitness;
  if (simplification)
    return u - bestRaw >= 1e-6 || (u > bestRaw && c->Complexity < bestComplexity) ||
           (u == bestRaw && c->Complexity < bestComplexity);
  return u > bestRaw || (u == bestRaw && c->AdjustedFitness >= bestAdjusted);
}

// Guards the running results of a shared fitness record.
NamedLock FitnessRecordLock;

// Merges one member's results into a pass's running best, in member order.
struct PassMerge
{
  bool Simplification;
  double Sum = 0;
  int Viable = 0;
  int Best = 0;
  // These starting values let the first viable member win, apart from a complexity of 1e20 or
  // more. Best is also 0 when nobody is viable, so callers have to look at Viable before using it.
  double BestRaw = 0, BestAdjusted = 0, BestComplexity = 1e20;
  double Misclass = 1, Variance = 0;

  void Add(int m, const Chromosome* c, double misclass, double variance)
  {
    Sum += c->RawFitness;
    // The negated test also turns away a NaN. Members with fitness 0 still count in the average,
    // because it is divided by the population size.
    if (!(c->RawFitness > 0))
      return;
    Viable++;
    if (BeatsBest(Simplification, c, BestRaw, BestAdjusted, BestComplexity))
    {
      Best = m;
      BestRaw = c->RawFitness;
      BestAdjusted = c->AdjustedFitness;
      BestComplexity = c->Complexity;
      Misclass = misclass;
      Variance = variance;
    }
  }
};

// Passes in progress over every trainer of the run, and the lock that
// keeps one pass at a time on the run's pool.
std::atomic<int> PassesInProgress(0);
// Held by CpfMultiThread from setting the work function until the results are merged.
std::mutex MultiThreadPassLock;
ThreadPool* RunPool = nullptr;
int RunThreads = 1;

// The shared record of one parallel pass.
struct ParallelPass
{
  GepTrainer* Trainer;
  Chromosome** Population;
  bool Simplification, Algebraic;
  double Parsimony;
  // The next member to score. Threads draw from it until it passes the population size, so a slow
  // member does not hold up the others.
  std::atomic<int> Next;
  double* Misclass; // per member
  double* Variance; // per member
};

int GepTrainThread(void* data, int)
{
  ParallelPass* pass = static_cast<ParallelPass*>(data);
  GepTrainer* t = pass->Trainer;
  ProjectClass* project = t->Project;
  for (;;)
  {
    // Tested between members, so a stop lets the current one finish. Members never drawn keep the
    // fitness of 0 that CpfMultiThread gave them.
    if (project->Status && project->Status->IsStopped())
      break;
    // The atomic increment gives each index to one thread only. That thread alone writes the
    // member and its Misclass and Variance entries, so no lock is needed here.
    const int m = pass->Next++;
    if (m >= t->populationSize)
      break;
    Chromosome* c = pass->Population[m];
    double adjusted, complexity;
    c->RawFitness = t->ComputeFitness(c, pass->Parsimony, &adjusted, &pass->Misclass[m],
                                      &pass->Variance[m], &complexity, true,
                                      pass->Simplification, pass->Algebraic);
    c->AdjustedFitness = adjusted;
    c->Complexity = complexity;
  }
  return 0;
}
} // namespace

void GepTrainer::ComputeFitnessShell(GepFitnessShellRecord* record, int member)
{
  if (!record || !record->Population || member < 0 || member >= record->MemberCount)
    return;
  Chromosome* c = record->Population[member];
  double adjusted, misclass, variance, complexity;
  const double raw =
      ComputeFitness(c, record->Parsimony, &adjusted, &misclass, &variance, &complexity,
                     record->ComplexityWanted, record->Simplification, record->Algebraic);
  // The costly scoring is done before the lock is taken; only the merging into the record waits
  // for other threads.
  FitnessRecordLock.Enter("ComputeFitnessShell1");
  c->RawFitness = raw;
  c->AdjustedFitness = adjusted;
  c->Complexity = complexity;
  record->Sum += raw;
  if (raw > 0)
  {
    record->Viable++;
    if (variance > record->BestVariance)
      record->BestVariance = variance;
    if (misclass < record->BestMisclass)
      record->BestMisclass = misclass;
    if (BeatsBest(record->Simplification, c, record->BestRaw, record->BestAdjusted,
                  record->BestComplexity))
    {
      record->Best = member;
      record->BestRaw = raw;
      record->BestAdjusted = adjusted;
      record->BestComplexity = complexity;
      record->BestMisclass = misclass;
      record->BestVariance = variance;
    }
  }
  FitnessRecordLock.Leave();
}

void SetGepRunPool(ThreadPool* pool, int threads)
{
  RunPool = pool;
  // A count below 1 is stored as 1, so readers can count on at least one thread.
  RunThreads = threads > 0 ? threads : 1;
}

ThreadPool* GepRunPool()
{
  return RunPool;
}

int GepRunThreads()
{
  return RunThreads;
}

int GepTrainer::CpfMultiThread(bool simplificationMode, bool algebraic, double parsimonyWeight,
                               Chromosome** population, GepPopulationResult* result)
{
  std::lock_guard<std::mutex> hold(MultiThreadPassLock);
  // A single block holds both results: misclass in the first half, starting at 1, and variance in
  // the second, starting at 0. Members skipped by a stop keep these values.
  double* misclass = new (std::nothrow) double[2 * populationSize];
  // Without memory for the members' results the caller scores serially.
  if (!misclass)
    return -1;
  for (int m = 0; m < 2 * populationSize; m++)
    misclass[m] = m < populationSize ? 1 : 0;
  // Clears the fitness of an earlier pass, which would otherwise be merged for members a stop
  // leaves unscored.
  for (int m = 0; m < populationSize; m++)
    population[m]->RawFitness = 0;
  // The record lives on this stack and the threads use it by pointer, so WaitAll has to come
  // before the merge and the return.
  ParallelPass pass{this, population, simplificationMode, algebraic, parsimonyWeight, {0},
                    misclass, misclass + populationSize};
  Pool->SetWorkFunction(GepTrainThread);
  Pool->StartAll(&pass, 0, true);
  Pool->WaitAll();
  // Members merge in member order, so the pass gives the serial pass's best.
  PassMerge merge;
  merge.Simplification = simplificationMode;
  for (int m = 0; m < populationSize; m++)
    merge.Add(m, population[m], pass.Misclass[m], pass.Variance[m]);
  delete[] misclass;
  result->Best = merge.Best;
  result->Average = merge.Sum / populationSize;
  result->Misclass = merge.Misclass;
  result->Variance = merge.Variance;
  result->Viable = merge.Viable;
  return merge.Viable;
}

int GepTrainer::ComputePopulationFitness(const char* prefix, int generation,
                                         bool simplificationMode, bool algebraic,
                                         double parsimonyWeight, Chromosome** population,
                                         GepPopulationResult* result)
{
  (void)generation;
  Activity("Computing population fitness");
  // Only a pass that finds no other in progress uses the pool; one that starts meanwhile scores
  // serially on its own thread instead of waiting. Both ways out must lower the counter, or later
  // passes would all be serial.
  const int mine = ++PassesInProgress;
  if (threadCount > 1 && Pool && mine == 1)
  {
    const int viable =
        CpfMultiThread(simplificationMode, algebraic, parsimonyWeight, population, result);
    // A result of -1 means the parallel pass did not start, and the serial loop below takes over;
    // 0 is a real result with no viable member.
    if (viable >= 0)
    {
      PassesInProgress--;
      Activity("%s", "");
      return viable;
    }
  }
  PassMerge merge;
  merge.Simplification = simplificationMode;
  for (int m = 0; m < populationSize; m++)
  {
    Chromosome* c = population[m];
    double adjusted, misclass, variance, complexity;
    c->RawFitness = ComputeFitness(c, parsimonyWeight, &adjusted, &misclass, &variance,
                                   &complexity, true, simplificationMode, algebraic);
    c->AdjustedFitness = adjusted;
    c->Complexity = complexity;
    merge.Add(m, c, misclass, variance);
    Activity("%sComputing population fitness: %.0lf%%", prefix, 100.0 * m / populationSize);
    // Tested after the merge, so the member just scored still counts and at least one is scored
    // even when a stop is already pending.
    if (Stopped())
      break;
  }
  result->Best = merge.Best;
  result->Average = merge.Sum / populationSize;
  result->Misclass = merge.Misclass;
  result->Variance = merge.Variance;
  result->Viable = merge.Viable;
  Activity("%s", "");
  PassesInProgress--;
  return merge.Viable;
}
