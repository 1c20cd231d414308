// A program in external-function mode fitted through a host's functions,
// and the interpreter's refusals: a pass after an abort, an unknown opcode
// and an assignment target that is no variable.
#include <gtest/gtest.h>

#include <string>

#include "nlsq/language/WeskoProgram.h"

using WESKOlib::WeskoProgram;

namespace WESKOlib
{
// Reaches what the compiler never builds.
struct WeskoProgramTestAccess
{
  static std::vector<WeskoCodeItem>& Code(WeskoProgram* program) { return program->code; }
  static double* ElementAddress(WeskoProgram* program, WeskoExprNode* node)
  {
    return program->ElementAddress(node);
  }
  static double Evaluate(WeskoProgram* program, WeskoExprNode* node)
  {
    return program->Evaluate(node);
  }
};
} // namespace WESKOlib

namespace
{
using WESKOlib::WeskoProgramTestAccess;

// R's treated Puromycin data with the model given by the host.
const char* const ExternalPuromycin =
    "VARIABLES conc, rate;\nPARAMETERS Vm = 200, K = 0.1;\nEXTERNALFUNCTION;\nDATA;\n"
    "0.02 76\n0.02 47\n0.06 97\n0.06 107\n0.11 123\n0.11 139\n"
    "0.22 159\n0.22 152\n0.56 191\n0.56 201\n1.1 207\n1.1 200\n";

// R's nls with the port algorithm:
//   Rscript -e 'd<-Puromycin[Puromycin$state=="treated",];
//     f<-nls(rate~Vm*conc/(K+conc),d,start=list(Vm=200,K=0.1),algorithm="port");
//     print(coef(f),digits=16); print(deviance(f),digits=16)'
const double RVm = 212.68373487510308, RK = 0.06412126877000064, RRss = 1195.448814439622;

struct Calls
{
  int observation = 0, whole = 0, completion = 0;
};

int MichaelisMenten(void* user, int, int, int, double* inputs, double* params, double* predicted)
{
  static_cast<Calls*>(user)->observation++;
  *predicted = params[0] * inputs[0] / (params[1] + inputs[0]);
  return 0;
}

// Residuals during the fit; the predicted values when asked after it.
int MichaelisMentenWhole(void* user, int, int inputCount, int, int nObs, double* data,
                         double* params, double* out)
{
  static_cast<Calls*>(user)->whole++;
  for (int i = 0; i < nObs; i++)
    out[i] = params[0] * data[i * inputCount] / (params[1] + data[i * inputCount]);
  return 0;
}

int MichaelisMentenResiduals(void* user, int iteration, int inputCount, int nParams, int nObs,
                             double* data, double* params, double* residuals)
{
  MichaelisMentenWhole(user, iteration, inputCount, nParams, nObs, data, params, residuals);
  for (int i = 0; i < nObs; i++)
    residuals[i] -= data[i * inputCount + 1];
  return 0;
}

void Completed(void* user, int, int, int, int, double*, double*)
{
  static_cast<Calls*>(user)->completion++;
}
} // namespace

// The host's per-observation function fits R's answer and gives the
// report's predicted values. The program's FUNCTION only names the
// dependent variable: its code never runs.
TEST(LanguageExternal, HostFunctionFitsRsAnswer)
{
  WeskoProgram program;
  Calls calls;
  WeskoLanguageHooks hooks;
  hooks.userData = &calls;
  hooks.observation = MichaelisMenten;
  hooks.completion = Completed;
  program.SetExternalFunctions(hooks);
  std::string text = ExternalPuromycin;
  text.insert(text.find("DATA;"), "FUNCTION rate = 0;\n");
  ASSERT_TRUE(program.Compile(text, ".")) << program.Text();
  int result = program.Run();
  EXPECT_GE(result, 3) << program.Text();
  ASSERT_EQ(program.Parameters().size(), 2u);
  EXPECT_NEAR(program.Parameters()[0]->value, RVm, 1e-5 * RVm);
  EXPECT_NEAR(program.Parameters()[1]->value, RK, 1e-5 * RK);
  EXPECT_GT(program.CovarianceStatus(), 0);
  EXPECT_FALSE(program.RunWasAborted());
  EXPECT_EQ(calls.completion, 1);
  EXPECT_GT(calls.observation, 12);
  const std::string& listing = program.Text();
  EXPECT_NE(listing.find("Completed analysis\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("Error: "), std::string::npos) << listing;
  // The recomputed values: the host's model at the fit, against the data.
  double vm = program.Parameters()[0]->value, k = program.Parameters()[1]->value;
  EXPECT_DOUBLE_EQ(program.PredictedValues()[0], vm * 0.02 / (k + 0.02));
  EXPECT_EQ(program.ObservedValues()[0], 76.0);
  double sse = 0;
  for (int i = 0; i < 12; i++)
  {
    double e = program.ObservedValues()[i] - program.PredictedValues()[i];
    sse += e * e;
  }
  EXPECT_NEAR(sse, RRss, 1e-7 * RRss);
}

// The whole-residual function fits the same; after the fit it gives the
// predicted values in one call, and no observed values exist.
TEST(LanguageExternal, WholeResidualFunctionFitsRsAnswer)
{
  WeskoProgram program;
  Calls calls;
  WeskoLanguageHooks hooks;
  hooks.userData = &calls;
  hooks.wholeResidual = MichaelisMentenResiduals;
  program.SetExternalFunctions(hooks);
  ASSERT_TRUE(program.Compile(ExternalPuromycin, ".")) << program.Text();
  EXPECT_GE(program.Run(), 3) << program.Text();
  EXPECT_NEAR(program.Parameters()[0]->value, RVm, 1e-5 * RVm);
  EXPECT_NEAR(program.Parameters()[1]->value, RK, 1e-5 * RK);
  EXPECT_NE(program.Text().find("Final sum of squared deviations =  1.1954488E+03\n"),
            std::string::npos)
      << program.Text();
  double vm = program.Parameters()[0]->value, k = program.Parameters()[1]->value;
  // The residual function's values at the fit: predicted minus observed.
  EXPECT_DOUBLE_EQ(program.PredictedValues()[11], vm * 1.1 / (k + 1.1) - 200);
  EXPECT_EQ(program.ObservedValues()[11], 0.0);
}

// Without a host the analysis is aborted at the first evaluation; every
// later pass is refused, the first with the abort's message. A sweep stops
// at its first fit and still says why.
TEST(LanguageExternal, PassesAfterAnAbortAreRefused)
{
  for (const char* sweep : {"", "SWEEP Vm = 100, 300, 100;\n"})
  {
    SCOPED_TRACE(sweep);
    WeskoProgram program;
    std::string text = ExternalPuromycin;
    text.insert(text.find("DATA;"), sweep);
    ASSERT_TRUE(program.Compile(text, ".")) << program.Text();
    EXPECT_EQ(program.Run(), -10);
    EXPECT_TRUE(program.RunWasAborted());
    const std::string& listing = program.Text();
    size_t first = listing.find("Error: EXTERNALFUNCTION specified, but no function was provided\n");
    EXPECT_NE(first, std::string::npos) << listing;
    EXPECT_EQ(listing.find("EXTERNALFUNCTION specified", first + 10), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Completed analysis"), std::string::npos) << listing;
    size_t before = listing.size();
    double predicted = 0;
    EXPECT_EQ(program.EvaluateObservation(0, &predicted, nullptr), -1);
    EXPECT_EQ(program.Text().substr(before), "Error: Aborting analysis...\n");
    EXPECT_EQ(program.EvaluateObservation(1, &predicted, nullptr), -1);
    EXPECT_EQ(program.Text().size(), before + 28) << "reported only the first time";
  }
}

// An item the compiler never writes ends the pass as a run-time error; so
// do an assignment whose target is no variable, which stores nothing, and
// an operator node of a kind the evaluator does not know (an assignment
// built as a plain binary node, traced as type 25).
TEST(LanguageExternal, UnknownOpcodeAndTargetAreRunTimeErrors)
{
  WeskoProgram program;
  ASSERT_TRUE(program.Compile("VARIABLES x, y;\nPARAMETERS a = 2;\nFUNCTION y = a * x;\nDATA;\n1 5\n",
                              "."))
      << program.Text();
  std::vector<WESKOlib::WeskoCodeItem>& code = WeskoProgramTestAccess::Code(&program);
  ASSERT_FALSE(code.empty());
  WESKOlib::WeskoCodeItem saved = code[0];
  code[0].op = static_cast<WESKOlib::WeskoOpcode>(4);
  size_t before = program.Text().size();
  EXPECT_EQ(program.EvaluateObservation(0, nullptr, nullptr), -1);
  EXPECT_EQ(program.Text().substr(before), "Error: Invalid opcode in generated code: 4\n");
  code[0] = saved;
  double predicted = 0;
  EXPECT_EQ(program.EvaluateObservation(0, &predicted, nullptr), 0);
  EXPECT_EQ(predicted, 2.0);

  WESKOlib::WeskoExprNode constant;
  constant.type = WESKOlib::NodeType::Constant;
  constant.value = 3;
  before = program.Text().size();
  double* target = WeskoProgramTestAccess::ElementAddress(&program, &constant);
  ASSERT_NE(target, nullptr);
  *target = 7;
  EXPECT_EQ(program.Text().substr(before), "Error: Invalid token type for lvalue\n");
  EXPECT_EQ(constant.value, 3.0);
  EXPECT_EQ(program.Parameters()[0]->value, 2.0);

  WESKOlib::WeskoExprNode binary;
  binary.type = WESKOlib::NodeType::Binary;
  binary.op = WESKOlib::TokenType::Assign;
  binary.children = {&constant, &constant};
  before = program.Text().size();
  EXPECT_EQ(WeskoProgramTestAccess::Evaluate(&program, &binary), 0.0);
  EXPECT_EQ(program.Text().substr(before), "op = 25\nError: Invalid item in expression tree\n");
}

// An array named without a subscript: the message ends with a line of its
// own.
TEST(LanguageExternal, ArrayWithoutSubscriptMessage)
{
  WeskoProgram program;
  EXPECT_FALSE(program.Compile("VARIABLES x, y;\nPARAMETERS a = 2;\nDOUBLE m[2];\n"
                               "FUNCTION y = a * m;\nDATA;\n1 5\n",
                               "."));
  EXPECT_NE(program.Text().find("Error: Array variable does not have a subscript: m\n\n"),
            std::string::npos)
      << program.Text();
}

// A run's results stand for a fit unless it was aborted; releasing the
// program leaves nothing to evaluate and keeps the listing.
TEST(LanguageExternal, ResultsValidAndRelease)
{
  WeskoProgram program;
  ASSERT_TRUE(program.Compile("VARIABLES x, y;\nPARAMETERS a = 1;\nFUNCTION y = a * x;\n"
                              "DATA;\n1 2\n2 4\n3 6\n",
                              "."));
  EXPECT_GE(program.Run(), 3);
  EXPECT_TRUE(program.ResultsValid());
  EXPECT_NEAR(program.Parameters()[0]->value, 2.0, 1e-9); // y = 2 x exactly
  EXPECT_EQ(program.SweepFits(), 0);
  size_t listed = program.Text().size();
  program.ReleaseProgram();
  EXPECT_TRUE(program.Parameters().empty());
  EXPECT_EQ(program.ObservationCount(), 0);
  EXPECT_TRUE(program.PredictedValues().empty());
  EXPECT_FALSE(program.ResultsValid());
  EXPECT_EQ(program.Text().size(), listed);

  WeskoProgram aborted;
  std::string text = ExternalPuromycin;
  text.insert(text.find("DATA;"), "SWEEP K = 0.05, 0.15, 0.05;\n");
  ASSERT_TRUE(aborted.Compile(text, "."));
  EXPECT_EQ(aborted.Run(), -10);
  EXPECT_FALSE(aborted.ResultsValid());
  EXPECT_EQ(aborted.SweepFits(), 1) << "the search stops at the abort";
}

// A new size gives zero-filled storage without initial values; the same
// sizes keep the elements.
TEST(LanguageExternal, ResizeArrayKeepsOnlyTheSameSizes)
{
  WESKOlib::WeskoSymbol m;
  m.dims = 2;
  m.size[0] = 2;
  m.size[1] = 3;
  m.elements.assign(6, 4.0);
  m.initialElements = {1, 2};
  WESKOlib::ResizeArray(&m, 2, 3, 9); // the third size is not one of its dimensions
  EXPECT_EQ(m.elements, std::vector<double>(6, 4.0));
  EXPECT_EQ(m.initialElements.size(), 2u);
  WESKOlib::ResizeArray(&m, 4, 5, 1);
  EXPECT_EQ(m.size[0], 4);
  EXPECT_EQ(m.size[1], 5);
  EXPECT_EQ(m.elements, std::vector<double>(20, 0.0));
  EXPECT_TRUE(m.initialElements.empty());
}

// Values given to a pass stand for the observation's data row: the model
// and the dependent variable read them; without them the row is read.
TEST(LanguageExternal, GivenValuesStandForTheDataRow)
{
  WeskoProgram program;
  ASSERT_TRUE(program.Compile("VARIABLES x, y;\nPARAMETERS a = 2;\nFUNCTION y = a * x;\nDATA;\n1 5\n",
                              "."))
      << program.Text();
  const double values[2] = {4, 9};
  double predicted = 0, observed = 0;
  EXPECT_EQ(program.EvaluateObservation(0, values, &predicted, &observed), 0);
  EXPECT_EQ(predicted, 8.0);
  EXPECT_EQ(observed, 9.0);
  EXPECT_EQ(program.EvaluateObservation(0, nullptr, &predicted, &observed), 0);
  EXPECT_EQ(predicted, 2.0);
  EXPECT_EQ(observed, 5.0);
}
