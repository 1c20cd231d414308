/*
 * Gives every variable of a project an identifier that generated code can use without clashing
 * with a keyword, a library name, a name the generated code defines itself or another variable.
 * MakeVariableIdentifiers walks the variable list once, reduces each name to legal characters and
 * lengthens it until its prefixed form is free. The tables of refused names serve C and C++; for
 * SAS (language 3) they are skipped and names are compared without regard to case. List order
 * matters: when two names reduce to the same text, the earlier variable has first claim to it.
 */
#include "deploy/translate/frame/GeneratedNames.h"

#include <cctype>
#include <cstring>
#include <set>
#include <strings.h>

#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// Keywords of C and C++, and the names of the C library headers that the
// generated code includes (stdlib.h, string.h, math.h, and stdio.h in the
// programs that call it) which a global of the same name would clash with.
const char* const ReservedNames[] = {
    // C
    "auto", "break", "case", "char", "const", "continue", "default", "do", "double", "else",
    "enum", "extern", "float", "for", "goto", "if", "inline", "int", "long", "register",
    "restrict", "return", "short", "signed", "sizeof", "static", "struct", "switch", "typedef",
    "union", "unsigned", "void", "volatile", "while", "_Bool", "_Complex", "_Imaginary",
    "_Alignas", "_Alignof", "_Atomic", "_Generic", "_Noreturn", "_Static_assert",
    "_Thread_local", "bool", "true", "false",
    // C++
    "alignas", "alignof", "and", "and_eq", "asm", "bitand", "bitor", "catch", "char8_t",
    "char16_t", "char32_t", "class", "compl", "concept", "consteval", "constexpr", "constinit",
    "const_cast", "co_await", "co_return", "co_yield", "decltype", "delete", "dynamic_cast",
    "explicit", "export", "friend", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "reinterpret_cast",
    "requires", "static_assert", "static_cast", "template", "this", "thread_local", "throw",
    "try", "typeid", "typename", "using", "virtual", "wchar_t", "xor", "xor_eq", "final",
    "override", "import", "module", "std",
    // Macros and library names
    "NULL", "EOF", "errno", "assert", "main", "stdin", "stdout", "stderr", "FILE", "size_t",
    "abort", "abs", "atexit", "atof", "atoi", "atol", "atoll", "bsearch", "calloc", "div",
    "exit", "free", "getenv", "labs", "ldiv", "llabs", "malloc", "qsort", "rand", "random",
    "realloc", "srand", "srandom", "strtod", "strtof", "strtol", "strtold", "strtoul", "system",
    "memchr", "memcmp", "memcpy", "memmove", "memset", "strcat", "strchr", "strcmp", "strcoll",
    "strcpy", "strcspn", "strdup", "strerror", "strlen", "strncat", "strncmp", "strncpy",
    "strndup", "strnlen", "strpbrk", "strrchr", "strspn", "strstr", "strtok", "strxfrm",
    "stricmp", "index", "rindex", "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh",
    "cbrt", "ceil", "copysign", "cos", "cosh", "erf", "erfc", "exp", "exp2", "expm1", "fabs",
    "fdim", "floor", "fma", "fmax", "fmin", "fmod", "frexp", "gamma", "hypot", "ilogb",
    "isinf", "isnan", "j0", "j1", "jn", "ldexp", "lgamma", "llrint", "llround", "log", "log10",
    "log1p", "log2", "logb", "lrint", "lround", "modf", "nan", "nearbyint", "nextafter",
    "nexttoward", "pow", "remainder", "remquo", "rint", "round", "scalb", "scalbln", "scalbn",
    "signgam", "significand", "sin", "sinh", "sqrt", "tan", "tanh", "tgamma", "trunc", "y0",
    "y1", "yn", "drem", "finite", "printf", "scanf", "sprintf", "fprintf", "puts", "time",
    "clock", "signal", "raise", "HUGE_VAL", "INFINITY", "NAN", "M_PI", "M_E", "MAX", "MIN",
    "TRUE", "FALSE", "DOMAIN", "SING", "OVERFLOW", "UNDERFLOW", "TLOSS", "PLOSS", "exception",
    // Locals and parameters of the generated routines
    "AccumulatedValue", "Sum", "BestCatCost", "ix", "LargestVote", "TotalVote", "CurrentNode",
    "FinishedTree", "InputValue", "PredictorValue", "PredictorSurrogateValue", "SurrogateValue",
    "PredictorCategory", "PredictorSurrogateCategory", "value", "coef0", "degree",
    "kernel_type", "svm_type", "nr_class", "svx", "label", "nSV", "probA", "probB", "rho", "ca",
    "cb"};

// Names the generated code gives its own globals, after the prefix.
const char* const GeneratedNames[] = {"PredictedValue", "ScoreRecord", "VoteCount",
                                      "CompareNoCase", "AccumulatedValue"};
// Beginnings of generated global names, after the prefix.
const char* const GeneratedBeginnings[] = {"Missing_", "Prob_", "EvaluateTree_", "ComputeProb_",
                                           "Tree_"};

// SAS treats names that differ only in case as one, so there both the stored and the tested names
// must pass through here.
std::string CaseKey(const std::string& name, bool ignoreCase)
{
  if (!ignoreCase)
    return name;
  std::string key = name;
  // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
  // behaviour is undefined.
  for (char& c : key)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}

} // namespace

std::map<const VarClass*, std::string> MakeVariableIdentifiers(const ProjectClass* project,
                                                               const char* prefix, int language,
                                                               const char* className)
{
  bool sas = language == 3;
  std::string p = prefix ? prefix : "";
  std::set<std::string> reserved;
  if (!sas)
  {
    // Entered without the prefix but compared with the prefixed name: a variable "log" is refused
    // under an empty prefix, yet free under "m_", where it becomes m_log.
    for (const char* name : ReservedNames)
      reserved.insert(name);
    // These carry the prefix in the generated code, so they are reserved with it.
    for (const char* name : GeneratedNames)
      reserved.insert(p + name);
    if (className && className[0])
      reserved.insert(className);
  }
  auto isReserved = [&](const std::string& full) { return reserved.count(full) != 0; };

  std::map<const VarClass*, std::string> identifiers;
  std::set<std::string> taken;
  for (const VarClass* v = project->Variables; v; v = v->Next)
  {
    std::string base;
    // Each character that is not a letter or digit becomes one underscore, so different names can
    // meet: "A-B" and "A B" both give A_B.
    for (const char* c = v->Name; *c; c++)
      base += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    bool generatedBeginning = false;
    // Tested before the prefix is added, because these beginnings follow the prefix in generated
    // names.
    for (const char* beginning : GeneratedBeginnings)
      generatedBeginning = generatedBeginning || (!sas && base.rfind(beginning, 0) == 0);
    // The leading V makes "2nd" into V2nd, an empty name into V and, outside SAS, "Prob_Age" into
    // VProb_Age. Leading underscores are avoided in SAS too, where generated scalars such as
    // _BestCat_ begin with one.
    if (base.empty() || isdigit(static_cast<unsigned char>(base[0])) || base[0] == '_' ||
        generatedBeginning)
      base = "V" + base;
    std::string name = base;
    auto isFree = [&](const std::string& candidate) {
      std::string full = p + candidate;
      if (isReserved(full) || taken.count(CaseKey(full, sas)))
        return false;
      // A categorical variable also claims its name with "_Index" added, so both must be free
      // before either is taken.
      if (v->IsCategorical)
      {
        std::string index = full + "_Index";
        if (isReserved(index) || taken.count(CaseKey(index, sas)))
          return false;
      }
      return true;
    };
    std::string suffix = "_" + std::to_string(v->Column + 1);
    // Ends because every pass lengthens the name while the refused names are finite in number. If
    // A_B is taken, a second A_B in column 3 (counted from 0) becomes A_B_4.
    while (!isFree(name))
      name += suffix;
    taken.insert(CaseKey(p + name, sas));
    // Keeps later variables off the companion name: after a categorical Color, a variable
    // Color_Index in column 4 becomes Color_Index_5.
    if (v->IsCategorical)
      taken.insert(CaseKey(p + name + "_Index", sas));
    // Stored without the prefix, although it was tested with it; the name is known to be free only
    // behind that same prefix.
    identifiers[v] = name;
  }
  return identifiers;
}
