#include "TranslateTestSupport.h"

#include "deploy/translate/frame/SourceTranslator.h"

using namespace translate_test;

namespace
{

// The generated prologue, wrapped into a routine that copies the inputs
// out, compiled with hand-written globals and run on rows of values.
class InputHandling : public TranslationFixture
{
protected:
  void SetUp() override
  {
    TranslationFixture::SetUp();
    a = AddVariable("a", ROLE_PREDICTOR, false, false);
    a->DefaultValue = 5.0;  // median
    a->Centre = 4.0;
    a->HalfRange = 2.0;
    b = AddVariable("b", ROLE_PREDICTOR, false, false);
    b->DefaultValue = -1.0;
    b->Centre = 0.0;
    b->HalfRange = 1.0;
    colour = AddVariable("colour", ROLE_PREDICTOR, true, true, {"red", "green", "Blue\"x"});
    colour->DefaultValue = 1.0;  // mode: green
    flag = AddVariable("flag", ROLE_PREDICTOR, true, false, {"0", "1"});
    flag->DefaultValue = 0.0;
    AddVariable("y", ROLE_TARGET, false, false);
    // a is replaced by 1 + 2 b, then by 10 for colour == red, else 20.
    AddSurrogate(a, b, -1, {1.0, 2.0});
    AddSurrogate(a, colour, 0, {20.0, -10.0});
    // flag comes from b: 0.25 + 0.5 b >= 0.5 gives 1.
    AddSurrogate(flag, b, -1, {0.25, 0.5});
  }

  void AddSurrogate(VarClass* v, VarClass* s, int category, std::vector<double> coefficients)
  {
    SurrogateEntry* e = new SurrogateEntry();
    memset(e, 0, sizeof(*e));
    e->Surrogate = s;
    e->CategoryIndex = category;
    e->Degree = static_cast<int>(coefficients.size()) - 1;
    for (size_t i = 0; i < coefficients.size(); i++)
      e->Coefficients[i] = coefficients[i];
    SurrogateEntry** link = &v->Surrogates;
    while (*link)
      link = &(*link)->Next;
    *link = e;
  }

  // Writes the block through `write`, compiles it and returns the program's
  // output for the rows (one line per row: "skip" or the inputs).
  std::string Run(const std::function<void(SourceTranslator&)>& write, int inputs,
                  const std::string& rows, int printed = 0)
  {
    std::string block = Folder + "/block.inc";
    {
      SourceTranslator t(&project, 1);
      t.SourceFile = fopen(block.c_str(), "w");
      if (!t.SourceFile)
        return "no file";
      write(t);
    }
    std::string main =
        "#include <stdio.h>\n#include <string.h>\n"
        "double Missing_Continuous = -1e35; long Missing_Index = -1;\n"
        "double a, b; char colour[150]; long flag; int done;\n"
        "static void Score(double *out)\n{\n\tdone = 0;\n#include \"" + block + "\"\n"
        "\tfor (int i = 0; i < " + std::to_string(inputs) + "; i++) out[i] = InputValue[i];\n"
        "\tdone = 1;\n}\n"
        "int main(void) {\n"
        "\tdouble out[8];\n\tchar text[150];\n"
        "\twhile (scanf(\"%lf %lf %149s %ld\", &a, &b, text, &flag) == 4) {\n"
        "\t\tstrcpy(colour, strcmp(text, \"-\") == 0 ? \"\" : text);\n"
        "\t\tif (flag == 9) flag = -1;\n"
        "\t\tScore(out);\n\t\tif (!done) { printf(\"skip\\n\"); continue; }\n"
        "\t\tfor (int i = 0; i < " + std::to_string(printed ? printed : inputs) + "; i++) printf(\"%g \", out[i]);\n"
        "\t\tprintf(\"\\n\");\n\t}\n\treturn 0;\n}\n";
    std::string mainPath = Folder + "/main.c";
    WriteFileText(mainPath, main);
    if (!Compile("gcc", "-Wall -Wno-unused-variable -fsanitize=address,undefined", {mainPath},
                 Folder + "/run"))
      return "compile failed";
    WriteFileText(Folder + "/rows.txt", rows);
    std::string output;
    RunCommand(Folder + "/run < " + Folder + "/rows.txt", &output);
    return output;
  }

  VarClass* a;       // continuous, surrogates b then colour
  VarClass* b;       // continuous
  VarClass* colour;  // text categories red, green, Blue"x
  VarClass* flag;    // numeric categories 0 and 1, surrogate b
};

// Model-input form with surrogates then medians and modes (missing mode 2),
// indicators and centre/half-range scaling.
TEST_F(InputHandling, ModelInputsSubstituteIndicateAndScale)
{
  ModelInput in[5] = {};
  auto set = [&](int i, VarClass* v, int code) {
    in[i].Column = v->Column;
    in[i].Variable = v;
    in[i].CategoryCode = code;
  };
  set(0, a, -1);
  set(1, colour, 0);
  set(2, colour, 2);
  set(3, flag, 1);
  set(4, b, -1);
  // Rows: a b colour flag (-1e35 missing; "-" empty text; 9 an unknown flag).
  std::string rows =
      "6 1 red 1\n"                 // all present
      "-1e35 2 green 0\n"           // a from b: 1 + 2*2 = 5
      "-1e35 -1e35 red 1\n"         // a from colour: 20 - 10 = 10; b median -1
      "-1e35 -1e35 nothing 9\n"     // a median 5, colour mode green, flag from b missing: mode 0
      "3 0.8 Blue\"x 9\n";          // flag from b: 0.25 + 0.4 >= 0.5 gives 1
  std::string output = Run(
      [&](SourceTranslator& t) { t.WriteModelInputBlock(5, in, 2, 1.0, -1.0, 1, 5, 0); }, 5,
      rows);
  // Inputs: (a - 4) / 2, red?, Blue"x?, flag == 1?, b.
  EXPECT_EQ(output,
            "1 1 -1 1 1 \n"
            "0.5 -1 -1 -1 2 \n"
            "3 1 -1 1 -1 \n"
            "0.5 -1 -1 -1 -1 \n"
            "-0.5 -1 1 1 0.8 \n");
}

// Without replacement a missing predictor gives up the record; without the
// check-missing option nothing is checked and an unknown category is -1.
TEST_F(InputHandling, MissingValuesEndTheRecordOrPassUnchecked)
{
  ModelInput in[2] = {};
  in[0] = {a->Column, a, -1, 0, 0, 0};
  in[1] = {colour->Column, colour, 1, 3, 0, 1};
  std::string rows = "-1e35 0 red 0\n2 0 nothing 0\n2 0 green 0\n";
  EXPECT_EQ(Run([&](SourceTranslator& t) { t.WriteModelInputBlock(2, in, 0, 1, 0, 0, 2, 0); },
                2, rows),
            "skip\nskip\n2 1 \n");
  project.TranslationMissingChecks = 0;
  EXPECT_EQ(Run([&](SourceTranslator& t) {
                  t.CheckMissing = false;
                  t.WriteModelInputBlock(2, in, 0, 1, 0, 0, 2, 0);
                },
                2, rows),
            "-1e+35 0 \n2 0 \n2 1 \n");
}

// Predictor form: every predictor by column, medians for missing values,
// median/spread scaling.
TEST_F(InputHandling, PredictorFormScalesEveryContinuousPredictor)
{
  a->Spread = 4.0;
  b->Spread = 1.0;
  std::string rows = "9 3 red 1\n-1e35 -1e35 green 0\n";
  std::string output = Run(
      [&](SourceTranslator& t) {
        t.WritePredictorInputBlock(1, 2);
        t.WriteSource("\tout[2] = PredictorCategory[2];\n");
        t.WriteSource("\tout[3] = PredictorCategory[3];\n");
      },
      2, rows, 4);
  EXPECT_EQ(output, "1 4 0 1 \n0 0 1 0 \n");
}

} // namespace
