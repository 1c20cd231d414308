// Fitness of GEP chromosomes against numpy's values of the fitness formulas
// (fixtures/make_fitness_values.py), parsimony pressure at the ends of the
// complexity range, and the chromosome set-up rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepModel.h"
#include "models/gep/GepTrainer.h"
#include "project/ProjectClass.h"

namespace
{
const double X0[8] = {0.5, 1.0, 1.5, 2.0, 1.0, 0.8, 0.25, 3.0};
const double X1[8] = {1.6, 0.9, 0.6, 0.4, 0.3, -0.5, 3.2, 0.2};
const double Weights[8] = {1, 2, 0.5, 1.5, 1, 3, 1, 0.25};
const double Classes[8] = {1, 0, 1, 1, 0, 0, 0, 1};
const double Targets[8] = {0.55, 0.62, 0.7, 0.45, 0.02, -0.72, 0.3, 0.0};

uint16_t Row(int id)
{
  return static_cast<uint16_t>(GepFunctionIndex(id));
}

// A trainer of one gene (head 2, tail 3) over the fixture rows.
struct FixtureTrainer
{
  ProjectClass Project;
  GepModel Model;
  GepTrainer* Trainer;
  Chromosome* Member;

  explicit FixtureTrainer(bool categorical)
  {
    Model.Init();
    Trainer = new GepTrainer(&Project, &Model);
    GepTrainer& t = *Trainer;
    t.genes = 1;
    t.headLength = 2;
    t.tailLength = 3;
    t.constantsPerGene = 1;
    t.linkHeadLength = 1;
    t.linkTailLength = 0;
    t.inputCount = 2;
    t.populationSize = 1;
    t.precision = 0.06;
    t.selectionRange = 10;
    t.categoricalTarget = categorical;
    t.rowCount = 8;
    t.RowInputs = static_cast<double*>(malloc(sizeof(double) * 16));
    t.RowWeights = static_cast<double*>(malloc(sizeof(double) * 8));
    t.RowTargets = static_cast<double*>(malloc(sizeof(double) * 8));
    for (int k = 0; k < 8; k++)
    {
      t.RowInputs[2 * k] = X0[k];
      t.RowInputs[2 * k + 1] = X1[k];
      t.RowWeights[k] = Weights[k];
      t.RowTargets[k] = categorical ? Classes[k] : Targets[k];
    }
    t.ComputeTargetStatistics();
    Member = t.NewChromosome();
    // x0*x1 - 0.3: Subtraction, Multiplication | constant 0, x0, x1.
    GepSymbol* s = Member->Genes[0].Symbols;
    s[0] = {Row(GEP_SUB), GEP_SYMBOL_FUNCTION};
    s[1] = {Row(GEP_MUL), GEP_SYMBOL_FUNCTION};
    s[2] = {0, GEP_SYMBOL_RANDOM_CONSTANT};
    s[3] = {0, GEP_SYMBOL_INPUT};
    s[4] = {1, GEP_SYMBOL_INPUT};
    Member->Genes[0].Constants[0] = 0.3;
    Member->Linking.Symbols[0] = {0, GEP_SYMBOL_GENE};
  }
  ~FixtureTrainer()
  {
    Trainer->FreeChromosome(Member, 1);
    delete Trainer;
  }
};

struct Expected
{
  std::string Kind;
  int Code;
  double Fitness;
  double Measure; // misclassification (categorical) or variance explained
};

std::vector<Expected> ReadFitnessValues()
{
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/fitness_values.txt");
  std::vector<Expected> rows;
  Expected e;
  while (in >> e.Kind >> e.Code >> e.Fitness >> e.Measure)
    rows.push_back(e);
  return rows;
}
} // namespace

TEST(GepFitness, EveryCodeMatchesNumpy)
{
  const std::vector<Expected> rows = ReadFitnessValues();
  ASSERT_EQ(rows.size(), 13u);
  for (const Expected& e : rows)
  {
    FixtureTrainer f(e.Kind == "categorical");
    f.Trainer->fitnessFunction = e.Code;
    double adjusted, misclass, variance, complexity;
    const double raw = f.Trainer->ComputeFitness(f.Member, 0, &adjusted, &misclass, &variance,
                                                 &complexity, true, false, false);
    EXPECT_NEAR(raw, e.Fitness, 1e-12) << e.Kind << " " << e.Code;
    EXPECT_EQ(adjusted, raw);
    EXPECT_EQ(complexity, 5);
    EXPECT_NEAR(e.Kind == "categorical" ? misclass : variance, e.Measure, 1e-12)
        << e.Kind << " " << e.Code;
  }
}

// Complexity 1 (one terminal) and 5 (every symbol) are the ends of the
// range for one gene of head 2 and tail 3: C min = 1, C max = 5.
TEST(GepFitness, ParsimonyRewardsOnlyTheSmallestModels)
{
  FixtureTrainer f(false);
  f.Trainer->fitnessFunction = GEP_FITNESS_MSE;
  double adjusted, misclass, variance, complexity;
  double raw = f.Trainer->ComputeFitness(f.Member, 0.0002, &adjusted, &misclass, &variance,
                                         &complexity, true, false, false);
  EXPECT_EQ(complexity, 5);
  EXPECT_EQ(adjusted, raw);
  f.Member->Genes[0].Symbols[0] = {0, GEP_SYMBOL_INPUT};
  raw = f.Trainer->ComputeFitness(f.Member, 0.0002, &adjusted, &misclass, &variance, &complexity,
                                  true, false, false);
  EXPECT_EQ(complexity, 1);
  EXPECT_GT(raw, 0);
  EXPECT_DOUBLE_EQ(adjusted, raw * 1.0002);
}

TEST(GepFitness, InvalidRowMakesTheFitnessZero)
{
  FixtureTrainer f(false);
  f.Trainer->fitnessFunction = GEP_FITNESS_MSE;
  // x0 / (x1 - x1): a division by zero on every row.
  GepSymbol* s = f.Member->Genes[0].Symbols;
  s[0] = {Row(GEP_DIV), GEP_SYMBOL_FUNCTION};
  s[1] = {0, GEP_SYMBOL_INPUT};
  s[2] = {Row(GEP_SUB), GEP_SYMBOL_FUNCTION};
  s[3] = {1, GEP_SYMBOL_INPUT};
  s[4] = {1, GEP_SYMBOL_INPUT};
  double adjusted, misclass, variance, complexity;
  EXPECT_EQ(f.Trainer->ComputeFitness(f.Member, 0, &adjusted, &misclass, &variance, &complexity,
                                      true, false, false),
            0);
}

// One member at a time into a shared record, number of hits (precision
// 0.06) on the continuous fixture rows, W = 10.25. Hits weights and variance
// explained by R (/usr/bin/Rscript, the formulas of make_fitness_values.py):
//   member 0  x0*x1 - 0.3  hits 8.5   variance explained 0.97599992005482394
//   member 1  x0*x1 - 0.5  hits 1     variance explained 0.87829769046842099
//   member 2  x1 * 0.2     hits 1.25  variance explained 0.34304705657620183
//   member 3  x0/(x1 - x1) fails on every row: raw fitness 0
// Merged in the order 2, 1, 3, 0: member 1 does not beat member 2 but
// raises the best variance explained; member 3 is not viable.
TEST(GepFitness, ShellMergesEachMemberIntoTheSharedRecord)
{
  FixtureTrainer f(false);
  GepTrainer& t = *f.Trainer;
  t.fitnessFunction = GEP_FITNESS_HITS;
  t.populationSize = 4;
  Chromosome* members[4] = {f.Member, t.NewChromosome(), t.NewChromosome(), t.NewChromosome()};
  for (int m = 1; m < 4; m++)
    t.CopyChromosome(members[m], f.Member);
  members[1]->Genes[0].Constants[0] = 0.5;
  GepSymbol* s = members[2]->Genes[0].Symbols;
  s[0] = {Row(GEP_MUL), GEP_SYMBOL_FUNCTION};
  s[1] = {1, GEP_SYMBOL_INPUT};
  s[2] = {0, GEP_SYMBOL_RANDOM_CONSTANT};
  members[2]->Genes[0].Constants[0] = 0.2;
  s = members[3]->Genes[0].Symbols;
  s[0] = {Row(GEP_DIV), GEP_SYMBOL_FUNCTION};
  s[1] = {0, GEP_SYMBOL_INPUT};
  s[2] = {Row(GEP_SUB), GEP_SYMBOL_FUNCTION};
  s[3] = {1, GEP_SYMBOL_INPUT};
  s[4] = {1, GEP_SYMBOL_INPUT};

  GepFitnessShellRecord record;
  record.Population = members;
  record.MemberCount = 4;
  const double W = 10.25;
  t.ComputeFitnessShell(&record, 2);
  EXPECT_NEAR(members[2]->RawFitness, 1.25 / W, 1e-15);
  EXPECT_EQ(members[2]->AdjustedFitness, members[2]->RawFitness);
  EXPECT_EQ(members[2]->Complexity, 3);
  EXPECT_EQ(record.Best, 2);
  EXPECT_NEAR(record.BestVariance, 0.34304705657620183, 1e-12);

  t.ComputeFitnessShell(&record, 1);
  EXPECT_NEAR(members[1]->RawFitness, 1 / W, 1e-15);
  EXPECT_EQ(record.Best, 2);
  EXPECT_NEAR(record.BestRaw, 1.25 / W, 1e-15);
  EXPECT_EQ(record.BestComplexity, 3);
  EXPECT_NEAR(record.BestVariance, 0.87829769046842099, 1e-12);

  t.ComputeFitnessShell(&record, 3);
  EXPECT_EQ(members[3]->RawFitness, 0);
  EXPECT_EQ(record.Viable, 2);
  EXPECT_NEAR(record.Sum, 2.25 / W, 1e-15);

  t.ComputeFitnessShell(&record, 0);
  t.ComputeFitnessShell(&record, 4); // no such member: nothing changes
  EXPECT_EQ(record.Best, 0);
  EXPECT_EQ(record.Viable, 3);
  EXPECT_NEAR(record.Sum, 10.75 / W, 1e-15);
  EXPECT_NEAR(record.BestRaw, 8.5 / W, 1e-15);
  EXPECT_EQ(record.BestAdjusted, record.BestRaw);
  EXPECT_EQ(record.BestComplexity, 5);
  EXPECT_NEAR(record.BestVariance, 0.97599992005482394, 1e-12);
  EXPECT_EQ(record.BestMisclass, 1); // a continuous target has none
  for (int m = 1; m < 4; m++)
    t.FreeChromosome(members[m], 1);
}

// The categorical fixture rows with fitness 1 / (1 + SSE / W), by R as
// above; misclassified weights over W = 10.25:
//   member 0  x1 * 0.2     fitness 0.78198907504043458  misclassified 4.25
//   member 1  x0*x1 - 0.3  fitness 0.75827630848899574  misclassified 3.25
//   member 2  x0 * 0.5     fitness 0.8434912307771435   misclassified 4
// Member 1 lowers the best misclassification without becoming the best;
// member 2 becomes the best and brings its own, higher, rate.
TEST(GepFitness, ShellKeepsTheLowestMisclassificationUntilANewBest)
{
  FixtureTrainer f(true);
  GepTrainer& t = *f.Trainer;
  t.fitnessFunction = GEP_FITNESS_MSE;
  t.populationSize = 3;
  Chromosome* members[3] = {t.NewChromosome(), f.Member, t.NewChromosome()};
  const int inputs[3] = {1, 0, 0};
  const double constants[3] = {0.2, 0.3, 0.5};
  for (int m : {0, 2})
  {
    t.CopyChromosome(members[m], f.Member);
    GepSymbol* s = members[m]->Genes[0].Symbols;
    s[0] = {Row(GEP_MUL), GEP_SYMBOL_FUNCTION};
    s[1] = {static_cast<uint16_t>(inputs[m]), GEP_SYMBOL_INPUT};
    s[2] = {0, GEP_SYMBOL_RANDOM_CONSTANT};
    members[m]->Genes[0].Constants[0] = constants[m];
  }
  GepFitnessShellRecord record;
  record.Population = members;
  record.MemberCount = 3;
  const double W = 10.25;
  t.ComputeFitnessShell(&record, 0);
  EXPECT_NEAR(record.BestMisclass, 4.25 / W, 1e-15);
  t.ComputeFitnessShell(&record, 1);
  EXPECT_EQ(record.Best, 0);
  EXPECT_NEAR(record.BestRaw, 0.78198907504043458, 1e-12);
  EXPECT_NEAR(record.BestMisclass, 3.25 / W, 1e-15);
  t.ComputeFitnessShell(&record, 2);
  EXPECT_EQ(record.Best, 2);
  EXPECT_NEAR(record.BestRaw, 0.8434912307771435, 1e-12);
  EXPECT_NEAR(record.BestMisclass, 4.0 / W, 1e-15);
  EXPECT_NEAR(record.Sum, 0.78198907504043458 + 0.75827630848899574 + 0.8434912307771435,
              1e-12);
  EXPECT_EQ(record.Viable, 3);
  EXPECT_EQ(record.BestVariance, 0); // a categorical target has none
  for (int m : {0, 2})
    t.FreeChromosome(members[m], 1);
}

TEST(GepFitness, StoredCodesFallBackByTargetType)
{
  EXPECT_EQ(ResolveGepFitnessCode(7, true), 2);
  EXPECT_EQ(ResolveGepFitnessCode(0, false), 9);
  EXPECT_EQ(ResolveGepFitnessCode(4, false), 9);
  EXPECT_EQ(ResolveGepFitnessCode(4, true), 4);
  EXPECT_EQ(ResolveGepFitnessCode(8, false), 8);
}

TEST(GepChromosomeSetup, LengthsWeightsAndConstants)
{
  ProjectClass project;
  GepModel model;
  model.Init();
  GepTrainer t(&project, &model);
  unsigned char flags[GepFunctionFlagCount] = {};
  flags[GEP_ADD] = 1;
  t.functionFlags = flags;
  t.headLength = 8;
  t.genes = 4;
  t.linkFunction = GEP_ADD;
  ASSERT_TRUE(t.ComputeGeneLengths());
  EXPECT_EQ(t.tailLength, 9);
  // Four genes linked by a two-argument function: 3 functions, 4 references.
  EXPECT_EQ(t.linkHeadLength, 3);
  EXPECT_EQ(t.linkTailLength, 4);
  unsigned char single[GepFunctionFlagCount] = {};
  single[GEP_SQRT] = 1;
  t.functionFlags = single;
  ASSERT_TRUE(t.ComputeGeneLengths());
  EXPECT_EQ(t.tailLength, 1);
  // A linking function of more arguments than genes is refused.
  t.genes = 2;
  t.functionFlags = flags;
  t.linkFunction = GEP_SIN3;
  EXPECT_FALSE(t.ComputeGeneLengths());

  struct WeightCase
  {
    int Inputs, Random, Functions;
    double Terminal, Function;
  } cases[] = {{5, 0, 3, 1.0 / 15, 2.0 / 9}, {4, 0, 6, 1.0 / 8, 1.0 / 12}};
  const int ids[6] = {GEP_ADD, GEP_SUB, GEP_MUL, GEP_DIV, GEP_SQRT, GEP_EXP};
  for (const WeightCase& c : cases)
  {
    unsigned char selected[GepFunctionFlagCount] = {};
    for (int i = 0; i < c.Functions; i++)
      selected[ids[i]] = 1;
    t.inputCount = c.Inputs;
    t.randomConstantCount = c.Random;
    t.fixedConstantCount = 0;
    ASSERT_TRUE(t.BuildSymbolSet(selected));
    EXPECT_EQ(t.symbolCount, c.Inputs + c.Functions);
    EXPECT_DOUBLE_EQ(t.Symbols[0].Weight, c.Terminal);
    EXPECT_DOUBLE_EQ(t.Symbols[t.symbolCount - 1].Weight, c.Function);
  }

  double values[4] = {};
  EXPECT_EQ(ParseFixedConstants("1, 2.5\t-3", values), 3);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], 2.5);
  EXPECT_EQ(values[2], -3);
  EXPECT_EQ(ParseFixedConstants("", nullptr), 0);
}

// Integer constants from a range no wider than their count are the
// enumeration of the range, the same in every gene.
TEST(GepChromosomeSetup, NarrowIntegerConstantsEnumerateTheRange)
{
  ProjectClass project;
  GepModel model;
  model.Init();
  GepTrainer t(&project, &model);
  unsigned char flags[GepFunctionFlagCount] = {};
  flags[GEP_ADD] = 1;
  t.functionFlags = flags;
  t.genes = 2;
  t.headLength = 3;
  t.linkFunction = GEP_ADD;
  t.inputCount = 2;
  t.randomConstantCount = 10;
  t.constantsPerGene = 10;
  t.constantType = 2;
  t.constantMin = 0;
  t.constantMax = 5;
  t.populationSize = 3;
  ASSERT_TRUE(t.ComputeGeneLengths());
  ASSERT_TRUE(t.BuildSymbolSet(flags));
  Chromosome** population = t.AllocatePopulation(3);
  ASSERT_NE(population, nullptr);
  t.SetFixedLinking(population);
  t.RandomizePopulation(population);
  const double expected[10] = {0, 1, 2, 3, 4, 5, 0, 1, 2, 3};
  for (int m = 0; m < 3; m++)
    for (int g = 0; g < 2; g++)
    {
      EXPECT_EQ(memcmp(population[m]->Genes[g].Constants, expected, sizeof(expected)), 0);
      EXPECT_EQ(population[m]->Genes[g].Symbols[0].kind, GEP_SYMBOL_FUNCTION);
      for (int i = 3; i < 3 + t.tailLength; i++)
        EXPECT_NE(population[m]->Genes[g].Symbols[i].kind, GEP_SYMBOL_FUNCTION);
    }
  t.FreePopulation(population, 3);
}
