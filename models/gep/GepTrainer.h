// The evolution engine of gene expression programming: one GepTrainer
// evolves one expression (one category of a categorical target, or the
// continuous target) over a fixed set of training rows.
//
// The trainer owns two populations of chromosomes, the weighted symbol sets
// random symbols are drawn from, and its own random generator, so trainers
// of different categories or validation folds run side by side. The training
// rows are read once into a dense input matrix when the trainer is set up;
// the fitness pass, which may run on the run's worker threads, then reads
// only that matrix.
#pragma once

#include <atomic>
#include <cstddef>

#include "foundation/MersenneRandom.h"
#include "models/gep/GepChromosome.h"
#include "models/gep/GepNode.h"

class BitSet;
class GepModel;
class ProjectClass;
class ThreadPool;
struct ModelInput;

// One entry of a symbol set and its selection weight.
struct GepSymbolEntry
{
  GepSymbol Symbol;
  double Weight;
};

// Fitness codes (the order of the fitness table is GepFitnessTable).
enum GepFitnessCode
{
  GEP_FITNESS_HITS = 1,
  GEP_FITNESS_HITS_PENALTY = 2,
  GEP_FITNESS_ABSOLUTE_RANGE = 3,
  GEP_FITNESS_SENSITIVITY_SPECIFICITY = 4,
  GEP_FITNESS_HITS_PRECISION = 5,
  GEP_FITNESS_MSE = 6,
  GEP_FITNESS_RELATIVE_RANGE = 7,
  GEP_FITNESS_R2 = 8,
  GEP_FITNESS_RRSE = 9
};

struct GepFitnessRow
{
  const char* Name;
  int Code;
  int AppliesTo; // bit 1 categorical target, bit 2 continuous target
};
// The fitness table; a row with a null name ends it.
extern const GepFitnessRow GepFitnessTable[];
// The code a build uses: the stored one when the table has it for the
// target type, else 2 (categorical) or 9 (continuous).
int ResolveGepFitnessCode(int code, bool categorical);

// Results of one population fitness pass.
struct GepPopulationResult
{
  int Best;             // index of the best member
  double Average;       // raw fitness summed over the members / population size
  double Misclass;      // misclassification rate of the best member
  double Variance;      // variance explained of the best member
  int Viable;           // members with a raw fitness above 0
};

// The shared record of a fitness pass whose members are scored one at a
// time and merged as each one finishes (GepTrainer::ComputeFitnessShell):
// the members and the pass's flags, then the running results.
struct GepFitnessShellRecord
{
  Chromosome** Population = nullptr; // the members (borrowed)
  int MemberCount = 0;               // members in Population
  bool ComplexityWanted = true;      // the expression counts its nodes
  bool Simplification = false;       // simplification mode of the expression
  bool Algebraic = false;            // algebraic simplification
  double Parsimony = 0;              // parsimony weight
  double Sum = 0;                    // raw fitness summed over the merged members
  int Viable = 0;                    // merged members with a raw fitness above 0
  int Best = 0;                      // index of the best member so far
  double BestRaw = 0, BestAdjusted = 0, BestComplexity = 1e20; // its results
  double BestMisclass = 1;           // lowest misclassification rate merged
  double BestVariance = 0;           // highest variance explained merged
};

// A function symbol's argument count; 0 for every other kind.
int SymbolArgCount(GepSymbol symbol);
// The selection weight of a symbol kind: 0.9 for constants, the function
// row's weight for a function, 1 otherwise.
double SymbolWeight(GepSymbol symbol);

// The settings and results of one trainer.
class GepTrainer
{
public:
  GepTrainer(ProjectClass* project, GepModel* model);
  ~GepTrainer();
  GepTrainer(const GepTrainer&) = delete;
  GepTrainer& operator=(const GepTrainer&) = delete;

  // ---- Settings
  ProjectClass* Project;
  GepModel* Model;
  int populationSize, maxInitialTries;
  int variableCount, inputCount, categoryCount;
  int genes, headLength, tailLength, constantsPerGene;
  int linkFunction;       // function id of the fixed linking function
  bool evolveLinking;
  int linkHeadLength, linkTailLength;
  int fitnessFunction;
  double stopFitness, precision, selectionRange, threshold;
  double mutationRate, inversionRate, isRate, risRate, geneTranspositionRate;
  double onePointRate, twoPointRate, geneRecombinationRate;
  double linkMutationRate, linkInversionRate, linkIsRate, linkRisRate;
  double linkOnePointRate, linkTwoPointRate;
  int maxGenerations, staleLimit;
  double trainSeconds, simplifySeconds;
  double parsimony;
  bool algebraicSimplify;
  int simplifyGenerations, simplifyStaleLimit;
  bool useRandomConstants, useFixedConstants;
  int randomConstantCount, fixedConstantCount;
  double constantMin, constantMax;
  int constantType;       // 1 real, 2 integer
  bool mutateConstants;
  double constantMutationRate;
  const char* fixedConstantText;
  bool refineConstants;
  int refineMaxIterations;
  double refineTolerance;
  const unsigned char* functionFlags; // selected functions, by id
  const unsigned char* linkingFlags;  // selected linking functions, by id

  // ---- Working state
  const ModelInput* Inputs;
  bool categoricalTarget;
  bool constantTarget;
  double constantValue;   // the constant model's value
  int categoryIndex;      // category modelled (0 for a continuous target)
  int foldIndex, foldCount;
  double targetMean, targetVariance; // weighted, over the training rows (continuous)
  bool onWorker;          // trained on a worker thread: no status lines
  ThreadPool* Pool;       // the run's fitness workers, or null
  int threadCount;        // threads of the run (1: serial passes)
  Chromosome** Population;
  Chromosome** NextPopulation;
  GepSymbolEntry* Symbols;     // the regular symbol set
  int symbolCount, terminalCount;
  double terminalTotal, functionTotal, symbolTotal;
  GepSymbolEntry* LinkSymbols; // the linking symbol set (evolving linking only)
  int linkSymbolCount, linkTerminalCount;
  double linkTerminalTotal, linkFunctionTotal, linkSymbolTotal;
  int bestIndex;
  MersenneRandom Random;

  // The training rows as read at set-up: one input vector per row, its
  // weight and its target (for a categorical target 1 for the modelled
  // category, else 0).
  int rowCount;
  double* RowInputs;
  double* RowWeights;
  double* RowTargets;

  // ---- Results
  GepNode* FinalTree;
  int generationsUsed, simplifyGenerationsUsed;
  double complexityBefore, complexityAfter;
  double accuracyBefore, accuracyAfter;       // variance explained
  double misclassBefore, misclassAfter;
  int refineIterations, refineResult;
  bool refinementImproved;
  bool noViableMembers;   // the initial population had no viable member
  std::atomic<int> evaluations;

  // ---- Set-up (GepTrainerSetup.cpp)
  // Copies the project's GEP settings.
  void CopySettings();
  // Derived lengths of the regular and linking genes; false for a fixed
  // linking function with more arguments than genes.
  bool ComputeGeneLengths();
  // Reads the training rows into the input matrix; false when memory ran
  // out.
  bool ReadTrainingRows(const BitSet* rows);
  // The weighted mean and variance of the rows' targets.
  void ComputeTargetStatistics();
  bool BuildSymbolSet(const unsigned char* selected);
  bool BuildLinkingSymbolSet(const unsigned char* selected);
  GepSymbol PickTerminal();
  GepSymbol PickFunction();
  GepSymbol PickAnySymbol();
  GepSymbol PickGeneReference();
  GepSymbol PickLinkingFunction();
  GepSymbol PickAnyLinkingSymbol();
  Chromosome** AllocatePopulation(int count);
  void FreePopulation(Chromosome** population, int count);
  Chromosome* NewChromosome();
  void FreeChromosome(Chromosome* chromosome, int geneCount);
  void CopyChromosome(Chromosome* to, const Chromosome* from);
  void SetFixedLinking(Chromosome** population);
  void RandomizePopulation(Chromosome** population);
  bool CreateInitialPopulation();
  double DrawRandomConstant();

  // ---- Diagnostic texts (GepChromosomeText.cpp)
  // Bytes SymbolText may write.
  static constexpr int SymbolTextSize = 80;
  // The text of one symbol of gene (an input's name, "[name]" when longer
  // than one character; a constant "[value]"; a function's symbol; "G(n)");
  // returns its length.
  int SymbolText(const GepGene& gene, char* buffer, GepSymbol symbol) const;
  // One line: each regular gene's head symbols, ",", its tail symbols and a
  // blank; ";"; with several genes a blank and the linking gene the same
  // way. Cut to size - 1 characters.
  void ChromosomeText(const Chromosome& chromosome, char* buffer, size_t size) const;
  // Fills the regular genes from one character per symbol: a-z inputs,
  // 0-9 gene references, + - * / Q the first five functions; any other
  // character leaves its position as it was.
  void ParseChromosomeText(Chromosome* chromosome, const char* text) const;

  // ---- Operators (GepOperators.cpp)
  void SelectNextGeneration(bool simplificationMode);
  void Mutate();
  void Invert();
  void TransposeIs();
  void TransposeRis();
  void TransposeGene();
  void RecombineOnePoint();
  void RecombineTwoPoint();
  void RecombineGene();
  void MutateLinking();
  void InvertLinking();
  void TransposeIsLinking();
  void TransposeRisLinking();
  void RecombineOnePointLinking();
  void RecombineTwoPointLinking();
  void MutateConstants();
  // The eight regular-gene operators in the generation loop's order; the
  // three recombinations; the six linking-gene operators.
  void ApplyRegularOperators();
  void ApplyRecombinations();
  void ApplyLinkingOperators();

  // ---- Fitness (GepFitness.cpp)
  double ComputeFitness(Chromosome* chromosome, double parsimonyWeight, double* adjusted,
                        double* misclass, double* variance, double* complexity,
                        bool complexityWanted, bool simplificationMode, bool algebraic);
  // Raw fitness of an expression over the training rows; genes supplies the
  // gene trees of an unlinked expression.
  double ClassificationFitness(const GepNode* expression, const GeneSlot* genes,
                               double* misclass);
  double RegressionFitness(const GepNode* expression, const GeneSlot* genes, double* variance);
  int ComputePopulationFitness(const char* prefix, int generation, bool simplificationMode,
                               bool algebraic, double parsimonyWeight, Chromosome** population,
                               GepPopulationResult* result);
  // Scores one member of the record's population with the record's flags
  // and parsimony weight, stores its raw and adjusted fitness and its
  // complexity in the member and merges it into the record's running
  // results under the fitness lock, so members may finish in any order.
  void ComputeFitnessShell(GepFitnessShellRecord* record, int member);
  // The pass on the run's pool; -1 (nothing scored) when memory for the
  // members' results runs out.
  int CpfMultiThread(bool simplificationMode, bool algebraic, double parsimonyWeight,
                     Chromosome** population, GepPopulationResult* result);

  // ---- Training (GepTraining.cpp)
  bool Train(bool writeModelSizeRows);
  int GepModelSize(const char* prefix, int generationLimit, int staleLimit,
                   bool simplificationMode, bool algebraic, double parsimonyWeight,
                   int* lastImprovement, double seconds, double* variance, double* misclass,
                   bool writeModelSizeRows, int generationOffset);
  void SetConstantModel();

  // ---- Refinement (GepRefine.cpp)
  int RefineConstants(GepNode* expression, int* iterations, double varianceBefore,
                      double* varianceAfter, double misclassBefore, double* misclassAfter);

  // Status lines and stop checks of the analysis thread only.
  void Activity(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Stopped();
};

// Number of constants in a fixed-constant text (tokens separated by blanks,
// tabs, line breaks and commas); fills values when given.
int ParseFixedConstants(const char* text, double* values);
// Largest argument count among the selected functions (0 when none).
int MaxSelectedArity(const unsigned char* selected);

// The work record of one evolved expression, handed from the builder.
struct GepWork
{
  ProjectClass* Project;
  GepModel* Model;
  bool ConstantTarget;
  double ConstantValue;
  int VariableCount, InputCount;
  const BitSet* Rows;
  const BitSet* ValidationRows;
  const ModelInput* Inputs;
  bool OnWorker;
};

// What the evolution of one expression reports back.
struct GepExpressionResult
{
  int Generations, SimplifyGenerations;
  double ComplexityBefore, ComplexityAfter;
  int Evaluations;
  bool RefinementImproved;
  bool NoViableMembers;   // no viable initial member (reported unless on a worker)
};

// The report line of an expression without a viable initial member.
extern const char* const GepNoViableText;

// Evolves one expression; null when training failed (the reason is in the
// report unless the work runs on a worker thread).
GepNode* TrainGepExpression(const GepWork& work, int category, int foldIndex, int foldCount,
                            bool writeModelSizeRows, GepExpressionResult* result);

// The run-wide fitness workers of a GEP build.
void SetGepRunPool(ThreadPool* pool, int threads);
ThreadPool* GepRunPool();
int GepRunThreads();
