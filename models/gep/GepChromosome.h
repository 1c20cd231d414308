// The records of a GEP chromosome that expression reads: symbols, genes and
// the chromosome with its linking gene.
#pragma once

#include <cstdint>

enum GepSymbolKind
{
  GEP_SYMBOL_INPUT = 1,
  GEP_SYMBOL_RANDOM_CONSTANT = 2,
  GEP_SYMBOL_FIXED_CONSTANT = 3,
  GEP_SYMBOL_FUNCTION = 5,
  GEP_SYMBOL_GENE = 6
};

struct GepSymbol
{
  uint16_t index; // input, constant, function row or gene number
  uint16_t kind;  // GepSymbolKind
};

// A gene: head and tail in one symbol array, and its constants (or null).
struct GepGene
{
  GepSymbol* Symbols;
  double* Constants;
};

struct Chromosome
{
  GepGene* Genes;   // the regular genes
  GepGene Linking;  // the linking gene; its terminals are gene references
  double RawFitness;
  double AdjustedFitness;
  double Complexity;
};
