// Set-up of a GEP trainer: its settings, gene lengths, symbol sets, the
// training-row matrix, populations and the initial population.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/BitSet.h"
#include "foundation/DataCache.h"
#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepModel.h"
#include "models/gep/GepTrainer.h"
#include "models/common/NeuralData.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

// Prepares the data that the evolution loop works on and owns it until the destructor runs.
// Settings come first, because the gene lengths follow from the head length and the selected
// functions. Those lengths fix the size of every chromosome buffer, and the weighted symbol tables
// drive the random draws that fill the buffers. Training rows become a dense matrix with one
// weight and one target per row. Gene count, lengths and constant counts are shared by allocation,
// copying and freeing, so they must not change once a chromosome exists.
GepTrainer::GepTrainer(ProjectClass* project, GepModel* model)
    : Project(project), Model(model), populationSize(0), maxInitialTries(0), variableCount(0),
      inputCount(0), categoryCount(1), genes(0), headLength(0), tailLength(0),
      constantsPerGene(0), linkFunction(0), evolveLinking(false), linkHeadLength(0),
      linkTailLength(0), fitnessFunction(0), stopFitness(1.0), precision(0), selectionRange(0),
      threshold(0.5), mutationRate(0), inversionRate(0), isRate(0), risRate(0),
      geneTranspositionRate(0), onePointRate(0), twoPointRate(0), geneRecombinationRate(0),
      linkMutationRate(0), linkInversionRate(0), linkIsRate(0), linkRisRate(0),
      linkOnePointRate(0), linkTwoPointRate(0), maxGenerations(0), staleLimit(0),
      trainSeconds(0), simplifySeconds(0), parsimony(0), algebraicSimplify(false),
      simplifyGenerations(0), simplifyStaleLimit(0), useRandomConstants(false),
      useFixedConstants(false), randomConstantCount(10), fixedConstantCount(0),
      constantMin(-10), constantMax(10), constantType(1), mutateConstants(false),
      constantMutationRate(0.01), fixedConstantText(""), refineConstants(false),
      refineMaxIterations(1000), refineTolerance(1e-8), functionFlags(nullptr),
      linkingFlags(nullptr), Inputs(nullptr), categoricalTarget(false), constantTarget(false),
      constantValue(0), categoryIndex(0), foldIndex(0), foldCount(0), targetMean(0),
      targetVariance(0), onWorker(false), Pool(nullptr), threadCount(1), Population(nullptr),
      NextPopulation(nullptr), Symbols(nullptr), symbolCount(0), terminalCount(0),
      terminalTotal(0), functionTotal(0), symbolTotal(0), LinkSymbols(nullptr),
      linkSymbolCount(0), linkTerminalCount(0), linkTerminalTotal(0), linkFunctionTotal(0),
      linkSymbolTotal(0), bestIndex(0), rowCount(0), RowInputs(nullptr), RowWeights(nullptr),
      RowTargets(nullptr), FinalTree(nullptr), generationsUsed(0), simplifyGenerationsUsed(0),
      complexityBefore(0), complexityAfter(0), accuracyBefore(0), accuracyAfter(0),
      misclassBefore(1), misclassAfter(1), refineIterations(0), refineResult(0),
      refinementImproved(false), noViableMembers(false), evaluations(0)
{
  // Train seeds the generator again with the same value, so its draws do not depend on how many
  // were made before it.
  Random.Seed(static_cast<uint32_t>(project->SeedModelBuild + 13));
}

// Both populations are freed using genes and populationSize, so these must still hold the values
// used at allocation. Inputs and the two flag arrays are borrowed and are not freed here.
// FinalTree is null by now if a caller has taken it over.
GepTrainer::~GepTrainer()
{
  FreePopulation(Population, populationSize);
  FreePopulation(NextPopulation, populationSize);
  free(Symbols);
  free(LinkSymbols);
  free(RowInputs);
  free(RowWeights);
  free(RowTargets);
  FreeGepTree(FinalTree, true);
}

// Parsimony, the simplification limits and the constant counts become zero when their option is
// off, so later code can test the number alone. The flag arrays and the fixed-constant text stay
// in the project, which must therefore outlive the trainer.
void GepTrainer::CopySettings()
{
  ProjectClass* p = Project;
  populationSize = p->GepPopulationSize;
  maxInitialTries = p->GepMaxInitialTries;
  genes = p->GepGenesPerChromosome;
  headLength = p->GepHeadLength;
  linkFunction = p->GepLinkFunction;
  evolveLinking = p->GepEvolveLinking != 0;
  fitnessFunction = p->GepFitnessFunction;
  stopFitness = p->GepStopFitness;
  precision = p->GepHitPrecision;
  selectionRange = p->GepSelectionRange;
  mutationRate = p->GepMutationRate;
  inversionRate = p->GepInversionRate;
  isRate = p->GepIsTranspositionRate;
  risRate = p->GepRisTranspositionRate;
  geneTranspositionRate = p->GepGeneTranspositionRate;
  onePointRate = p->GepOnePointRecombinationRate;
  twoPointRate = p->GepTwoPointRecombinationRate;
  geneRecombinationRate = p->GepGeneRecombinationRate;
  linkMutationRate = p->GepLinkingMutationRate;
  linkInversionRate = p->GepLinkingInversionRate;
  linkIsRate = p->GepLinkingIsTranspositionRate;
  linkRisRate = p->GepLinkingRisTranspositionRate;
  linkOnePointRate = p->GepLinkingOnePointRate;
  linkTwoPointRate = p->GepLinkingTwoPointRate;
  maxGenerations = p->GepMaxGenerations;
  staleLimit = p->GepGenerationsWithoutImprovement;
  parsimony = p->GepUseParsimony ? p->GepParsimonyPressure : 0;
  algebraicSimplify = p->GepAlgebraicSimplification != 0;
  simplifyGenerations = p->GepSimplifyAfterTraining ? p->GepSimplifyGenerations : 0;
  simplifyStaleLimit =
      p->GepSimplifyAfterTraining ? p->GepSimplifyGenerationsWithoutImprovement : 0;
  useRandomConstants = p->GepUseRandomConstants != 0;
  useFixedConstants = p->GepUseFixedConstants != 0;
  randomConstantCount = useRandomConstants ? p->GepConstantsPerGene : 0;
  fixedConstantText = p->GepFixedConstants ? p->GepFixedConstants : "";
  // The null array asks for a count only; the values are parsed later into each gene. With 10
  // random constants and the text 1, 3.5 the count is 2 and each gene holds 12 constants.
  fixedConstantCount = useFixedConstants ? ParseFixedConstants(fixedConstantText, nullptr) : 0;
  constantsPerGene = randomConstantCount + fixedConstantCount;
  constantMin = p->GepConstantMin;
  constantMax = p->GepConstantMax;
  constantType = p->GepConstantType;
  mutateConstants = p->GepMutateConstants != 0;
  constantMutationRate = p->GepConstantMutationRate;
  refineConstants = p->GepRefineConstants != 0;
  refineMaxIterations = p->GepRefineMaxIterations;
  refineTolerance = p->GepRefineTolerance;
  functionFlags = p->GepFunctionSelected;
  linkingFlags = p->GepLinkingSelected;
}

// Finds the largest argument count among the selected functions, which decides how long a tail
// must be. The scan ends at the first table row without a name. A null selection, or one with
// nothing selected, gives 0.
int MaxSelectedArity(const unsigned char* selected)
{
  int largest = 0;
  if (!selected)
    return 0;
  for (int row = 0; row < GepFunctionCount && GepFunctions[row].Name && GepFunctions[row].Name[0];
       row++)
  {
    const int id = GepFunctions[row].Id;
    // Flags are indexed by function id, not by table row, so the id is range-checked before the
    // lookup.
    if (id > 0 && id < GepFunctionFlagCount && selected[id] && GepFunctions[row].ArgCount > largest)
      largest = GepFunctions[row].ArgCount;
  }
  return largest;
}

// Must run after CopySettings and before any chromosome is allocated, since the buffers take their
// size from these lengths. Returns false when the genes cannot be joined by the chosen linking
// function.
bool GepTrainer::ComputeGeneLengths()
{
  // The tail must supply enough terminals even if every head position holds a function of the
  // largest arity. With arity 3 and a head of 7, the 7 functions need 21 arguments, 6 of them
  // functions, which leaves 15 terminals: (3 - 1) * 7 + 1.
  tailLength = (MaxSelectedArity(functionFlags) - 1) * headLength + 1;
  // With no function selected the arity is 0, and a head of 8 would give -7.
  if (tailLength < 0)
    tailLength = 0;
  if (evolveLinking)
  {
    // An evolved linking gene starts with a function, so its head needs at least one position.
    linkHeadLength = Project->GepLinkingHeadLength < 1 ? 1 : Project->GepLinkingHeadLength;
    linkTailLength = (MaxSelectedArity(linkingFlags) - 1) * linkHeadLength + 1;
  }
  else
  {
    const int row = GepFunctionIndex(linkFunction);
    const int b = GepFunctions[row].ArgCount;
    // One gene needs no linking function: its linking gene is one reference.
    if (genes > 1 && b > genes)
      return false;
    // A fixed linking gene has all functions in its head and only gene references in its tail.
    // Four genes and a two-argument function give a head of 3 and a tail of 4, so each gene is
    // used once.
    linkHeadLength = genes - b + 1;
    linkTailLength = (b - 1) * linkHeadLength + 1;
    // This replaces the lengths computed above, which can be zero or negative for a single gene
    // when the function takes two or more arguments.
    if (genes == 1)
    {
      linkHeadLength = 1;
      linkTailLength = 0;
    }
  }
  if (linkTailLength < 0)
    linkTailLength = 0;
  return linkHeadLength >= 1;
}

// Turns the selected rows into a matrix of inputs plus parallel weight and target arrays, all
// indexed by the position k of the row in the selection, not by its number r in the data. On a
// failed allocation the buffers already obtained are left for the destructor.
bool GepTrainer::ReadTrainingRows(const BitSet* rows)
{
  rowCount = rows->CountSetBits(0, -1);
  // Sizes of at least one keep malloc from being asked for zero bytes, whose null result would
  // look like a failure.
  const int n = rowCount > 0 ? rowCount : 1;
  const int width = inputCount > 0 ? inputCount : 1;
  RowInputs = static_cast<double*>(malloc(sizeof(double) * n * width));
  RowWeights = static_cast<double*>(malloc(sizeof(double) * n));
  RowTargets = static_cast<double*>(malloc(sizeof(double) * n));
  if (!RowInputs || !RowWeights || !RowTargets)
    return false;
  ProjectClass* p = Project;
  const double missing = p->MissingValueCode;
  const int mode = p->GepMissingValues;
  int k = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r), k++)
  {
    double* x = RowInputs + static_cast<size_t>(k) * width;
    // The loop has no step of its own, because one pass may fill a single input or a whole run of
    // category indicators.
    for (int i = 0; i < inputCount;)
    {
      VarClass* v = Inputs[i].Variable;
      double value = NeuralDataValue(p, r, Inputs[i].Column);
      if (value == missing)
      {
        // Mode 2 asks for a surrogate value, with the cache locked during the call. In other modes
        // the variable's default value stands in, or 0 when the input has no variable.
        if (mode == 2)
        {
          if (p->Cache)
            p->Cache->Lock("GetGepInputs");
          value = p->GetSurrogateValue(r, v, true);
          if (p->Cache)
            p->Cache->Unlock();
        }
        else
          value = v ? v->DefaultValue : 0;
      }
      // A negative category code marks an input that is used as a plain number.
      if (Inputs[i].CategoryCode < 0)
      {
        x[i++] = value;
        continue;
      }
      // Indicator inputs made from one data column must be adjacent, since the value is read once
      // for the whole run. Codes 1, 2, 3 and a value of 2 give 0, 1, 0; a value matching none of
      // the codes gives all zeros.
      const int column = Inputs[i].Column;
      for (; i < inputCount && Inputs[i].Column == column; i++)
        x[i] = static_cast<int>(value) == Inputs[i].CategoryCode ? 1.0 : 0.0;
    }
    RowWeights[k] = p->GetCategoryRowWeight(r);
    if (p->Cache)
      p->Cache->Lock("GetGepInputs2");
    const double y = p->GetTargetValue(r);
    if (p->Cache)
      p->Cache->Unlock();
    // A categorical target becomes 1 for the category this trainer models and 0 for the others.
    RowTargets[k] = categoricalTarget ? (static_cast<int>(y) == categoryIndex ? 1.0 : 0.0) : y;
  }
  if (!categoricalTarget)
    ComputeTargetStatistics();
  return true;
}

// Computes the weighted mean first and then the weighted variance around it. Weights 1, 1, 2 with
// targets 2, 4, 5 give a mean of 16 / 4 = 4 and a variance of (4 + 0 + 2) / 4 = 1.5.
void GepTrainer::ComputeTargetStatistics()
{
  double W = 0, S = 0;
  for (int i = 0; i < rowCount; i++)
  {
    W += RowWeights[i];
    S += RowWeights[i] * RowTargets[i];
  }
  // With no rows or all weights zero this avoids a division by zero, and both results are 0.
  if (W <= 0)
    W = 1;
  targetMean = S / W;
  double V = 0;
  for (int i = 0; i < rowCount; i++)
    V += RowWeights[i] * (RowTargets[i] - targetMean) * (RowTargets[i] - targetMean);
  targetVariance = V / W;
}

// Lays out the table as inputs, random constants, fixed constants, then functions. PickTerminal
// and PickFunction depend on this order, because each draws from one side of terminalCount. An
// earlier table is freed, so the method can be called again.
bool GepTrainer::BuildSymbolSet(const unsigned char* selected)
{
  // This count sizes the table, so its test must stay the same as the one in the filling loop
  // below.
  int functions = 0;
  for (int row = 0; row < GepFunctionCount; row++)
  {
    const int id = GepFunctions[row].Id;
    if (selected && id > 0 && id < GepFunctionFlagCount && selected[id])
      functions++;
  }
  const int R = randomConstantCount, F = fixedConstantCount;
  terminalCount = inputCount + R + F;
  symbolCount = terminalCount + functions;
  free(Symbols);
  Symbols = static_cast<GepSymbolEntry*>(malloc(sizeof(GepSymbolEntry) * (symbolCount + 1)));
  if (!Symbols)
    return false;
  // Functions share two thirds of the weight when they are fewer than the terminals, otherwise
  // half. With 4 functions and 6 terminals each function weighs 1/6 and each terminal 1/18.
  const double x = functions < terminalCount ? 2.0 / 3.0 : 0.5;
  const double tw = terminalCount > 0 ? (1 - x) / terminalCount : 0;
  const double fw = functions > 0 ? x / functions : 0;
  int k = 0;
  for (int i = 0; i < inputCount; i++)
    Symbols[k++] = {{static_cast<uint16_t>(i), GEP_SYMBOL_INPUT}, tw};
  for (int i = 0; i < R; i++)
    Symbols[k++] = {{static_cast<uint16_t>(i), GEP_SYMBOL_RANDOM_CONSTANT}, tw};
  // Fixed constants are numbered from R upward because their values follow the random ones in a
  // gene's constant array.
  for (int i = R; i < R + F; i++)
    Symbols[k++] = {{static_cast<uint16_t>(i), GEP_SYMBOL_FIXED_CONSTANT}, tw};
  for (int row = 0; row < GepFunctionCount; row++)
  {
    const int id = GepFunctions[row].Id;
    // The symbol stores the table row rather than the function id, so it can index GepFunctions
    // directly.
    if (selected && id > 0 && id < GepFunctionFlagCount && selected[id])
      Symbols[k++] = {{static_cast<uint16_t>(row), GEP_SYMBOL_FUNCTION}, fw};
  }
  terminalTotal = 1 - x;
  functionTotal = x;
  symbolTotal = 1;
  return true;
}

// Builds the table for evolved linking genes, with gene references first and the selected
// functions after them. At least one gene is needed for the weights to be defined.
bool GepTrainer::BuildLinkingSymbolSet(const unsigned char* selected)
{
  int functions = 0;
  for (int row = 0; row < GepFunctionCount; row++)
  {
    const int id = GepFunctions[row].Id;
    if (selected && id > 0 && id < GepFunctionFlagCount && selected[id])
      functions++;
  }
  linkTerminalCount = genes;
  linkSymbolCount = genes + functions;
  free(LinkSymbols);
  LinkSymbols =
      static_cast<GepSymbolEntry*>(malloc(sizeof(GepSymbolEntry) * (linkSymbolCount + 1)));
  if (!LinkSymbols)
    return false;
  int k = 0;
  for (int g = 0; g < genes; g++)
    LinkSymbols[k++] = {{static_cast<uint16_t>(g), GEP_SYMBOL_GENE}, 1.0 / genes};
  for (int row = 0; row < GepFunctionCount; row++)
  {
    const int id = GepFunctions[row].Id;
    if (selected && id > 0 && id < GepFunctionFlagCount && selected[id])
      LinkSymbols[k++] = {{static_cast<uint16_t>(row), GEP_SYMBOL_FUNCTION}, 1.0 / functions};
  }
  // Each group sums to 1, so a draw over the whole table picks a gene or a function with equal
  // chance, however many there are of each. With 4 genes and 2 functions a given gene has a chance
  // of 0.25 / 2 and a given function 0.5 / 2.
  linkTerminalTotal = 1;
  linkFunctionTotal = 1;
  linkSymbolTotal = 2;
  return true;
}

namespace
{
// A weighted draw among entries [first, first + count) whose weights sum
// to total: the first entry at which the running sum reaches the target.
GepSymbol PickWeighted(MersenneRandom& random, const GepSymbolEntry* entries, int first, int count,
                       double total)
{
  // With weights 0.5, 0.25, 0.25 and a target of 0.6, the sum passes from 0.5 to 0.75 and the
  // second entry is taken.
  const double target = random.NextDouble() * total;
  double sum = 0;
  for (int i = first; i < first + count; i++)
  {
    sum += entries[i].Weight;
    if (sum >= target)
      return entries[i].Symbol;
  }
  // Rounding can leave the sum slightly below the target, and then the last entry is used. The
  // range must therefore hold at least one entry.
  return entries[first + count - 1].Symbol;
}
} // namespace

// Draws from the leading part of the table, so the result is an input or a constant and can close
// a branch of the expression.
GepSymbol GepTrainer::PickTerminal()
{
  return PickWeighted(Random, Symbols, 0, terminalCount, terminalTotal);
}

// Draws from the entries after the terminals; at least one function must have been selected.
GepSymbol GepTrainer::PickFunction()
{
  return PickWeighted(Random, Symbols, terminalCount, symbolCount - terminalCount, functionTotal);
}

// Draws over the whole table, so the split between functions and terminals follows the weights set
// in BuildSymbolSet.
GepSymbol GepTrainer::PickAnySymbol()
{
  return PickWeighted(Random, Symbols, 0, symbolCount, symbolTotal);
}

GepSymbol GepTrainer::PickGeneReference()
{
  return PickWeighted(Random, LinkSymbols, 0, linkTerminalCount, linkTerminalTotal);
}

// Linking functions start right after the gene references, so linkTerminalCount is their first
// index.
GepSymbol GepTrainer::PickLinkingFunction()
{
  return PickWeighted(Random, LinkSymbols, linkTerminalCount, linkSymbolCount - linkTerminalCount,
                      linkFunctionTotal);
}

GepSymbol GepTrainer::PickAnyLinkingSymbol()
{
  return PickWeighted(Random, LinkSymbols, 0, linkSymbolCount, linkSymbolTotal);
}

// Builds an empty chromosome from the current gene count and lengths. Zeroed memory matters here:
// if a later allocation fails, the pointers not yet set are null and FreeChromosome can release
// the partial result.
Chromosome* GepTrainer::NewChromosome()
{
  Chromosome* c = static_cast<Chromosome*>(calloc(1, sizeof(Chromosome)));
  if (!c)
    return nullptr;
  c->Genes = static_cast<GepGene*>(calloc(genes > 0 ? genes : 1, sizeof(GepGene)));
  const int length = headLength + tailLength;
  bool ok = c->Genes != nullptr;
  for (int g = 0; ok && g < genes; g++)
  {
    c->Genes[g].Symbols = static_cast<GepSymbol*>(calloc(length > 0 ? length : 1, sizeof(GepSymbol)));
    // A gene always has room for one constant: the constant model of a
    // constant target writes its value there.
    c->Genes[g].Constants =
        static_cast<double*>(calloc(constantsPerGene > 0 ? constantsPerGene : 1, sizeof(double)));
    ok = c->Genes[g].Symbols && c->Genes[g].Constants;
  }
  const int linkLength = linkHeadLength + linkTailLength;
  // An earlier failure also leaves this pointer null, so the single test below covers every
  // allocation after the first.
  c->Linking.Symbols =
      ok ? static_cast<GepSymbol*>(calloc(linkLength > 0 ? linkLength : 1, sizeof(GepSymbol)))
         : nullptr;
  if (!c->Linking.Symbols)
  {
    FreeChromosome(c, genes);
    return nullptr;
  }
  return c;
}

// Accepts null and partly built chromosomes. The gene count must be the one used at allocation, as
// it is not stored in the chromosome.
void GepTrainer::FreeChromosome(Chromosome* chromosome, int geneCount)
{
  if (!chromosome)
    return;
  if (chromosome->Genes)
    for (int g = 0; g < geneCount; g++)
    {
      free(chromosome->Genes[g].Symbols);
      free(chromosome->Genes[g].Constants);
    }
  free(chromosome->Genes);
  free(chromosome->Linking.Symbols);
  free(chromosome);
}

// Returns either a full population or null. The zeroed pointer array lets FreePopulation skip the
// members that were not reached when one allocation fails.
Chromosome** GepTrainer::AllocatePopulation(int count)
{
  Chromosome** population = static_cast<Chromosome**>(calloc(count > 0 ? count : 1, sizeof(Chromosome*)));
  if (!population)
    return nullptr;
  for (int i = 0; i < count; i++)
  {
    population[i] = NewChromosome();
    if (!population[i])
    {
      FreePopulation(population, count);
      return nullptr;
    }
  }
  return population;
}

void GepTrainer::FreePopulation(Chromosome** population, int count)
{
  if (!population)
    return;
  for (int i = 0; i < count; i++)
    FreeChromosome(population[i], genes);
  free(population);
}

// Copies the contents of the buffers, not their pointers, so the two chromosomes stay independent.
// Both must have been created with the current lengths. The fitness values and complexity go
// along, so the copy can be compared without scoring it again.
void GepTrainer::CopyChromosome(Chromosome* to, const Chromosome* from)
{
  const int length = headLength + tailLength;
  const int constants = constantsPerGene > 0 ? constantsPerGene : 1;
  for (int g = 0; g < genes; g++)
  {
    memcpy(to->Genes[g].Symbols, from->Genes[g].Symbols, sizeof(GepSymbol) * length);
    memcpy(to->Genes[g].Constants, from->Genes[g].Constants, sizeof(double) * constants);
  }
  memcpy(to->Linking.Symbols, from->Linking.Symbols,
         sizeof(GepSymbol) * (linkHeadLength + linkTailLength));
  to->RawFitness = from->RawFitness;
  to->AdjustedFitness = from->AdjustedFitness;
  to->Complexity = from->Complexity;
}

// Writes the same linking gene into each member. It is needed only when linking does not evolve,
// because RandomizePopulation then leaves the linking genes alone.
void GepTrainer::SetFixedLinking(Chromosome** population)
{
  const int row = GepFunctionIndex(linkFunction);
  for (int m = 0; m < populationSize; m++)
  {
    GepSymbol* s = population[m]->Linking.Symbols;
    if (genes == 1)
    {
      s[0] = {0, GEP_SYMBOL_GENE};
      continue;
    }
    for (int i = 0; i < linkHeadLength; i++)
      s[i] = {static_cast<uint16_t>(row), GEP_SYMBOL_FUNCTION};
    // References wrap around when the tail is longer than the gene count. Four genes with a
    // three-argument function give a head of 2 and a tail of 5, holding genes 0, 1, 2, 3, 0.
    for (int i = 0; i < linkTailLength; i++)
      s[linkHeadLength + i] = {static_cast<uint16_t>(i % genes), GEP_SYMBOL_GENE};
  }
}

// Type 2 draws an integer between the truncated limits; other types scale a uniform draw onto the
// range from constantMin to constantMax.
double GepTrainer::DrawRandomConstant()
{
  if (constantType == 2)
    return Random.IntInRange(static_cast<int>(constantMin), static_cast<int>(constantMax));
  return constantMin + Random.NextDouble() * (constantMax - constantMin);
}

void GepTrainer::RandomizePopulation(Chromosome** population)
{
  const int R = randomConstantCount, F = fixedConstantCount;
  const int low = static_cast<int>(constantMin), high = static_cast<int>(constantMax);
  // A narrow integer range is dealt out in turn instead of drawn at random, which avoids needless
  // repeats. Limits 1 and 3 with five constants give 1, 2, 3, 1, 2.
  const bool enumerate = constantType == 2 && high - low <= R;
  for (int m = 0; m < populationSize; m++)
  {
    Chromosome* c = population[m];
    for (int g = 0; g < genes; g++)
    {
      GepSymbol* s = c->Genes[g].Symbols;
      // The first symbol is a function, so a new gene does not start out as a lone terminal.
      s[0] = PickFunction();
      for (int i = 1; i < headLength; i++)
        s[i] = PickAnySymbol();
      // Only terminals may go into the tail; a function there could ask for arguments beyond the
      // end of the gene.
      for (int i = 0; i < tailLength; i++)
        s[headLength + i] = PickTerminal();
      double* k = c->Genes[g].Constants;
      for (int a = 0; a < R; a++)
        k[a] = enumerate ? low + (a % (high - low + 1)) : DrawRandomConstant();
      // Fixed values go after the R random ones, matching the indexes given out by BuildSymbolSet.
      if (F > 0)
        ParseFixedConstants(fixedConstantText, k + R);
    }
    if (evolveLinking)
    {
      GepSymbol* s = c->Linking.Symbols;
      s[0] = PickLinkingFunction();
      for (int i = 1; i < linkHeadLength; i++)
        s[i] = PickAnyLinkingSymbol();
      for (int i = 0; i < linkTailLength; i++)
        s[linkHeadLength + i] = PickGeneReference();
    }
    c->RawFitness = 0;
  }
}

// Redraws the whole population on each attempt and accepts it as soon as the fitness pass returns
// a positive count. False means either that the tries ran out or that the run was stopped, so the
// caller has to check Stopped to tell these apart.
bool GepTrainer::CreateInitialPopulation()
{
  for (int attempt = 0; attempt < maxInitialTries; attempt++)
  {
    RandomizePopulation(Population);
    GepPopulationResult result;
    const int viable =
        ComputePopulationFitness("", 0, false, false, 0, Population, &result);
    if (Stopped())
      return false;
    if (viable > 0)
      return true;
  }
  return false;
}

// Splits the text at blanks, tabs, line ends and commas, treating a run of separators as one, so
// 1,,2 gives two values. With a null array it only counts, which lets a caller size the array
// first; otherwise the array must have room for that count.
int ParseFixedConstants(const char* text, double* values)
{
  int count = 0;
  if (!text)
    return 0;
  const char* p = text;
  while (*p)
  {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ',')
      p++;
    if (!*p)
      break;
    char token[100];
    int n = 0;
    while (*p && !(*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ','))
    {
      // A token longer than the buffer keeps its first 99 characters.
      if (n < 99)
        token[n++] = *p;
      p++;
    }
    token[n] = '\0';
    // Text that atof cannot read as a number is stored as 0 and still counts, so both uses of the
    // function agree on the count.
    if (values)
      values[count] = atof(token);
    count++;
  }
  return count;
}

// Shows progress text from the main thread only; calls on a worker, or without a status object, do
// nothing. Text beyond 399 characters is cut off.
void GepTrainer::Activity(const char* format, ...)
{
  if (onWorker || !Project->Status)
    return;
  char text[400];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // The finished text is passed as an argument, so a percent sign in it is not taken as a format.
  Project->SetActivityText("%s", text);
}

// Workers only read the stop flag, while the main thread goes through the project's own check.
// Without a status object a run cannot be stopped.
bool GepTrainer::Stopped()
{
  if (!Project->Status)
    return false;
  if (onWorker)
    return Project->Status->IsStopped();
  return Project->CheckStop();
}
