// Plot statements: the requests they leave for the caller after the
// program is complete, and their notes and errors.
#include <gtest/gtest.h>

#include <string>

#include "nlsq/language/WeskoProgram.h"

using namespace WESKOlib;

namespace
{
// A null symbol gives "-", so an axis that a request leaves unset can be compared, or joined with
// other names, like one that is set.
std::string Name(const WeskoSymbol* s) { return s ? s->name : "-"; }
} // namespace

// Each plot statement leaves one request, in source order, so row i of the table describes the
// i-th statement. The statements stand before FUNCTION, so the dependent variable that becomes the
// y axis is known only later in the text.
TEST(LanguagePlots, RequestsTakeTheirDefaults)
{
  WeskoProgram program;
  ASSERT_TRUE(program.Compile("VARIABLES x, y;\nPARAMETERS a, b;\nTITLE \"Growth\";\n"
                              "PLOT;\nRPLOT XVAR = x, NOGRID;\nNPLOT;\n"
                              "SPLOT ITERATIONS VALUES YLABEL = \"Yield\" XDOMAIN = -1, 5;\n"
                              "PLOT NOTITLE VIEWPITCH = 90 FILLDENSITY = 0.1;\n"
                              "FUNCTION y = a + b * x;\nDATA;\n1 2\n2 3\n3 5\n",
                              "."))
      << program.Text();
  const auto& plots = program.PlotRequests();
  // Fatal on a mismatch, because the loop and the checks after it index both lists by position.
  ASSERT_EQ(plots.size(), 5u);
  // A "-" stands for no symbol on that axis. PLOT and SPLOT take the program's TITLE, RPLOT and
  // NPLOT have titles of their own, and NOTITLE leaves an empty one. Flags are compared whole, so
  // an extra bit fails as well as a missing one: the SPLOT row adds up to 1191, the last row to
  // 519.
  struct Expected
  {
    int kind;
    const char *x, *y, *title, *xLabel, *yLabel;
    int flags;
  } expected[] = {
      {1, "x", "y", "Growth", "x", "y", 1 | 2 | 4},
      {2, "x", "-", "Plot of Residuals", "x", "Residual", 1 | 4},
      {3, "-", "-", "Normal probability plot of residuals", "Expected residuals",
       "Actual residuals", 1 | 4},
      {4, "x", "y", "Growth", "x", "Yield", 1 | 2 | 4 | 32 | 1024 | 128},
      {1, "x", "y", "", "x", "y", 1 | 2 | 4 | 512},
  };
  for (size_t i = 0; i < plots.size(); i++)
  {
    const WeskoPlotRequest& r = plots[i];
    EXPECT_EQ(r.kind, expected[i].kind) << i;
    EXPECT_EQ(Name(r.x), expected[i].x) << i;
    EXPECT_EQ(Name(r.y), expected[i].y) << i;
    EXPECT_EQ(r.title, expected[i].title) << i;
    EXPECT_EQ(r.xLabel, expected[i].xLabel) << i;
    EXPECT_EQ(r.yLabel, expected[i].yLabel) << i;
    EXPECT_EQ(r.flags, expected[i].flags) << i;
  }
  EXPECT_EQ(plots[3].xLow, -1);
  EXPECT_EQ(plots[3].xHigh, 5);
  // The statement gives degrees and the request holds radians: 90 becomes about 1.5708.
  EXPECT_DOUBLE_EQ(plots[4].pitch, 90 * 0.0174532925199433);
  // The statement asks for 0.1, yet the request holds 0.5: the density is not stored as written.
  EXPECT_EQ(plots[4].fillDensity, 0.5);
}

TEST(LanguagePlots, ThreeDimensionsComputedVariablesAndNotes)
{
  WeskoProgram surface;
  // With two independent variables a plain PLOT becomes three-dimensional: u and v take the x and
  // y axes, and the dependent variable moves to z.
  ASSERT_TRUE(surface.Compile("VARIABLES u, v, y;\nPARAMETERS a, b, c;\nPLOT;\nCPLOT;\n"
                              "FUNCTION y = a + b * u + c * v;\nDATA;\n1 2 3\n2 3 5\n3 1 4\n4 4 9\n",
                              "."))
      << surface.Text();
  for (const WeskoPlotRequest& r : surface.PlotRequests())
  {
    EXPECT_TRUE(r.threeD);
    EXPECT_EQ(Name(r.x) + Name(r.y) + Name(r.z), "uvy");
    EXPECT_EQ(r.zLabel, "y");
  }
  // CPLOT gives the same axes as PLOT here; the contour mark tells them apart.
  EXPECT_FALSE(surface.PlotRequests()[0].contour);
  EXPECT_TRUE(surface.PlotRequests()[1].contour);

  WeskoProgram computed;
  // The function reads only w, which the program computes from t, so the x axis is w and not the
  // input variable.
  ASSERT_TRUE(computed.Compile("VARIABLES t, y;\nPARAMETERS a;\nDOUBLE w;\nPLOT;\nw = 2 * t;\n"
                               "FUNCTION y = a * w;\nDATA;\n1 2\n2 4\n",
                               "."))
      << computed.Text();
  EXPECT_NE(computed.Text().find("Function uses computed variables.\n"
                                 "Converting PLOT to SPLOT with CONNECT2 and NOMARK2 options.\n"),
            std::string::npos);
  const WeskoPlotRequest& r = computed.PlotRequests()[0];
  EXPECT_EQ(r.kind, 4);
  // Two series share the x axis: w against the observed y, and w against Predicted, a name the
  // program text never declares.
  EXPECT_EQ(Name(r.x) + Name(r.x2) + Name(r.y) + Name(r.y2), "wwyPredicted");
  // The mask checks that both bits are set and leaves the other flags free.
  EXPECT_EQ(r.flags & (32768 | 131072), 32768 | 131072);

  WeskoProgram scatter;
  // Here the function itself uses the input x; the computed variable named by XVAR is enough to
  // turn the plot into a scatter plot.
  ASSERT_TRUE(scatter.Compile("VARIABLES x, y;\nPARAMETERS a;\nDOUBLE w;\nPLOT XVAR w;\n"
                              "w = x;\nFUNCTION y = a * x;\nDATA;\n1 2\n2 4\n",
                              "."));
  EXPECT_NE(scatter.Text().find("w is not an input variable. A scatter plot will be generated.\n"),
            std::string::npos);
  EXPECT_EQ(scatter.PlotRequests()[0].kind, 4);

  WeskoProgram noDependent;
  // Without "y =" there are no observed values to plot, so the request becomes a residual plot
  // (kind 2) against x.
  ASSERT_TRUE(noDependent.Compile("VARIABLES x;\nPARAMETERS a;\nPLOT;\nFUNCTION a * x;\n"
                                  "DATA;\n1\n2\n",
                                  "."))
      << noDependent.Text();
  EXPECT_NE(noDependent.Text().find("No dependent variable in function, so PLOT statement converted to RPLOT.\n"),
            std::string::npos);
  EXPECT_EQ(noDependent.PlotRequests()[0].kind, 2);
  EXPECT_EQ(Name(noDependent.PlotRequests()[0].x), "x");

  WeskoProgram minimum;
  // No VARIABLES and no DATA make this a minimization. The PLOT is dropped with a note, and the
  // program still compiles.
  ASSERT_TRUE(minimum.Compile("PARAMETERS a = 1;\nPLOT;\nFUNCTION (a - 3)^2;\n", "."))
      << minimum.Text();
  EXPECT_NE(minimum.Text().find("Cannot do plots with function minimization type analysis.\n"),
            std::string::npos);
  EXPECT_TRUE(minimum.PlotRequests().empty());
}

TEST(LanguagePlots, OptionErrors)
{
  // Some refusals depend on the surrounding program: a is its parameter, q is declared nowhere,
  // YVAR x collides with the default x axis, and CPLOT finds one independent variable where it
  // needs two.
  struct Case
  {
    const char* statement;
    const char* message;
  } cases[] = {
      {"PLOT XDOMAIN = 5, 1;", "Error: Invalid domain"},
      {"PLOT FROB;", "Error: Invalid item in plot option list: FROB"},
      {"PLOT TITLE \"x\";", "Error: Missing equal sign after TITLE"},
      {"PLOT TITLE = x;", "Error: Syntax error.  Title string must be in quotes."},
      {"PLOT XLABEL = 3;", "Error: Syntax error.  Label string must be in quotes."},
      {"PLOT XVAR a;", "Error: A parameter may not be used as a plot variable"},
      {"PLOT XVAR 3;", "Error: Syntax error: variable name must follow XVAR"},
      {"PLOT XVAR q;", "Error: Undefined variable name: q"},
      {"PLOT YVAR x;", "Error: The same variable (x) is specified for plot X and Y axes."},
      {"CPLOT;", "Error: Contour plots can only be generated for functions with two independent variables."},
      {"PLOT VIEWPITCH 30;", "Error: Missing equal sign after VIEWPITCH"},
      {"PLOT FILLDENSITY = ;", "Error: Syntax error: numeric value missing"},
  };
  for (const Case& c : cases)
  {
    // A new program for each case, so a message found in the listing can only come from this
    // statement.
    WeskoProgram program;
    std::string text = std::string("VARIABLES x, y;\nPARAMETERS a;\n") + c.statement +
                       "\nFUNCTION y = a * x;\nDATA;\n1 2\n2 4\n";
    EXPECT_FALSE(program.Compile(text, ".")) << c.statement;
    EXPECT_NE(program.Text().find(c.message), std::string::npos) << c.statement << program.Text();
  }
}

// EXTERNALFUNCTION needs no FUNCTION statement and keeps every parameter;
// a program run on its own has no host to give the model values, so the
// analysis is aborted, and its results are still reported (they were not):
// the parameters at their start values, without covariance.
TEST(LanguageRun, ExternalFunctionWithoutAHostAborts)
{
  WeskoProgram program;
  ASSERT_TRUE(program.Compile("VARIABLES x, y;\nPARAMETERS a = 1.5, b;\nEXTERNALFUNCTION;\nDATA;\n1 2\n2 3\n3 5\n",
                              "."))
      << program.Text();
  EXPECT_EQ(program.Parameters().size(), 2u);
  EXPECT_EQ(program.Run(), -10);
  const std::string& text = program.Text();
  // One unbroken string, so nothing may be printed between the error, the stop reason and the
  // heading of the results.
  EXPECT_NE(text.find("Error: EXTERNALFUNCTION specified, but no function was provided\n"
                      "Stopped due to: Analysis was aborted\n"
                      "\n\n   ----  Final Results  ----\n\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Completed analysis"), std::string::npos) << text;
  EXPECT_NE(text.find("Number of observations = 3\n"), std::string::npos) << text;
  // The stop reason is printed a second time within the report; the tolerance line before it
  // distinguishes this one from the first.
  EXPECT_NE(text.find("Convergence tolerance factor = 1.000000E-10\n"
                      "Stopped due to: Analysis was aborted\n"),
            std::string::npos)
      << text;
  // "%18s  %13.6lG  %16.9lG": name, initial value, final value.
  EXPECT_NE(text.find(std::string(17, ' ') + "a" + std::string(12, ' ') + "1.5" + std::string(15, ' ') + "1.5"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Warning: Covariance matrix"), std::string::npos) << text;
  EXPECT_EQ(program.CovarianceStatus(), 0);
}
