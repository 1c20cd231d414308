// The GEP function table: every function, operator and named constant an
// expression may contain, with what each computes and when its value is
// invalid. Trees store a function's row; selections, compiled programs and
// stored models use its Id.
#pragma once

#include <cstdint>

struct GepNode;
struct GeneSlot;

enum GepFunctionKind
{
  GEP_KIND_OPERATOR = 1,
  GEP_KIND_FUNCTION = 2,
  GEP_KIND_CONSTANT = 3
};

// Function ids.
enum GepFunctionId
{
  GEP_ADD = 1, GEP_SUB = 2, GEP_MUL = 3, GEP_DIV = 4, GEP_SQRT = 5, GEP_AND = 6,
  GEP_OR = 7, GEP_NOT = 8, GEP_NEG = 9, GEP_SIN = 10, GEP_COS = 11, GEP_TAN = 12,
  GEP_ASIN = 13, GEP_ACOS = 14, GEP_ATAN = 15, GEP_EXP = 16, GEP_LOG = 17,
  GEP_POW = 18, GEP_MIN = 19, GEP_MAX = 20, GEP_AVE = 21, GEP_PI = 22, GEP_E = 23,
  GEP_LIGHT = 24, GEP_NAND = 25, GEP_NOR = 26, GEP_XOR = 27, GEP_LOGISTIC = 28,
  GEP_LOGISTIC2 = 29, GEP_LOGISTIC3 = 30, GEP_LOGISTIC4 = 31, GEP_LOGISTIC5 = 32,
  GEP_GAUSS = 33, GEP_GAUSS2 = 34, GEP_GAUSS3 = 35, GEP_GAUSS4 = 36, GEP_GAUSS5 = 37,
  GEP_SIN3 = 38, GEP_COS3 = 39, GEP_CEIL = 40, GEP_FLOOR = 41, GEP_ABS = 42,
  GEP_SQUARE = 43, GEP_CUBE = 44, GEP_INVERSE = 45, GEP_LOG2 = 46, GEP_LOG10 = 47,
  GEP_EXP2 = 48, GEP_EXP10 = 49, GEP_ZERO = 50, GEP_ONE = 51, GEP_MINUS_ONE = 52,
  GEP_TWO = 53, GEP_IF = 54, GEP_IFZERO = 55, GEP_IFLTZERO = 56, GEP_IFLEZERO = 57,
  GEP_IFGTZERO = 58, GEP_IFGEZERO = 59, GEP_EQZERO = 60, GEP_NEZERO = 61,
  GEP_LTZERO = 62, GEP_LEZERO = 63, GEP_GTZERO = 64, GEP_GEZERO = 65, GEP_SINH = 66,
  GEP_COSH = 67, GEP_TANH = 68, GEP_INTPOW = 69, GEP_COT = 70, GEP_SEC = 71,
  GEP_CSC = 72, GEP_MOD = 73, GEP_QUADRATIC = 74
};

// Tree evaluation of one node of the row; see GepEvaluate.h.
typedef bool (*GepEvaluateRoutine)(const GepNode* node, const double* inputs,
                                   const GeneSlot* genes, double* value);
// Rewrite rule of the row; see GepSimplifier.h.
typedef GepNode* (*GepSimplifyRoutine)(GepNode* node, const unsigned char* flags);

struct GepFunction
{
  const char* Name;
  const char* Symbol;
  int32_t Id;
  int32_t Kind;
  GepEvaluateRoutine Evaluate;
  GepSimplifyRoutine Simplify;
  int16_t ArgCount;
  int16_t Linkable;
  double Weight;
  const char* Description;
};

// Rows of the table (the end row with an empty name follows them).
const int GepFunctionCount = 74;
// Bytes of a function-set selection, indexed by id.
const int GepFunctionFlagCount = 75;
// Largest argument count of any row.
const int GepMaxFunctionArgs = 5;

extern const GepFunction GepFunctions[GepFunctionCount + 1];

// Row of the function with this id; 0 when no row has it.
int GepFunctionIndex(int32_t id);
// Row of the function whose Symbol matches (without regard to case), or -1.
int FindGepFunctionBySymbol(const char* symbol);

// a raised to n by repeated multiplication.
double IntegerPower(double a, int n);
// a raised to b with the exact shortcuts for 0, 1, -1 and small integers.
double GeneralPower(double a, double b);

// The value of function `id` for argument values args[0..ArgCount-1]; false
// when a guard of the function fails. compiled selects the compiled
// evaluator's rules where the two evaluators differ (division guard, IntPow
// outside its integer range). Results that overflow are left to the caller,
// except for Pow and IntPow, whose non-finite results are invalid.
bool ComputeGepFunction(int32_t id, const double* args, bool compiled, double* value);
