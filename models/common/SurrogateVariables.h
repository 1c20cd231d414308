// Surrogate predictor variables: the lists of SurrogateEntry records on each
// predictor (VarClass::Surrogates) that supply a missing predictor value from
// another predictor of the same row. ProjectClass computes, reports and
// evaluates them (ComputeSurrogates, WriteSurrogateReport,
// GetSurrogateValue); the functions here serve callers that hold a row as
// an array of values.
#pragma once

#include "project/VarClass.h"

// Every field of a fresh entry: no links, empty names, category 1, column
// -1, degree 1, association and coefficients 0.
void InitSurrogateEntry(SurrogateEntry* entry);

// The variable's value from its first surrogate that is present in
// `values` (one value per data column, the project's missing code where
// missing); the variable's default value when no surrogate can be used.
double ComputeSurrogateValueFromRow(VarClass* variable, const double* values);
