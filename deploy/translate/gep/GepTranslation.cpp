// C and C++ scoring code of a GEP model.
#include "deploy/translate/gep/GepTranslation.h"

#include <cstdio>
#include <cstring>

#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/linear/LinearTranslation.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/TreeTranslation.h"
#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepModel.h"
#include "project/ModelRegistration.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// Count of characters taken as already on the line when an expression starts. The first line
// therefore has room for 63 - 21 = 42 more before ExpressionWriter wraps, while continuation lines
// count from 0.
const int FirstLineOffset = 21;
const int WrapAt = 63;

// Decides how ExpressionWriter::Node writes a function: an operator goes before or between its
// operands, a call gets a name and an argument list, and a constant is replaced by its digits.
enum TranslationKind
{
  KIND_OPERATOR = 1,
  KIND_CALL = 2,
  KIND_CONSTANT = 3
};

// One row of the translation table. A local function's value is
// `Value` (over p1 .. p5, after the lines of `Setup`) and it is invalid
// unless `Guard` holds and every argument and the value are finite.
struct TranslationRow
{
  // Matched by FindRow against the Id of the GepFunctions entry, so the order of the rows is free
  // except for row 0.
  int Code;
  int Kind;
  // The operator sign or the name to call. In constant rows it is only a label, because the digits
  // written come from NamedConstant.
  const char* Text;
  // Number of parameters of the generated local function. Calls are written with the node's own
  // ArgCount, so the two must agree for every local row.
  int Args;
  // True when the function's prototype and body must be written along with the routine; false for
  // operators, constants and functions of the C library.
  bool Local;
  const char* Setup; // lines before the value, each ending in "\n" (may be null)
  // Evaluated even when the guard fails, since both are arguments of one GepValid call. That is
  // why it protects itself, as in "p2 != 0.0 ? p1 / p2 : 0.0".
  const char* Value;
  const char* Guard; // null: always valid
};

// In the order the local functions are written. Division, the logical
// operators, atan, tanh, exp, pow and fmod are local functions here: their
// C forms would turn an invalid or non-finite argument into an ordinary
// value, or ignore the system's guards.
const TranslationRow Rows[] = {
    {0, KIND_CALL, "UNKNOWN", 0, false, nullptr, nullptr, nullptr},
    {1, KIND_OPERATOR, "+", 2, false, nullptr, nullptr, nullptr},
    {2, KIND_OPERATOR, "-", 2, false, nullptr, nullptr, nullptr},
    {3, KIND_OPERATOR, "*", 2, false, nullptr, nullptr, nullptr},
    {4, KIND_CALL, "GepDiv", 2, true, nullptr, "p2 != 0.0 ? p1 / p2 : 0.0", "fabs(p2) >= 1e-50"},
    {9, KIND_OPERATOR, "-", 1, false, nullptr, nullptr, nullptr},
    {45, KIND_CALL, "inverse", 1, true, nullptr, "p1 != 0.0 ? 1.0 / p1 : 0.0", "fabs(p1) >= 1e-30"},
    {5, KIND_CALL, "sqrt", 1, false, nullptr, nullptr, nullptr},
    {6, KIND_CALL, "GepAnd", 2, true, nullptr, "(p1 != 0.0 && p2 != 0.0) ? 1.0 : 0.0", nullptr},
    {7, KIND_CALL, "GepOr", 2, true, nullptr, "(p1 != 0.0 || p2 != 0.0) ? 1.0 : 0.0", nullptr},
    {8, KIND_CALL, "GepNot", 1, true, nullptr, "p1 == 0.0 ? 1.0 : 0.0", nullptr},
    {25, KIND_CALL, "GepNand", 2, true, nullptr, "(p1 != 0.0 && p2 != 0.0) ? 0.0 : 1.0", nullptr},
    {26, KIND_CALL, "GepNor", 2, true, nullptr, "(p1 == 0.0 && p2 == 0.0) ? 1.0 : 0.0", nullptr},
    {27, KIND_CALL, "GepXor", 2, true, nullptr, "((p1 != 0.0) != (p2 != 0.0)) ? 1.0 : 0.0", nullptr},
    {10, KIND_CALL, "sin", 1, false, nullptr, nullptr, nullptr},
    {38, KIND_CALL, "GepSin3", 3, true, nullptr, "sin(p2*(p1-p3))", nullptr},
    {11, KIND_CALL, "cos", 1, false, nullptr, nullptr, nullptr},
    {39, KIND_CALL, "GepCos3", 3, true, nullptr, "cos(p2*(p1-p3))", nullptr},
    {12, KIND_CALL, "tan", 1, false, nullptr, nullptr, nullptr},
    {70, KIND_CALL, "GepCot", 1, true,
     "\tdouble temp = tan(p1);\n"
     "\tif (fabs(fmod(p1,1.5707963267948966)) < 1e-10) return(GepValid(0.0, p1 - p1 == 0.0));\n",
     "temp != 0.0 ? 1.0 / temp : 0.0", "temp != 0.0"},
    {71, KIND_CALL, "GepSec", 1, true, "\tdouble temp = cos(p1);\n",
     "temp != 0.0 ? 1.0 / temp : 0.0", "temp != 0.0"},
    {72, KIND_CALL, "GepCsc", 1, true, "\tdouble temp = sin(p1);\n",
     "temp != 0.0 ? 1.0 / temp : 0.0", "temp != 0.0"},
    {13, KIND_CALL, "asin", 1, false, nullptr, nullptr, nullptr},
    {14, KIND_CALL, "acos", 1, false, nullptr, nullptr, nullptr},
    {15, KIND_CALL, "GepAtan", 1, true, nullptr, "atan(p1)", nullptr},
    {66, KIND_CALL, "sinh", 1, false, nullptr, nullptr, nullptr},
    {67, KIND_CALL, "cosh", 1, false, nullptr, nullptr, nullptr},
    {68, KIND_CALL, "GepTanh", 1, true, nullptr, "tanh(p1)", nullptr},
    {16, KIND_CALL, "GepExp", 1, true, nullptr, "p1 < 500.0 ? exp(p1) : 0.0", "p1 < 500.0"},
    {48, KIND_CALL, "GepExp2", 1, true, nullptr, "p1 < 0.0 ? 1.0 / pow(2.0,-p1) : pow(2.0,p1)",
     nullptr},
    {49, KIND_CALL, "GepExp10", 1, true, nullptr,
     "p1 < 0.0 ? 1.0 / pow(10.0,-p1) : pow(10.0,p1)", nullptr},
    {17, KIND_CALL, "log", 1, false, nullptr, nullptr, nullptr},
    {46, KIND_CALL, "GepLog2", 1, true, nullptr, "p1 > 0.0 ? log(p1)/0.69314718055994529 : 0.0",
     "p1 > 0.0"},
    {47, KIND_CALL, "GepLog10", 1, true, nullptr, "p1 > 0.0 ? log(p1)/2.3025850929940459 : 0.0",
     "p1 > 0.0"},
    {43, KIND_CALL, "GepSquare", 1, true, nullptr, "p1 * p1", nullptr},
    {44, KIND_CALL, "GepCube", 1, true, nullptr, "p1 * p1 * p1", nullptr},
    {74, KIND_CALL, "GepQuadratic", 1, true, nullptr, "p1 * p1 * p1 * p1", nullptr},
    {18, KIND_CALL, "GepPow", 2, true,
     "\tdouble r = 0.0;\n"
     "\tint ok = 1;\n"
     "\tif (p1 == 0.0) r = 0.0;\n"
     "\telse if (p1 == 1.0) r = 1.0;\n"
     "\telse if (p1 < 0.0 || p1 != p1) ok = 0;\n"
     "\telse if (p2 == 0.0) r = 1.0;\n"
     "\telse if (p2 == 1.0) r = p1;\n"
     "\telse if (p2 == 0.5) r = sqrt(p1);\n"
     "\telse if (p2 == floor(p2) && p2 > -21.0 && p2 < 20.0) r = GepIntegerPower(p1,(int)p2);\n"
     "\telse r = pow(p1,p2);\n",
     "r", "ok"},
    {69, KIND_CALL, "GepIntPow", 2, true,
     "\tif (!(p2 == floor(p2) && p2 >= -20.0 && p2 <= 20.0)) return(GepPow(p1,p2));\n",
     "GepIntegerPower(p1,(int)p2)", nullptr},
    {28, KIND_CALL, "GepLogistic", 1, true,
     "\tdouble t = -p1;\n\tdouble d = t < 500.0 ? 1.0 + exp(t) : 1.0;\n",
     "fabs(d) >= 1e-10 ? 1.0 / d : 0.0", "t < 500.0 && fabs(d) >= 1e-10"},
    {29, KIND_CALL, "GepLogistic2", 2, true,
     "\tdouble t = p2 * p1;\n\tdouble d = t < 500.0 ? 1.0 + exp(t) : 1.0;\n",
     "fabs(d) >= 1e-10 ? 1.0 / d : 0.0", "t < 500.0 && fabs(d) >= 1e-10"},
    {30, KIND_CALL, "GepLogistic3", 3, true,
     "\tdouble t = p2 * p1;\n\tdouble d = t < 500.0 ? 1.0 + exp(t) : 1.0;\n",
     "fabs(d) >= 1e-10 ? p3 / d : 0.0", "t < 500.0 && fabs(d) >= 1e-10"},
    {31, KIND_CALL, "GepLogistic4", 4, true,
     "\tdouble t = p2 * (p1 - p4);\n\tdouble d = t < 500.0 ? 1.0 + exp(t) : 1.0;\n",
     "fabs(d) >= 1e-10 ? p3 / d : 0.0", "t < 500.0 && fabs(d) >= 1e-10"},
    {32, KIND_CALL, "GepLogistic5", 5, true,
     "\tdouble t = p2 * (p1 - p4);\n\tdouble d = t < 500.0 ? 1.0 + exp(t) : 1.0;\n",
     "fabs(d) >= 1e-10 ? p3 / d + p5 : 0.0", "t < 500.0 && fabs(d) >= 1e-10"},
    {33, KIND_CALL, "GepGauss", 1, true, nullptr, "exp(-(p1*p1))", nullptr},
    {34, KIND_CALL, "GepGauss2", 2, true, nullptr, "exp(-((p1-p2)*(p1-p2)))", nullptr},
    {35, KIND_CALL, "GepGauss3", 3, true, "\tdouble v2 = 2.0 * p3 * p3;\n",
     "fabs(v2) >= 1e-10 ? exp(-((p1-p2)*(p1-p2))/v2) : 0.0", "fabs(v2) >= 1e-10"},
    {36, KIND_CALL, "GepGauss4", 4, true, "\tdouble v2 = 2.0 * p3 * p3;\n",
     "fabs(v2) >= 1e-10 ? exp(-((p1-p2)*(p1-p2))/v2)*p4 : 0.0", "fabs(v2) >= 1e-10"},
    {37, KIND_CALL, "GepGauss5", 5, true, "\tdouble v2 = 2.0 * p3 * p3;\n",
     "fabs(v2) >= 1e-10 ? exp(-((p1-p2)*(p1-p2))/v2)*p4 + p5 : 0.0", "fabs(v2) >= 1e-10"},
    {19, KIND_CALL, "GepMin", 2, true, nullptr, "p1 <= p2 ? p1 : p2", nullptr},
    {20, KIND_CALL, "GepMax", 2, true, nullptr, "p1 >= p2 ? p1 : p2", nullptr},
    {21, KIND_CALL, "GepAve", 2, true, nullptr, "(p1+p2)*0.5", nullptr},
    {40, KIND_CALL, "GepCeil", 1, true, "\tdouble t = GepTruncate(p1);\n", "t != p1 ? t + 1.0 : t",
     nullptr},
    {41, KIND_CALL, "GepFloor", 1, true, nullptr, "GepTruncate(p1)", nullptr},
    {42, KIND_CALL, "fabs", 1, false, nullptr, nullptr, nullptr},
    {73, KIND_CALL, "GepMod", 2, true, nullptr, "p2 > 0.0 ? fmod(p1,p2) : 0.0", "p2 > 0.0"},
    {60, KIND_CALL, "GepEqzero", 1, true, nullptr, "p1 == 0.0 ? 1.0 : 0.0", nullptr},
    {61, KIND_CALL, "GepNezero", 1, true, nullptr, "p1 != 0.0 ? 1.0 : 0.0", nullptr},
    {62, KIND_CALL, "GepLtzero", 1, true, nullptr, "p1 < 0.0 ? 1.0 : 0.0", nullptr},
    {63, KIND_CALL, "GepLezero", 1, true, nullptr, "p1 <= 0.0 ? 1.0 : 0.0", nullptr},
    {64, KIND_CALL, "GepGtzero", 1, true, nullptr, "p1 > 0.0 ? 1.0 : 0.0", nullptr},
    {65, KIND_CALL, "GepGezero", 1, true, nullptr, "p1 >= 0.0 ? 1.0 : 0.0", nullptr},
    {54, KIND_CALL, "GepIf", 3, true, nullptr, "p1 != 0.0 ? p2 : p3", nullptr},
    {55, KIND_CALL, "GepIfzero", 3, true, nullptr, "p1 == 0.0 ? p2 : p3", nullptr},
    {56, KIND_CALL, "GepIfltzero", 3, true, nullptr, "p1 < 0.0 ? p2 : p3", nullptr},
    {57, KIND_CALL, "GepIflezero", 3, true, nullptr, "p1 <= 0.0 ? p2 : p3", nullptr},
    {58, KIND_CALL, "GepIfgtzero", 3, true, nullptr, "p1 > 0.0 ? p2 : p3", nullptr},
    {59, KIND_CALL, "GepIfgezero", 3, true, nullptr, "p1 >= 0.0 ? p2 : p3", nullptr},
    {50, KIND_CONSTANT, "0", 0, false, nullptr, nullptr, nullptr},
    {51, KIND_CONSTANT, "1", 0, false, nullptr, nullptr, nullptr},
    {52, KIND_CONSTANT, "-1", 0, false, nullptr, nullptr, nullptr},
    {53, KIND_CONSTANT, "2", 0, false, nullptr, nullptr, nullptr},
    {22, KIND_CONSTANT, "pi", 0, false, nullptr, nullptr, nullptr},
    {23, KIND_CONSTANT, "e", 0, false, nullptr, nullptr, nullptr},
    {24, KIND_CONSTANT, "c", 0, false, nullptr, nullptr, nullptr},
};
// Also the length of every `used` vector: used[i] belongs to Rows[i].
const int RowCount = sizeof(Rows) / sizeof(Rows[0]);

// Returns the index of the code's row, or 0 for an unknown code. Callers index Rows with the
// result unchecked, so row 0 must stay the UNKNOWN entry; a function without a row is written as a
// call of UNKNOWN.
int FindRow(int code)
{
  // Starts at 1 because row 0 is the fallback and not a match.
  for (int i = 1; i < RowCount; i++)
    if (Rows[i].Code == code)
      return i;
  return 0;
}

// Values behind the constant rows. Code 50, the constant 0, has no case of its own and gets its
// value from the default.
double NamedConstant(int code)
{
  switch (code)
  {
  case 22: return 3.141592653589793;
  case 23: return 2.718281828459045;
  case 24: return 299792458;
  case 51: return 1;
  case 52: return -1;
  case 53: return 2;
  default: return 0;
  }
}

// With 17 significant digits a double reads back exactly, though 0.1 then appears as
// 0.10000000000000001. With 16 digits it stays 0.1, which suits the named constants, as they are
// given with at most 16 digits.
std::string Number(double value, int digits)
{
  char text[40];
  snprintf(text, sizeof(text), "%.*g", digits, value);
  return text;
}

// Translates the node's index into the function table to the function's Id. Other node types give
// 0, which FindRow turns into row 0.
int NodeCode(const GepNode* node)
{
  return node->Type == GEP_NODE_FUNCTION ? GepFunctions[node->Index].Id : 0;
}

bool IsOperator(const GepNode* node)
{
  return node->Type == GEP_NODE_FUNCTION && Rows[FindRow(NodeCode(node))].Kind == KIND_OPERATOR;
}

// An operand in parentheses: a negative constant, an operator, the
// named constant -1, or a node of a kind the writer does not name.
bool NeedsParentheses(const GepNode* node)
{
  // Variables and calls bind tighter than any operator and need nothing around them; the cases
  // below are those that could merge with the operator beside them.
  switch (node->Type)
  {
  case GEP_NODE_VARIABLE:
  case GEP_NODE_GENE:
    return false;
  case GEP_NODE_CONSTANT:
  case GEP_NODE_FIXED_CONSTANT:
    // A subtraction of -3 without parentheses would put two minus signs together, which C reads as
    // the decrement operator.
    return node->Value < 0;
  case GEP_NODE_FUNCTION:
  {
    const TranslationRow& row = Rows[FindRow(NodeCode(node))];
    // Judged by the value that will be written, so of the named constants only -1 gets
    // parentheses.
    if (row.Kind == KIND_CONSTANT)
      return NamedConstant(row.Code) < 0;
    // A call already encloses its arguments, so only the operator kind needs parentheses.
    return row.Kind == KIND_OPERATOR;
  }
  default:
    return true;
  }
}

// Builds the C text of a tree by recursion: Node writes a node and passes operator arguments to
// Operand, which adds parentheses where needed and calls Node again. All text except the line
// breaks goes through Put, so that Line stays right.
struct ExpressionWriter
{
  std::string Text;
  // Characters written on the current line, compared with WrapAt before each node.
  int Line = FirstLineOffset;
  // Borrowed flags, one per table row. It must be set and hold at least RowCount elements before
  // Node runs; GepExpressionTextC sees to both.
  std::vector<bool>* Used;

  void Put(const std::string& piece)
  {
    Text += piece;
    Line += static_cast<int>(piece.size());
  }

  void Operand(const GepNode* parent, const GepNode* operand)
  {
    // Parentheses are dropped for a sum inside a sum and a product inside a product: a+(b+c)
    // becomes a+b+c. A difference inside a difference keeps them, because a-(b-c) and a-b-c are
    // different values.
    const int code = NodeCode(parent);
    const bool associative =
        (code == GEP_ADD || code == GEP_MUL) && IsOperator(operand) && NodeCode(operand) == code;
    const bool parentheses = NeedsParentheses(operand) && !associative;
    if (parentheses)
      Put("(");
    Node(operand);
    if (parentheses)
      Put(")");
  }

  // Writes the node and everything below it; a null node adds no text.
  void Node(const GepNode* node)
  {
    if (!node)
      return;
    // Lines break only ahead of a node, so a name or number is never cut. A line can run past the
    // limit by the length of the pieces that follow the check.
    if (Line >= WrapAt)
    {
      Text += "\n\t";
      // The tab that starts the new line is not counted.
      Line = 0;
    }
    switch (node->Type)
    {
    case GEP_NODE_VARIABLE:
      // The node's index is used unchanged, so the generated InputValue array must keep the
      // numbering the model's trees were built with.
      Put("InputValue[" + std::to_string(node->Index) + "]");
      return;
    case GEP_NODE_CONSTANT:
    case GEP_NODE_FIXED_CONSTANT:
      // Every digit the system's constant holds.
      Put(Number(node->Value, 17));
      return;
    // The root has no text of its own and stands for its first argument. Without arguments the
    // expression stays empty, which the classification writer treats like a tree that does not
    // exist.
    case GEP_NODE_ROOT:
      if (node->ArgCount > 0)
        Node(node->Args[0]);
      return;
    case GEP_NODE_FUNCTION:
      break;
    default:
      return; // a gene reference writes no text
    }
    // The same index serves the table row and the Used flag.
    const int index = FindRow(NodeCode(node));
    const TranslationRow& row = Rows[index];
    // Returns before the Used flag is set, since a constant needs no local function.
    if (row.Kind == KIND_CONSTANT)
    {
      Put(Number(NamedConstant(row.Code), 16));
      return;
    }
    (*Used)[index] = true;
    // IntPow falls back on the power function outside its integer range.
    if (row.Code == GEP_INTPOW)
      (*Used)[FindRow(GEP_POW)] = true;
    // Arguments go straight to Node and not through Operand, because the commas and the call's own
    // parentheses already separate them.
    if (row.Kind == KIND_CALL)
    {
      Put(std::string(row.Text) + "(");
      for (int i = 0; i < node->ArgCount; i++)
      {
        if (i > 0)
          Put(",");
        Node(node->Args[i]);
      }
      Put(")");
      return;
    }
    // The one-argument operator is the sign change, written ahead of its operand: the negation of
    // a+b becomes -(a+b).
    if (node->ArgCount == 1)
    {
      Put(row.Text);
      Operand(node, node->Args[0]);
      return;
    }
    // Two operands with the sign between them. A product whose first operand is a sum gives
    // (InputValue[0]+InputValue[1])*InputValue[2], as the sum is an operator of another code.
    Operand(node, node->Args[0]);
    Put(row.Text);
    Operand(node, node->Args[1]);
  }
};

// The target's name, passed through EscapeCommentText because it ends up inside generated
// comments; empty when the project has no target variable. The buffer has room for twice the name
// length and a few characters more.
std::string TargetName(const ProjectClass* project)
{
  char name[VariableNameLength * 2 + 8] = "";
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, name, sizeof(name));
  return name;
}

// Asked by both WritePrototypes and WriteLocalFunctions, so that GepValid is declared exactly when
// it is defined. An expression of plain operators and library calls needs neither.
bool AnyLocal(const std::vector<bool>& used)
{
  for (int i = 0; i < RowCount; i++)
    if (used[i] && Rows[i].Local)
      return true;
  return false;
}

// Builds a parameter list, for example "double p1, double p2" for a count of 2, with the names
// that Setup, Value and Guard of the table refer to.
std::string Parameters(int count)
{
  std::string text;
  for (int k = 1; k <= count; k++)
    text += (k > 1 ? ", double p" : "double p") + std::to_string(k);
  return text;
}

// The invalid flag and the local function prototypes, before the routine.
void WritePrototypes(SourceTranslator& t, const std::vector<bool>& used)
{
  // The flag is written even when no local function follows, because the scoring routine resets
  // and tests it in any case.
  t.WriteSource("/*\n");
  t.WriteSource(" *  Set when a value of the model cannot be computed.\n");
  t.WriteSource(" */\n");
  t.WriteSource("static int GepInvalid = 0;\n");
  if (!AnyLocal(used))
    return;
  t.WriteSource("/*\n");
  t.WriteSource(" *  Local function prototypes.\n");
  t.WriteSource(" */\n");
  t.WriteSource("static double GepValid(double r, int ok);\n");
  // GepPow and GepIntPow both call GepIntegerPower, which has no table row and therefore no Used
  // flag of its own. The same condition must guard its definition in WriteLocalFunctions.
  const bool powers = used[FindRow(GEP_POW)] || used[FindRow(GEP_INTPOW)];
  // GepCeil and GepFloor share GepTruncate in the same way.
  const bool truncation = used[FindRow(GEP_CEIL)] || used[FindRow(GEP_FLOOR)];
  if (powers)
    t.WriteSource("static double GepIntegerPower(double a, int n);\n");
  if (truncation)
    t.WriteSource("static double GepTruncate(double a);\n");
  // The prototypes let the routine call functions defined after it, and let local functions call
  // each other whatever their row order.
  for (int i = 0; i < RowCount; i++)
    if (used[i] && Rows[i].Local)
      t.WriteSource("static double %s(%s);\n", Rows[i].Text, Parameters(Rows[i].Args).c_str());
}

void WriteLocalHeader(SourceTranslator& t, const char* name)
{
  t.WriteSource("\n/*--------------------------------------------------------------\n");
  t.WriteSource(" *  %s\n", name);
  t.WriteSource(" */\n");
}

// The local functions, after the routine.
void WriteLocalFunctions(SourceTranslator& t, const std::vector<bool>& used)
{
  if (!AnyLocal(used))
    return;
  WriteLocalHeader(t, "GepValid");
  // A definition starts "double"; its prototype keeps it local to the file.
  t.WriteSource("double GepValid(double r, int ok)\n");
  t.WriteSource("{\n");
  // r - r is 0 for a finite number but not a number for an infinity or a NaN, so the test catches
  // both. The flag is set and never cleared here, so one bad intermediate value marks the whole
  // expression even if later steps hide it.
  t.WriteSource("\tif (!ok || !(r - r == 0.0)) GepInvalid = 1;\n");
  t.WriteSource("\treturn(r);\n");
  t.WriteSource("}\n");
  if (used[FindRow(GEP_POW)] || used[FindRow(GEP_INTPOW)])
  {
    WriteLocalHeader(t, "GepIntegerPower");
    t.WriteSource("double GepIntegerPower(double a, int n)\n");
    t.WriteSource("{\n");
    t.WriteSource("\tdouble product;\n");
    t.WriteSource("\tlong i,count;\n");
    // Zero is tested first, so 0 to the power 0 gives 0, as it does in GepPow.
    t.WriteSource("\tif (a == 0.0) return(0.0);\n");
    t.WriteSource("\tif (a == 1.0 || n == 0) return(1.0);\n");
    t.WriteSource("\tif (n == 1) return(a);\n");
    t.WriteSource("\tproduct = a;\n");
    // The loop starts at 1 because product already holds one factor. For a = 2 and n = -3, count
    // is 3, two multiplications give 8, and the result is 1 / 8 = 0.125.
    t.WriteSource("\tcount = n > 0 ? n : -(long)n;\n");
    t.WriteSource("\tfor (i=1; i<count; i++) product *= a;\n");
    t.WriteSource("\treturn(n > 0 ? product : 1.0 / product);\n");
    t.WriteSource("}\n");
  }
  if (used[FindRow(GEP_CEIL)] || used[FindRow(GEP_FLOOR)])
  {
    WriteLocalHeader(t, "GepTruncate");
    t.WriteSource("double GepTruncate(double a)\n");
    t.WriteSource("{\n");
    // The cast is limited to the 32-bit range because a long has only 32 bits on some platforms.
    // Larger values, and a NaN, which fails both comparisons, go to trunc.
    t.WriteSource("\tif (a > -2147483648.0 && a < 2147483648.0) return((double)(long)a);\n");
    t.WriteSource("\treturn(trunc(a));\n");
    t.WriteSource("}\n");
  }
  for (int i = 0; i < RowCount; i++)
  {
    if (!used[i] || !Rows[i].Local)
      continue;
    const TranslationRow& row = Rows[i];
    WriteLocalHeader(t, row.Text);
    t.WriteSource("double %s(%s)\n", row.Text, Parameters(row.Args).c_str());
    t.WriteSource("{\n");
    // Passed as an argument and not as the format, so that a percent sign in the setup lines would
    // be plain text.
    if (row.Setup)
      t.WriteSource("%s", row.Setup);
    // Builds the validity condition. GepDiv gets "p1 - p1 == 0.0 && p2 - p2 == 0.0 && fabs(p2) >=
    // 1e-50". Testing the arguments matters for functions such as GepNot, whose result is an
    // ordinary 0 or 1 even for a NaN.
    std::string ok;
    for (int k = 1; k <= row.Args; k++)
      ok += (k > 1 ? " && p" : "p") + std::to_string(k) + " - p" + std::to_string(k) + " == 0.0";
    if (row.Guard)
      ok += std::string(" && ") + row.Guard;
    t.WriteSource("\treturn(GepValid(%s, %s));\n", row.Value, ok.c_str());
    t.WriteSource("}\n");
  }
}

// Leaves the routine's brace open for the caller, which writes the local variables next and ends
// with WriteFinished. The prototype goes to the scoring header at the same time.
void WriteRoutineOpening(SourceTranslator& t)
{
  t.WriteSource("\n");
  t.WriteSource("/*----------------------------------------------------------------\n");
  t.WriteSource(" *  Call this routine to compute the predicted value.\n");
  t.WriteSource(" */\n");
  t.WriteSource("void %s%sScoreRecord(void)\n", t.Qualifier, t.Prefix);
  t.WriteSource("{\n");
  t.WriteHeader("/*\n");
  t.WriteHeader(" *  Function prototypes.\n");
  t.WriteHeader(" */\n");
  // In C++ the line is a member declaration inside the class, hence the indent. Both formats take
  // exactly one string, the prefix.
  t.WriteHeader(t.Language == 2 ? "\tvoid %sScoreRecord(void);\n" : "void %sScoreRecord(void);\n",
                t.Prefix);
}

void WriteMissingComment(SourceTranslator& t)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  Initialize to missing values in case we can't classify this case.\n");
  t.WriteSource(" */\n");
}

void WriteInputBlock(SourceTranslator& t, GepModel* model)
{
  // Scaling kind 0 hands the inputs to the formula unscaled. 1.0 and 0.0 are the values for true
  // and false, and the input array is filled from index 0.
  t.WriteModelInputBlock(model->InputCount, model->Inputs, t.Project->GepMissingValues, 1.0, 0.0,
                         0, model->InputCount, 0);
}

void WriteFinished(SourceTranslator& t)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  Finished calculation.  The predicted value is in %sPredictedValue.\n", t.Prefix);
  t.WriteSource(" */\n");
  t.WriteSource("\treturn;\n");
  t.WriteSource("}\n");
}

// Writes the code for a continuous target, which uses the first tree only.
bool WriteRegressionC(SourceTranslator& t, GepModel* model)
{
  const char* P = t.Prefix;
  std::vector<bool> used(RowCount, false);
  // The expression is made before anything is written, because building it fills `used`, which
  // decides the prototypes that come ahead of the routine.
  const std::string expression = GepExpressionTextC(model->Trees[0], &used);
  const std::string target = TargetName(t.Project);
  t.WriteHeader("/*\n");
  t.WriteHeader(" *  Variable that will receive predicted value of %s.\n", target.c_str());
  t.WriteHeader(" */\n");
  // In C++ the variable is a class member and appears in the header alone. In C the source holds
  // the definition and the header an external declaration.
  if (t.Language == 2)
    t.WriteHeader("\tdouble %sPredictedValue;\t/* Gets computed predicted category */\n", P);
  else
  {
    t.WriteSource("/*\n");
    t.WriteSource(" *  Define variable that will receive predicted value of %s\n", target.c_str());
    t.WriteSource(" */\n");
    t.WriteSource("double %sPredictedValue = 0.0;\t/* Gets computed predicted category */\n", P);
    t.WriteHeader("%sdouble %sPredictedValue;\t/* Gets computed predicted category */\n",
                  t.StoragePrefix, P);
  }
  WritePrototypes(t, used);
  WriteRoutineOpening(t);
  t.WriteSource("\tdouble value;\n");
  if (t.CheckMissing)
  {
    // Stands ahead of the input block, so a row for which the routine stops early keeps the
    // missing value.
    WriteMissingComment(t);
    t.WriteSource("\t%sPredictedValue = %sMissing_Continuous;\n", P, P);
  }
  WriteInputBlock(t, model);
  t.WriteSource("/*\n");
  t.WriteSource(" *  Compute the predicted value.\n");
  t.WriteSource(" */\n");
  // The flag is static and outlives the call; without this reset one invalid row would spoil every
  // later one.
  t.WriteSource("\tGepInvalid = 0;\n");
  t.WriteSource("\tvalue = %s;\n", expression.c_str());
  // A formula that cannot be evaluated for the row gives the missing value.
  t.WriteSource("\tif (GepInvalid || !(value - value == 0.0)) value = %s;\n",
                Number(t.Project->MissingValueCode, 15).c_str());
  // The public variable is set after the validity test, so it never shows a value that could not
  // be computed.
  t.WriteSource("\t%sPredictedValue = value;\n", P);
  WriteFinished(t);
  WriteLocalFunctions(t, used);
  return true;
}

// Writes the code for a categorical target. The model holds either a single expression, whose
// value is compared with a threshold, or one expression for each category, decided by the shared
// category block.
bool WriteClassificationC(SourceTranslator& t, GepModel* model)
{
  ProjectClass* project = t.Project;
  const char* P = t.Prefix;
  const int n = project->TargetCategoryCount;
  const bool text = project->TargetVariable && SourceTranslator::IsTextVariable(project->TargetVariable);
  const std::string target = TargetName(project);
  TreeWriterBase names(t, 0);

  // 1. The expressions (an expression that failed to evolve is none).
  std::vector<bool> used(RowCount, false);
  // Kept in step with the trees, with an empty text where there is none. All trees share `used`,
  // so a local function needed by several is written once.
  std::vector<std::string> expressions;
  for (int j = 0; j < model->OutputCount; j++)
    expressions.push_back(model->Trees[j] ? GepExpressionTextC(model->Trees[j], &used) : "");

  // 2, 3. The predicted value and the probability variables.
  WriteClassOutputDeclarations(t, target, text, names.ProbNames);

  // 4, 5. The prototypes, the routine and its locals.
  WritePrototypes(t, used);
  WriteRoutineOpening(t);
  // One element per category, although a single expression sets only ProbVec[0]. The normalisation
  // block must therefore come before the transfer, which reads the others too.
  t.WriteSource("\tdouble ProbVec[%d];\n", n);
  if (n > 2)
  {
    t.WriteSource("\tdouble sum,BestCost;\n");
    t.WriteSource("\tlong ZeroCount,OneCount;\n");
    t.WriteSource("\tlong BestCat,i,j;\n");
    WriteCostMatrixC(t, n, 14, 18, false);
  }

  // 6. Missing-value start.
  if (t.CheckMissing)
  {
    // A text target starts with the missing category's text and any other with the missing index;
    // the probabilities start at 0.
    WriteMissingComment(t);
    if (text)
      t.WriteSource("\tstrcpy(%sPredictedValue,%sMissing_Category);\n", P, P);
    else
      t.WriteSource("\t%sPredictedValue = %sMissing_Index;\n", P, P);
    for (const std::string& name : names.ProbNames)
      t.WriteSource("\t%s = 0.0;\n", name.c_str());
  }

  // 7. Inputs.
  WriteInputBlock(t, model);

  // 8. Each expression's value; one that cannot be evaluated counts as 0.
  t.WriteSource("/*\n");
  t.WriteSource(" *  Compute the predicted value for each target category.\n");
  t.WriteSource(" */\n");
  // The comment buffer allows for every character of the label doubling.
  char label[201];
  char comment[sizeof(label) * 2 + 8];
  for (int j = 0; j < model->OutputCount; j++)
  {
    // With several expressions, number j belongs to category j. A single expression gets no label.
    if (model->OutputCount > 1)
    {
      project->TargetVariable->GetCategoryValueAndLabel(j, label, sizeof(label));
      t.WriteSource("\t/* Category: %s */\n", EscapeCommentText(label, comment, sizeof(comment)));
    }
    if (expressions[j].empty())
    {
      t.WriteSource("\tProbVec[%d] = 0.0;\n", j);
      continue;
    }
    // Reset for each expression, so an invalid one zeroes its own category and not those after it.
    t.WriteSource("\tGepInvalid = 0;\n");
    t.WriteSource("\tProbVec[%d] = %s;\n", j, expressions[j].c_str());
    t.WriteSource("\tif (GepInvalid || !(ProbVec[%d] - ProbVec[%d] == 0.0)) ProbVec[%d] = 0.0;\n",
                  j, j, j);
  }

  // 9. Probabilities and category. Two categories are decided by the
  // model's threshold (the project's in the threshold modes), as the system
  // decides them.
  WriteProbabilityNormalisationC(t, 0, 1, static_cast<int>(model->FallbackValue));
  t.WriteSource("\t/* Transfer probabilities to output variables */\n");
  // Bounded by both counts, as the names come from a different source than the category count.
  for (int j = 0; j < n && j < static_cast<int>(names.ProbNames.size()); j++)
    t.WriteSource("\t%s = ProbVec[%d];\n", names.ProbNames[j].c_str(), j);
  if (model->OutputCount == 1)
  {
    // Where the project uses a probability threshold, its setting takes the place of the one
    // stored in the model.
    const double threshold =
        project->UsesProbabilityThreshold() ? project->FirstCategoryThreshold : model->Threshold;
    // The assignments of the shared decision block, with the system's
    // threshold.
    std::vector<std::string> texts = names.CategoryTexts;
    t.WriteSource("/*\n");
    t.WriteSource(" *  Select the category with the highest probability.\n");
    t.WriteSource(" */\n");
    // The comparison includes equality: with a threshold of 0.5, a probability of exactly 0.5
    // selects the first category. Writing 17 digits keeps the limit identical to the one in
    // memory.
    t.WriteSource("\tif (ProbVec[0] >= %s) {\n", Number(threshold, 17).c_str());
    // Writes both branches: the assignment of category 0, then the else line, then the assignment
    // of category 1. A category without a text becomes an empty string, or 0 for a target not held
    // as text.
    for (int k = 0; k < 2; k++)
    {
      const std::string category = k < static_cast<int>(texts.size()) ? texts[k] : "";
      if (text)
      {
        // Room for four characters for each one of the category, plus the terminating zero.
        std::vector<char> literal(4 * category.size() + 1);
        EscapeStringLiteral(category.c_str(), literal.data(), static_cast<int>(literal.size()));
        t.WriteSource("\t\tstrcpy(%sPredictedValue,\"%s\");\n", P, literal.data());
      }
      else
        t.WriteSource("\t\t%sPredictedValue = %s;\n", P,
                      category.empty() ? "0" : category.c_str());
      if (k == 0)
        t.WriteSource("\t} else {\n");
    }
    t.WriteSource("\t}\n");
  }
  else
    WriteCategoryDecisionC(t, n, names.CategoryTexts);
  WriteFinished(t);
  WriteLocalFunctions(t, used);
  return true;
}

} // namespace

std::string GepExpressionTextC(const GepNode* tree, std::vector<bool>* used)
{
  // Flags are only added and never cleared, so a caller can collect the functions of several trees
  // in one vector. `used` must not be null; a null tree returns an empty text.
  if (used->size() < static_cast<size_t>(RowCount))
    used->resize(RowCount, false);
  ExpressionWriter writer;
  writer.Used = used;
  writer.Node(tree);
  return writer.Text;
}

// Body writer for GEP models, called with the output files already open. It checks the model and
// binds its inputs before writing any text; the pass-through integer is not used.
bool TranslateGepModelC(SourceTranslator& t, char* message, int)
{
  ProjectClass* project = t.Project;
  GepModel* model = project->Gep;
  // A null first tree is refused only when it is the sole one. With several outputs it is a
  // category whose expression did not evolve, and it scores 0.
  if (!model || !model->Trees || model->OutputCount < 1 || (!model->Trees[0] && model->OutputCount == 1))
  {
    snprintf(message, TranslationMessageSize, "A GEP model has not been generated.");
    return false;
  }
  // Binds each input to the project's variable by column on every translation, as the input block
  // works from these pointers.
  for (int i = 0; i < model->InputCount; i++)
  {
    VarClass* v = project->FindVariableByColumn(model->Inputs[i].Column);
    // Leaves message untouched; CloseFiles supplies a general reason when a writer fails without
    // one.
    if (!v)
      return false;
    model->Inputs[i].Variable = v;
  }
  if (project->TargetIsCategorical)
    return WriteClassificationC(t, model);
  return WriteRegressionC(t, model);
}

// Must run before a GEP model is translated, since the frame finds the writer through the
// registration. It sets the body writer alone and leaves the rest of the registration as it is.
void InstallGepTranslators()
{
  ModelRegistration* gep = EditModelRegistration(MODEL_GEP);
  gep->TranslateSource = TranslateGepModelC;
}
