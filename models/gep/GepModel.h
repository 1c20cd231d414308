// A built GEP model: one expression tree per modelled output, and its
// prediction with the choice of a category for a classification target.
#pragma once

#include "models/gep/GepChromosome.h"
#include "models/gep/GepNode.h"

class ProjectClass;
struct ModelInput;

class GepModel
{
public:
  ProjectClass* Project;
  int OutputCount;        // 1 for regression and two categories, else the category count
  bool Categorical;       // the target is categorical
  double Threshold;       // probability threshold of two categories (0.5)
  double FallbackValue;   // the target's median, or its most frequent category
  GepNode** Trees;        // one expression per output (entries may be null)
  ModelInput* Inputs;     // the model inputs the trees read
  int InputCount;
  // The settings the model was built with, and what its build reports.
  int Genes;              // genes per chromosome
  int HeadLength;         // head length of a regular gene
  int SpareSetting;       // a setting kept with the model, read by nothing else
  int LinkFunction;       // function id of the fixed linking function
  bool EvolveLinking;     // the linking gene evolved
  int LinkHeadLength;     // head length of the linking gene
  int FitnessFunction;    // fitness code used
  double Precision;       // hit tolerance
  int VariableCount;      // predictor variables used
  int Generations;        // largest generation of the last training improvement
  int SimplifyGenerations; // largest generation of the last simplification improvement
  bool AlgebraicSimplify;
  bool SimplifyAfterTraining;
  bool RefinementImproved; // constant refinement improved an expression
  double ComplexityBefore; // summed over the expressions
  double ComplexityAfter;
  int Evaluations;        // fitness evaluations over the expressions

  // Clears every count, pointer and flag; Threshold 0.5.
  void Init();
  // Frees the inputs and the output trees.
  void Free();
  // Returns each output tree to the pool and frees the array.
  void FreeTrees();

  // Predicts one input vector: the category index (as a double) of a
  // categorical target with the probabilities when asked for, else the
  // expression's value. False when an output could not be evaluated.
  bool Predict(const double* inputs, double* value, double* probabilities) const;
  int ChooseCategory(const double* outputs, double* probabilities) const;
  int ChooseOfTwo(const double* outputs, double* probabilities) const;

  // A new zero-terminated text of a tree with the model's inputs (free()).
  char* ExpressionText(const GepNode* tree) const;
  // The text of a chromosome's joined expression (free()): the genes linked
  // into the linking gene, simplified with the flags when the model
  // simplifies algebraically; null when memory ran out.
  char* ChromosomeExpressionText(const Chromosome& chromosome, const unsigned char* functionFlags,
                                 const unsigned char* linkingFlags) const;
};
