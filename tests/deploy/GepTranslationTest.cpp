// GEP models built from a small data file, with their evolved expressions
// and with hand-made expressions whose functions fail on many rows (division
// by zero, roots and logarithms of negative values, guarded logistics and
// Gaussians, powers), translated into C and C++ with and without
// missing-value checks: compiled with warnings as errors under the
// sanitizers and run on a grid of rows, every prediction must be the
// system's own, rows whose formula cannot be evaluated included. The C and
// C++ text of the hand-made regression is pinned by reviewed golden files.
#include "TranslateTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include <cmath>
#include <map>
#include <memory>

#include "deploy/translate/gep/GepTranslation.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "foundation/Config.h"
#include "models/gep/GepBuild.h"
#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepModel.h"
#include "models/gep/GepModels.h"
#include "models/neural/common/NeuralModels.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ResultCodes.h"

using namespace translate_test;

namespace
{

// MakeData takes its colour pointers from this array and later compares them by address, so the
// same array must serve both.
const char* const Colours[] = {"red", "green", "blue"};

// 120 rows: y follows x and z; band (text) and grade (numeric) cut y; x is
// missing in every 13th row.
std::string MakeData()
{
  std::string text = "x{P},z{P},colour{P,CAT},y{UNUSED},band{UNUSED},grade{UNUSED}\n";
  for (int i = 0; i < 120; i++)
  {
    // 37 and 120 share no factor, so i * 37 % 120 takes each value from 0 to 119 once and x covers
    // -3 to 2.95 in steps of 0.05. For i = 1 it is -3 + 6 * 37 / 120 = -1.15. The factor 53 does
    // the same for z, in another order, so x and z do not rise together.
    const double x = -3.0 + 6.0 * ((i * 37) % 120) / 120.0;
    const double z = -2.0 + 4.0 * ((i * 53) % 120) / 120.0;
    const char* colour = Colours[(i * 7 / 3) % 3];
    // The y value uses the true x even in the rows whose x field is left blank, so y, band and
    // grade are present in all 120 rows. The colour test compares pointers, which works because
    // colour was taken from the same array.
    const double y = 1.0 + 2.0 * x * z + 0.5 * (colour == Colours[1]) + 0.2 * std::sin(i * 1.3);
    char line[200];
    char xText[40] = "";
    if (i % 13 != 4)
      snprintf(xText, sizeof(xText), "%.6f", x);
    // One band label holds a blank and an apostrophe. It therefore reaches the generated string
    // literals, has to be turned into an identifier for its probability variable, and splits into
    // two tokens when the outputs are compared.
    snprintf(line, sizeof(line), "%s,%.6f,%s,%.6f,%s,%d\n", xText, z, colour, y,
             y > 1.2 ? "high" : "low it's", y < -1.0 ? 1 : y < 2.0 ? 2 : 3);
    text += line;
  }
  return text;
}

// Seventeen significant digits bring a double back unchanged through scanf or atof, so the
// compiled program reads the very values the system is given and the missing value code can be
// recognised by comparing texts.
std::string Exact(double value)
{
  char text[40];
  snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

GepNode* F(int id, GepNode* a, GepNode* b = nullptr, GepNode* c = nullptr)
{
  return NewGepFunction(id, a, b, c);
}
// The number is a position in the model's input list, not a data column. Hand-made trees rely on
// input 0 being x and input 1 being z.
GepNode* X()
{
  return NewGepVariable(0);
}
GepNode* Z()
{
  return NewGepVariable(1);
}
GepNode* K(double v)
{
  return NewGepConstant(v);
}

// A sum of terms that each fail somewhere on the row grid.
GepNode* FailingRegression()
{
  // For real numbers x / z has no value at z = 0, sqrt(x) none below 0 and log10(z) none at or
  // below 0. The operands come from fresh X() and Z() calls, so no node is listed under two
  // parents.
  GepNode* terms[] = {
      F(GEP_DIV, X(), Z()),
      F(GEP_SQRT, X()),
      F(GEP_LOGISTIC2, X(), Z()),
      F(GEP_INTPOW, X(), K(3)),
      F(GEP_MUL, F(GEP_EXP, Z()), F(GEP_COT, X())),
      F(GEP_GAUSS3, X(), Z(), Z()),
      F(GEP_CEIL, X()),
      F(GEP_MOD, X(), Z()),
      F(GEP_IF, X(), Z(), F(GEP_INVERSE, Z())),
      F(GEP_ATAN, F(GEP_POW, Z(), X())),
      F(GEP_NEG, F(GEP_SUB, F(GEP_MIN, X(), Z()), F(GEP_MAX, X(), K(-2.5)))),
      F(GEP_TANH, F(GEP_LOG10, Z())),
      F(GEP_AND, X(), F(GEP_NOT, Z())),
  };
  // Chains the 13 terms to the left with 12 additions, ((t0 + t1) + t2) and so on. Every term thus
  // lies under the root, and a new term needs no other change than a new entry in the table.
  GepNode* sum = terms[0];
  for (size_t i = 1; i < sizeof(terms) / sizeof(terms[0]); i++)
    sum = F(GEP_ADD, sum, terms[i]);
  return sum;
}

// One model to train and translate. HandMade keeps the trained model's inputs and settings but
// swaps its expressions for fixed ones, so what fails on which row does not depend on evolution.
struct Build
{
  // Serves as the data file name and as the stem of the variable prefixes, so names must differ
  // between builds and be valid inside a C identifier.
  const char* Name;
  const char* Target;
  // Copied to MisclassificationMode. The value 2 also installs the 3 by 3 cost matrix, so it
  // belongs with the three-category target grade.
  int CostMode;
  bool HandMade;
};

struct Row
{
  double X, Z;
  std::string Colour;
  // True where x is the missing value code or the colour is one the data file does not contain.
  // Variants translated without missing-value checks are not compared on these rows.
  bool Missing;
};

// BuildModel trains a model on a fresh data file, and SystemPrediction writes the system's answer
// in the same layout as the lines printed by the generated driver, so the two can be compared
// token by token.
class GepTranslation : public TranslationFixture
{
protected:
  void SetUp() override
  {
    TranslationFixture::SetUp();
    InstallAllModelTypes();
    GlobalConfig.MaxThreads = 1;
  }

  // Writes the data with the chosen column marked as target, trains, and optionally replaces the
  // expressions. It reports failures with EXPECT because gtest's ASSERT macros need a function
  // returning void; a run that leaves no model returns null, which callers must test before going
  // on.
  std::unique_ptr<ProjectClass> BuildModel(const Build& build)
  {
    std::string data = MakeData();
    std::string header = data.substr(0, data.find('\n'));
    const std::string marked =
        std::string(build.Target) + (std::string(build.Target) == "y" ? "{T}" : "{T,CAT}");
    // The 8 is the length of "{UNUSED}". For band, "band{UNUSED}" becomes "band{T,CAT}", while y
    // and grade stay unused and so cannot give the answer away as predictors.
    header.replace(header.find(std::string(build.Target) + "{UNUSED}"),
                   strlen(build.Target) + 8, marked);
    const std::string path = Folder + "/" + build.Name + ".csv";
    WriteFileText(path, header + data.substr(data.find('\n')));
    auto p = std::make_unique<ProjectClass>();
    snprintf(p->DataFileName, sizeof(p->DataFileName), "%s", path.c_str());
    snprintf(p->ProjectFileName, sizeof(p->ProjectFileName), "/data/gep.kvx");
    p->ModelType = MODEL_GEP;
    p->GepPopulationSize = 30;
    p->GepMaxGenerations = 30;
    p->GepSimplifyGenerations = 10;
    p->GepValidationMethod = 1;
    // Functions with guards, so evolved expressions fail on some rows too.
    for (int id : {GEP_DIV, GEP_SQRT, GEP_LOG, GEP_EXP, GEP_LOGISTIC})
      p->GepFunctionSelected[id] = 1;
    p->MisclassificationMode = build.CostMode;
    p->ProbabilityThreshold = 0.35;
    if (build.CostMode == 2)
    {
      // The nine costs are stored flat for three categories, with zeros at 0, 4 and 8 for correct
      // predictions. The matrix is not symmetric: entry 2 is 4 and its mirror, entry 6, is 1, so
      // swapping rows and columns would change the costs. The array comes from malloc and is left
      // to the project.
      p->UserCostMatrixSize = 3;
      p->UserCostMatrix = static_cast<double*>(malloc(sizeof(double) * 9));
      const double costs[9] = {0, 1, 4, 2, 0, 1, 1, 1, 0};
      for (int i = 0; i < 9; i++)
        p->UserCostMatrix[i] = costs[i];
    }
    EXPECT_EQ(p->ValidateProjectSettings(true), RESULT_SUCCESS) << build.Name;
    EXPECT_EQ(p->RunAnalysis(), RESULT_SUCCESS) << build.Name;
    if (!p->Gep)
      return nullptr;
    GepModel* model = p->Gep;
    // The hand-made trees read inputs 0 and 1 as plain numbers, so there must be two of them and
    // neither may stand for a category of colour.
    EXPECT_GE(model->InputCount, 2);
    EXPECT_LT(model->Inputs[0].CategoryCode, 0);
    EXPECT_LT(model->Inputs[1].CategoryCode, 0);
    if (build.HandMade)
    {
      model->FreeTrees();
      // The old trees are released first, or the pointer to them would be lost. The zeroed array
      // then starts with a null tree for each output, and the branches below fill in the slots.
      model->Trees = static_cast<GepNode**>(calloc(model->OutputCount, sizeof(GepNode*)));
      // A single output serves the regression and the two-category target alike. In the logistic,
      // x / (z - 0.5) divides by zero on the grid rows with z = 0.5, while x = 1.2 and z = 1 give
      // 1.2 / 0.5 = 2.4.
      if (model->OutputCount == 1)
        model->Trees[0] = p->TargetIsCategorical
                              ? F(GEP_LOGISTIC, F(GEP_DIV, X(), F(GEP_SUB, Z(), K(0.5))))
                              : FailingRegression();
      else
      {
        // This branch writes slots 0 to 2 and so needs at least three outputs. Division by x fails
        // at x = 0 and the logarithm at x of 0 or less, so on some rows one output has a value and
        // another has none.
        model->Trees[0] = F(GEP_GAUSS2, X(), Z());
        model->Trees[1] = F(GEP_DIV, Z(), X());
        // An expression that failed to evolve.
        model->Trees[2] = model->OutputCount > 3 ? nullptr : F(GEP_LOGISTIC, F(GEP_LOG, X()));
      }
    }
    return p;
  }

  // Returns the number alone for a regression, or the category label followed by one probability
  // per category in category order. The driver prints in the same order, and a change to one
  // layout must be made in the other too.
  std::string SystemPrediction(ProjectClass& p, const Row& row, bool check)
  {
    VarClass* x = p.FindVariable("x");
    VarClass* z = p.FindVariable("z");
    VarClass* colour = p.FindVariable("colour");
    const double M = p.MissingValueCode;
    std::vector<double> values(p.ColumnCount, M);
    values[x->Column] = row.X;
    values[z->Column] = row.Z;
    int c = colour->FindCategory(row.Colour == "-" ? "" : row.Colour.c_str());
    // A colour unknown to the model gets a negative index and is passed on as the missing value
    // code. This is what happens to "purple".
    values[colour->Column] = c >= 0 ? c : M;
    std::vector<double> probabilities(p.TargetIsCategorical ? p.TargetCategoryCount : 1);
    double result = PredictGep(&p, p.Gep, values.data(), probabilities.data());
    if (!p.TargetIsCategorical)
      return Exact(result);
    // With checks on, a row without a result is expected as "?" for a text target or -1 for a
    // numeric one, followed by zero probabilities. The two texts are written for the targets used
    // here: two zeros for band, three for grade.
    if (check && row.Missing && result == M)
      return SourceTranslator::IsTextVariable(p.TargetVariable) ? "? 0 0" : "-1 0 0 0";
    char text[160];
    p.TargetVariable->GetCategoryText(static_cast<int>(result), text, sizeof(text), false, false);
    std::string out = text;
    for (double q : probabilities)
      out += " " + Exact(q);
    return out;
  }
};

} // namespace

// Each of the six builds is translated four times, in two languages with and without checks. The
// 24 variants end up in just two programs, one per language, which print a line per variant for
// every input row; the variant name at the start of the line sorts them out again.
TEST_F(GepTranslation, CompiledModelsPredictAsTheSystem)
{
  const std::vector<Build> builds = {
      {"reg", "y", 1, false},        {"reg_failing", "y", 1, true},
      {"two", "band", 1, false},     {"two_threshold", "band", 4, true},
      {"three", "grade", 1, false},  {"three_cost", "grade", 2, true},
  };
  // Must agree with the project's MissingValueCode, since the rows are made before a project
  // exists and SystemPrediction compares results with the project's own value.
  const double M = -1e35;
  std::vector<Row> rows;
  // The grid has 7 * 6 * 3 = 126 rows. Of these 54 count as missing: 18 with x missing and 36 more
  // with the unseen colour. The value 1e-60 is a divisor that is tiny but not zero, so a guard
  // that tests for exact zero and one that uses a limit can differ on it.
  for (double x : {-2.5, -1.0, 0.0, 0.5, 1.2, 2.75, M})
    for (double z : {-1.5, 0.0, 1e-60, 0.5, 1.0, 1.9})
      for (const char* c : {"red", "green", "purple"})
        rows.push_back({x, z, c, x == M || std::string(c) == "purple"});
  std::string input;
  for (const Row& row : rows)
    input += Exact(row.X) + " " + Exact(row.Z) + " " + row.Colour + "\n";
  WriteFileText(Folder + "/rows.txt", input);

  struct Variant
  {
    std::string Name;
    bool Check, Categorical, Text;
    int Categories;
    // Holds one text for each grid row, in row order, matching the order in which the program
    // prints that variant's lines.
    std::vector<std::string> Expected;
  };
  std::vector<Variant> variants;
  std::map<int, std::vector<std::string>> sources;
  std::map<int, std::string> includes, objects, bodies;
  std::vector<std::unique_ptr<ProjectClass>> projects;
  for (const Build& build : builds)
  {
    SCOPED_TRACE(build.Name);
    std::unique_ptr<ProjectClass> p = BuildModel(build);
    ASSERT_TRUE(p);
    for (int language = 1; language <= 2; language++)
      for (bool check : {true, false})
      {
        Variant v;
        // An example is "reg_cpp_m". The name is the file stem, the variable prefix and the key of
        // the output lines; it must not contain a blank, because the key ends at the first one.
        v.Name = std::string(build.Name) + (language == 2 ? "_cpp" : "_c") + (check ? "_m" : "");
        v.Check = check;
        v.Categorical = p->TargetIsCategorical;
        v.Text = v.Categorical && SourceTranslator::IsTextVariable(p->TargetVariable);
        v.Categories = p->TargetCategoryCount;
        p->TranslationMissingChecks = check;
        snprintf(p->TranslationPrefix, sizeof(p->TranslationPrefix), "%s_", v.Name.c_str());
        char message[TranslationMessageSize] = "";
        // The project's list of generated files keeps growing over the translations, so only
        // entries from this position on belong to the current variant. Headers are left out of the
        // sources because the driver includes them.
        size_t before = GeneratedFiles(*p).size();
        const std::string base = Folder + "/" + v.Name;
        ASSERT_TRUE(TranslateModelSource(p.get(), language, (base + ".c").c_str(), message))
            << message;
        std::vector<std::string> files = GeneratedFiles(*p);
        for (size_t i = before; i < files.size(); i++)
          if (files[i].compare(files[i].size() - 2, 2, ".h") != 0)
            sources[language].push_back(files[i]);
        includes[language] += "#include \"" + base + ".h\"\n";
        // Prefix under which the driver reaches a variable. In C, x of "reg_c" is reg_c_x; in C++
        // it is a member, so for "reg_cpp" the prefix becomes m_reg_cpp.reg_cpp_ with the object
        // in front.
        std::string q = v.Name + "_";
        if (language == 2)
        {
          objects[language] += "static " + v.Name + "_Class m_" + v.Name + ";\n";
          q = "m_" + v.Name + "." + q;
        }
        std::string& body = bodies[language];
        body += "\t\t" + q + "x = x;\n\t\t" + q + "z = z;\n\t\tstrcpy(" + q +
                "colour, colour);\n\t\t" + q + "ScoreRecord();\n";
        if (!v.Categorical)
          body += "\t\tprintf(\"" + v.Name + " %.17g\\n\", " + q + "PredictedValue);\n";
        else
        {
          body += v.Text ? "\t\tprintf(\"" + v.Name + " %s\", " + q + "PredictedValue);\n"
                         : "\t\tprintf(\"" + v.Name + " %ld\", " + q + "PredictedValue);\n";
          char text[160];
          for (int k = 0; k < v.Categories; k++)
          {
            // The driver must spell the probability variables as the translator does, so the label
            // goes through the same MakeIdentifierText. Counting k upwards gives the order of the
            // probabilities in SystemPrediction.
            p->TargetVariable->GetCategoryText(k, text, sizeof(text), false, false);
            char id[160];
            MakeIdentifierText(text, id, sizeof(id));
            body += "\t\tprintf(\" %.17g\", " + q + "Prob_" + id + ");\n";
          }
          body += "\t\tprintf(\"\\n\");\n";
        }
        for (const Row& row : rows)
          v.Expected.push_back(SystemPrediction(*p, row, check));
        variants.push_back(v);
      }
    projects.push_back(std::move(p));
  }

  std::map<std::string, std::vector<std::string>> outputs;
  for (int language = 1; language <= 2; language++)
  {
    const std::string driver = Folder + (language == 2 ? "/driver.cpp" : "/driver.c");
    WriteFileText(driver, "#include <stdio.h>\n#include <string.h>\n" + includes[language] +
                              objects[language] +
                              "int main(void) {\n\tdouble x, z;\n\tchar text[160];\n"
                              "\twhile (scanf(\"%lf %lf %159s\", &x, &z, text) == 3) {\n"
                              "\t\tconst char *colour = strcmp(text, \"-\") == 0 ? \"\" : text;\n" +
                              bodies[language] + "\t}\n\treturn 0;\n}\n");
    std::vector<std::string> files = sources[language];
    files.insert(files.begin(), driver);
    const std::string program = Folder + (language == 2 ? "/run_cpp" : "/run_c");
    // With recovery turned off, the first sanitizer report ends the program with an error status,
    // which the exit code check below turns into a test failure. The C++ sources were also
    // requested with the ending .c; g++ compiles such files as C++.
    ASSERT_TRUE(Compile(language == 2 ? "g++" : "gcc -x c",
                        "-Wall -O1 -fsanitize=address,undefined -fno-sanitize-recover=all", files,
                        program));
    std::string output;
    ASSERT_EQ(RunCommand(program + " < " + Folder + "/rows.txt", &output), 0) << output;
    std::istringstream lines(output);
    std::string line;
    // Splits at the first blank: "reg_c 1.5" adds "1.5" to the list of "reg_c". The program
    // handles rows in input order, so position r in a list is row r.
    while (std::getline(lines, line))
      outputs[line.substr(0, line.find(' '))].push_back(line.substr(line.find(' ') + 1));
  }

  int invalidRows = 0;
  for (const Variant& v : variants)
  {
    SCOPED_TRACE(v.Name);
    ASSERT_EQ(outputs[v.Name].size(), rows.size());
    for (size_t r = 0; r < rows.size(); r++)
    {
      // Without checks the generated code is held to nothing for a missing input, which leaves 126
      // - 54 = 72 rows to compare.
      if (!v.Check && rows[r].Missing)
        continue;
      if (!v.Categorical && v.Expected[r] == Exact(M))
        invalidRows++;
      std::istringstream got(outputs[v.Name][r]);
      std::istringstream want(v.Expected[r]);
      std::string a, b;
      bool first = true;
      while (want >> b)
      {
        ASSERT_TRUE(static_cast<bool>(got >> a)) << "row " << r;
        const double x = atof(a.c_str()), y = atof(b.c_str());
        const bool number = !(a.empty() || (isalpha(a[0]) || a[0] == '?' || a[0] == '\''));
        // The leading category token is compared as text, even when it looks like a number. A text
        // label may have a second word: in "low it's 0.7 0.3" the first two tokens are compared as
        // text and the last two as numbers. The tolerance grows with the value, from 1e-9 near
        // zero to about 2e-6 at 2000.
        if (number && !(v.Categorical && (first || (v.Text && isalpha(b[0])))))
          EXPECT_NEAR(x, y, 1e-9 * (1 + fabs(y)))
              << "row " << r << ": " << outputs[v.Name][r] << " vs " << v.Expected[r];
        else
          EXPECT_EQ(a, b) << "row " << r << ": " << outputs[v.Name][r] << " vs " << v.Expected[r];
        first = false;
      }
    }
  }
  // The hand-made regression fails on most rows of the grid.
  EXPECT_GT(invalidRows, 50);
}

// The hand-made regression's C and C++ text: the local functions it calls,
// each defined once after the routine, reviewed by hand.
TEST_F(GepTranslation, LocalFunctionsMatchTheReviewedFiles)
{
  std::unique_ptr<ProjectClass> p = BuildModel({"golden", "y", 1, true});
  ASSERT_TRUE(p);
  p->TranslationMissingChecks = 1;
  for (int language = 1; language <= 2; language++)
  {
    char message[TranslationMessageSize] = "";
    const std::string base = Folder + (language == 1 ? "/gep_c.c" : "/gep_cpp.cpp");
    ASSERT_TRUE(TranslateModelSource(p.get(), language, base.c_str(), message)) << message;
    // Drops the file's opening comment up to the line that closes it. If no such line exists, find
    // returns npos and substr throws, so a changed comment layout shows up as a failing test.
    std::string source = ReadFileText(base);
    // The creation line carries the date.
    source = source.substr(source.find("\n */\n"));
    const std::string golden =
        std::string(KAVEX_FIXTURES) + (language == 1 ? "/gep_local_functions.c" : "/gep_local_functions.cpp");
    // With this variable set, the file is rewritten before it is read back, so the comparison then
    // checks the text against itself. The new files have to be read by a person before they are
    // kept.
    if (getenv("KAVEX_WRITE_GOLDEN"))
      WriteFileText(golden, source);
    EXPECT_EQ(source, ReadFileText(golden)) << base;
  }
}

// The model has an output count but the test gives it no expression tree. The translator has to
// notice this, return false and leave the reason in the message.
TEST_F(GepTranslation, WithoutAnExpressionNothingIsWritten)
{
  project.ModelType = MODEL_GEP;
  AddVariable("x", ROLE_PREDICTOR, false, false);
  AddVariable("y", ROLE_TARGET, false, false);
  GepModel* model = new GepModel;
  model->Init();
  model->OutputCount = 1;
  project.Gep = model;
  char message[TranslationMessageSize] = "";
  EXPECT_FALSE(TranslateModelSource(&project, 1, (Folder + "/none.c").c_str(), message));
  EXPECT_STREQ(message, "A GEP model has not been generated.");
}

TEST(GepExpressionText, OperatorsParenthesesAndWrapping)
{
  std::vector<bool> used;
  struct Case
  {
    // Each expected text pins a rule of parentheses: a left-hand chain of products needs none,
    // x-(z-x) needs them to keep its value, and a negative constant after a minus needs them
    // because "--" is another operator in C.
    GepNode* Tree;
    const char* Text;
  } cases[] = {
      {F(GEP_MUL, F(GEP_MUL, X(), Z()), F(GEP_ADD, X(), Z())),
       "InputValue[0]*InputValue[1]*(InputValue[0]+InputValue[1])"},
      {F(GEP_SUB, X(), F(GEP_SUB, Z(), X())), "InputValue[0]-(InputValue[1]-InputValue[0])"},
      {F(GEP_SUB, X(), K(-2.5)), "InputValue[0]-(-2.5)"},
      {F(GEP_SQRT, F(GEP_NEG, X())), "sqrt(-InputValue[0])"},
      {F(GEP_MUL, K(2), F(GEP_ONE, nullptr)), "2*1"},
  };
  for (const Case& c : cases)
  {
    // The flags in used are shared by all calls and are not checked here. The tree is freed by the
    // test after its text has been compared.
    std::string text = GepExpressionTextC(c.Tree, &used);
    // Line breaks are checked below.
    for (size_t at; (at = text.find("\n\t")) != std::string::npos;)
      text.erase(at, 2);
    EXPECT_EQ(text, c.Text);
    FreeGepTree(c.Tree, true);
  }
  // A long sum continues on lines that start with a tab.
  GepNode* sum = X();
  for (int i = 0; i < 8; i++)
    sum = F(GEP_ADD, sum, F(GEP_SIN, Z()));
  const std::string text = GepExpressionTextC(sum, &used);
  EXPECT_NE(text.find("\n\t"), std::string::npos) << text;
  const size_t first = text.find('\n');
  // The first break may not come too early: with the 21 added it must reach 63, so at least 42
  // characters stand before the line break.
  EXPECT_GE(static_cast<int>(first) + 21, 63);
  FreeGepTree(sum, true);
}
