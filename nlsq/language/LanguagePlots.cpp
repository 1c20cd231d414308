// Plot statements: the request with its option list, and its completion
// after the last statement (default variables, titles and labels).
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "nlsq/language/WeskoProgram.h"

namespace WESKOlib
{
namespace
{
// Turns a plot statement into a request and later fills in what the statement left open. ParsePlot
// sets the default flags and lets ParsePlotOptions read the option list into the request, which is
// then stored in plots. CompletePlotRequests changes the stored requests in place. It has to wait
// for the whole program, since its defaults depend on which inputs and work variables the model
// function uses and on the dependent variable.
const size_t PlotTextLength = 199;
const double DegreesToRadians = 0.0174532925199433;

// Option bits of a plot request.
namespace PlotFlag
{
// Each option is a separate power of two, so options combine with | and one is cleared with &= ~
// without touching the rest. A new option needs the next unused bit, 524288.
const int Surface = 1, Grid = 2, Legend = 4, BaseContour = 8, Residual = 16, Iteration = 32,
          NoPause = 64, XDomain = 128, YDomain = 256, NoTitle = 512, Values = 1024,
          NoXLabel = 2048, NoYLabel = 4096, NoZLabel = 8192, Connect = 16384, Connect2 = 32768,
          NoMark = 65536, NoMark2 = 131072, NoFunction = 262144;
}

// Gives the spelling of a keyword number for error messages. An unlisted number gives an empty
// string and not null, so the result can go straight to a %s.
const char* KeywordName(int keyword)
{
  switch (keyword)
  {
  case 18: return "TITLE";
  case 30: return "DOMAIN";
  case 65: return "YDOMAIN";
  case 41: return "XLABEL";
  case 42: return "YLABEL";
  case 60: return "ZLABEL";
  case 45: return "XVAR";
  case 46: return "YVAR";
  case 49: return "XVAR2";
  case 50: return "YVAR2";
  case 66: return "ZVAR";
  case 57: return "VIEWPITCH";
  case 59: return "VIEWYAW";
  case 58: return "VIEWROLL";
  case 62: return "FILLDENSITY";
  default: return "";
  }
}
} // namespace

// Kinds as the messages and titles below show them: 1 is PLOT, 2 a residual plot, 3 a normal
// probability plot, 4 a scatter plot and 5 a contour plot. The request is stored even when an
// option was rejected, with what had been read up to then.
void WeskoProgram::ParsePlot(const WeskoToken& statement, int kind)
{
  (void)statement;
  WeskoPlotRequest request;
  request.kind = kind;
  request.flags = PlotFlag::Surface | PlotFlag::Legend | (kind == 3 ? 0 : PlotFlag::Grid);
  if (!ParsePlotOptions(&request))
    SkipStatement();
  // Only an X variable named in the statement can be judged here; a null one gets its default in
  // CompletePlotRequests.
  if ((request.kind == 1 || request.kind == 5) && request.x != nullptr &&
      request.x->kind != SymbolKind::Input)
  {
    Printf("%s is not an input variable. A scatter plot will be generated.\n", request.x->name.c_str());
    request.kind = 4;
  }
  plots.push_back(request);
}

// Reads the options up to and with ";"; false after an error (the caller
// skips the rest of the statement).
bool WeskoProgram::ParsePlotOptions(WeskoPlotRequest* r)
{
  // "= number" with an optional sign.
  auto number = [&](int keyword, double* value, bool equalRequired) {
    // A token that does not fit is put back before returning false, so that SkipStatement starts
    // from it. Were a semicolon swallowed here, the skip could run on into the next statement.
    WeskoToken t = GetToken();
    if (t.type == TokenType::Assign)
      t = GetToken();
    else if (equalRequired)
    {
      ReportError(t.line, "Missing equal sign after %s", KeywordName(keyword));
      UngetToken(t);
      return false;
    }
    // The sign is a token of its own: "= -2.5" arrives as Assign, Minus and Number, and gives -1 *
    // 2.5.
    double sign = 1;
    if (t.type == TokenType::Minus || t.type == TokenType::Plus)
    {
      sign = t.type == TokenType::Minus ? -1 : 1;
      t = GetToken();
    }
    if (t.type != TokenType::Number)
    {
      ReportError(t.line, "Syntax error: numeric value missing");
      UngetToken(t);
      return false;
    }
    *value = sign * t.value;
    return true;
  };
  // Unlike number and variable, this one has no form without the equal sign. Text beyond 199
  // characters is cut without a message.
  auto text = [&](int keyword, std::string* value, const char* quoteMessage) {
    WeskoToken t = GetToken();
    if (t.type != TokenType::Assign)
    {
      ReportError(t.line, "Missing equal sign after %s", KeywordName(keyword));
      UngetToken(t);
      return false;
    }
    t = GetToken();
    if (t.type != TokenType::String)
    {
      ReportError(t.line, "%s", quoteMessage);
      UngetToken(t);
      return false;
    }
    *value = t.text.substr(0, PlotTextLength);
    return true;
  };
  // The equal sign is optional here. On failure the target pointer keeps its old value, so an
  // unnamed variable stays null and can still be recognized as such.
  auto variable = [&](int keyword, WeskoSymbol** value) {
    WeskoToken t = GetToken();
    if (t.type == TokenType::Assign)
      t = GetToken();
    if (t.type != TokenType::Identifier)
    {
      ReportError(t.line, "Syntax error: variable name must follow %s", KeywordName(keyword));
      UngetToken(t);
      return false;
    }
    WeskoSymbol* s = FindVariable(t.text, t.line);
    if (s->kind == SymbolKind::Parameter)
    {
      ReportError(t.line, "A parameter may not be used as a plot variable");
      return false;
    }
    *value = s;
    return true;
  };
  // Reads two bounds after one equal sign: "= 0, 10" and "= 0 10" both give 0 and 10, because a
  // token other than a comma is put back for the second number, which needs no equal sign.
  auto domain = [&](int keyword, double* low, double* high) {
    if (!number(keyword, low, true))
      return false;
    WeskoToken t = GetToken();
    if (t.type != TokenType::Comma)
      UngetToken(t);
    if (!number(keyword, high, false))
      return false;
    // Written as a negation so that equal bounds, reversed bounds and a NaN are all rejected.
    if (!(*high > *low))
    {
      ReportError(currentLine, "Invalid domain");
      return false;
    }
    return true;
  };

  for (;;)
  {
    WeskoToken t = GetToken();
    if (t.type == TokenType::Semicolon)
      return true;
    // Commas are skipped wherever they stand, so options may be separated by commas, by blanks or
    // by several commas in a row.
    if (t.type == TokenType::Comma)
      continue;
    // This option word arrives as an identifier and not as a keyword, so it must be tested before
    // the keyword check below rejects it.
    if (t.type == TokenType::Identifier && strcasecmp(t.text.c_str(), "residual") == 0)
    {
      r->flags |= PlotFlag::Residual;
      continue;
    }
    if (t.type != TokenType::Keyword)
    {
      ReportError(t.line, "Invalid item in plot option list: %s",
                  t.type == TokenType::EndOfText ? "" : t.text.c_str());
      UngetToken(t);
      return false;
    }
    bool ok = true;
    double angle = 0;
    switch (t.keyword)
    {
    case 18: ok = text(18, &r->title, "Syntax error.  Title string must be in quotes."); break;
    case 24: r->flags |= PlotFlag::Grid; break;
    case 40: r->flags &= ~PlotFlag::Grid; break;
    case 26: r->flags |= PlotFlag::Iteration; break;
    case 28: break; // PRINT: no effect
    case 29: r->flags |= PlotFlag::NoPause; break;
    case 30:
      ok = domain(30, &r->xLow, &r->xHigh);
      r->flags |= PlotFlag::XDomain;
      break;
    case 65:
      ok = domain(65, &r->yLow, &r->yHigh);
      r->flags |= PlotFlag::YDomain;
      break;
    case 31: r->flags |= PlotFlag::NoTitle; break;
    case 39: r->flags |= PlotFlag::Values; break;
    case 41: ok = text(41, &r->xLabel, "Syntax error.  Label string must be in quotes."); break;
    case 42: ok = text(42, &r->yLabel, "Syntax error.  Label string must be in quotes."); break;
    case 60: ok = text(60, &r->zLabel, "Syntax error.  Label string must be in quotes."); break;
    case 43: r->flags |= PlotFlag::NoXLabel; break;
    case 44: r->flags |= PlotFlag::NoYLabel; break;
    case 61: r->flags |= PlotFlag::NoZLabel; break;
    case 45: ok = variable(45, &r->x); break;
    case 46: ok = variable(46, &r->y); break;
    case 49: ok = variable(49, &r->x2); break;
    case 50: ok = variable(50, &r->y2); break;
    case 66:
      // Naming a Z variable is enough to make the plot three-dimensional, whatever the number of
      // independent variables.
      ok = variable(66, &r->z);
      r->threeD = true;
      break;
    case 51: r->flags |= PlotFlag::Connect; break;
    case 52: r->flags |= PlotFlag::Connect2; break;
    case 53: r->flags |= PlotFlag::NoMark; break;
    case 54: r->flags |= PlotFlag::NoMark2; break;
    case 57:
    case 58:
    case 59:
      ok = number(t.keyword, &angle, true);
      // A negative angle becomes 0; others are turned from degrees into radians, so 90 is stored
      // as about 1.5708.
      angle = angle < 0 ? 0 : angle * DegreesToRadians;
      (t.keyword == 57 ? r->pitch : t.keyword == 59 ? r->yaw : r->roll) = angle;
      break;
    case 62:
      ok = number(62, &r->fillDensity, true);
      // Raises a small or negative density to the minimum: 0.2 becomes 0.5.
      if (r->fillDensity < 0.5)
        r->fillDensity = 0.5;
      break;
    case 63: r->flags |= PlotFlag::BaseContour; break;
    case 64: r->flags &= ~PlotFlag::BaseContour; break;
    case 68: r->flags |= PlotFlag::Legend; break;
    case 69: r->flags &= ~PlotFlag::Legend; break;
    case 70: r->flags |= PlotFlag::Surface; break;
    case 71: r->flags &= ~PlotFlag::Surface; break;
    case 74: r->flags |= PlotFlag::NoFunction; break;
    default:
      ReportError(t.line, "Invalid item in plot option list: %s", t.text.c_str());
      ok = false;
      break;
    }
    if (!ok)
      return false;
  }
}

// Works in a fixed order: the kind is settled first, then the axis variables, then the labels,
// which take the names of those variables. Moving a step up would let it work from a kind or a
// variable that is still to change.
void WeskoProgram::CompletePlotRequests()
{
  // The input variables the model function uses, other than the dependent
  // variable, and the work variables it uses.
  std::vector<WeskoSymbol*> independent, usedWorks;
  for (WeskoSymbol* s : inputs)
    if (s != dependent && (s->flags & 2))
      independent.push_back(s);
  for (WeskoSymbol* s : works)
    if (s->flags & 2)
      usedWorks.push_back(s);
  WeskoSymbol* predictedSymbol = works.empty() ? nullptr : works[0];

  for (WeskoPlotRequest& r : plots)
  {
    // Must be noted before the defaults fill r.x, since the conversion to SPLOT below replaces X
    // only if the statement did not name it.
    const bool xNamed = r.x != nullptr;
    // Without a dependent variable there is nothing to plot the function against, but residuals
    // can still be shown; a named Y variable is dropped.
    if (dependent == nullptr && (r.kind == 1 || r.kind == 5))
    {
      Printf("No dependent variable in function, so PLOT statement converted to RPLOT.\n");
      r.kind = 2;
      r.y = nullptr;
    }
    // Two independent variables make each request three-dimensional, whatever its kind; the
    // contour mark is added only for kind 5.
    if (independent.size() == 2)
    {
      r.threeD = true;
      if (r.kind == 5)
        r.contour = true;
    }
    else if (independent.size() == 1 && r.kind == 5)
    {
      ReportError(-1, "Contour plots can only be generated for functions with two independent variables.");
      r.kind = 1;
    }
    if (r.threeD)
    {
      if (r.z == nullptr)
        r.z = dependent;
      // X is filled before Y, and the search reads r.x afresh, so no variable is used twice. With
      // independents a and b, a bare statement gives X = a and Y = b; one that names X as b gives
      // Y = a.
      for (WeskoSymbol** axis : {&r.x, &r.y})
        if (*axis == nullptr)
          for (WeskoSymbol* s : independent)
            if (s != r.x && s != r.y && s != r.z)
            {
              *axis = s;
              break;
            }
    }
    else if (r.kind == 1 || r.kind == 4 || r.kind == 5)
    {
      if (r.y == nullptr)
        r.y = dependent;
      // If the function does not use exactly one input, a program with just two inputs still has
      // an obvious X: the one that is not the dependent variable.
      if (r.x == nullptr && independent.size() == 1)
        r.x = independent[0];
      else if (r.x == nullptr && dependent != nullptr && inputs.size() == 2)
        r.x = inputs[0] == dependent ? inputs[1] : inputs[0];
    }
    else if (r.kind == 2 && r.x == nullptr)
      r.x = independent.size() == 1 ? independent[0] : dependent;
    // The function reaches its inputs only through one computed variable. The first series then
    // shows the data as marks and the second the predicted values as a connected line, both over
    // the same X.
    if (r.kind == 1 && independent.empty() && usedWorks.size() == 1)
    {
      Printf("Function uses computed variables.\n");
      Printf("Converting PLOT to SPLOT with CONNECT2 and NOMARK2 options.\n");
      r.kind = 4;
      r.y = dependent;
      r.y2 = predictedSymbol;
      if (!xNamed)
        r.x = usedWorks[0];
      r.x2 = r.x;
      r.flags |= PlotFlag::Connect2 | PlotFlag::NoMark2;
    }
    // The request stays in plots after this error, but gets no default titles or labels and is
    // left out of the two counters.
    if (r.kind != 3 && r.x == nullptr)
    {
      ReportError(-1, "You must specify the independent variable for plot");
      continue;
    }
    // A title given in the statement wins, and NOTITLE leaves the title empty. The axis labels
    // follow the same rule.
    if (!(r.flags & PlotFlag::NoTitle) && r.title.empty())
      r.title = r.kind == 2 ? "Plot of Residuals"
                : r.kind == 3 ? "Normal probability plot of residuals"
                              : title;
    if (!(r.flags & PlotFlag::NoXLabel) && r.xLabel.empty())
      r.xLabel = r.kind == 3 ? "Expected residuals" : (r.x ? r.x->name : "");
    if (!(r.flags & PlotFlag::NoYLabel) && r.yLabel.empty())
      r.yLabel = r.kind == 2 ? "Residual"
                 : r.kind == 3 ? "Actual residuals"
                               : (r.y ? r.y->name : "");
    if (r.threeD && !(r.flags & PlotFlag::NoZLabel) && r.zLabel.empty() && r.z != nullptr)
      r.zLabel = r.z->name;
    // Compares symbols and not names. A normal probability plot is exempt, as its axes are
    // residuals and not chosen variables.
    if (r.kind != 3 && r.x != nullptr && r.x == r.y)
      ReportError(-1, "The same variable (%s) is specified for plot X and Y axes.", r.x->name.c_str());
    // Must follow the X defaults, so that a second series without its own X shares the final X of
    // the first.
    if (r.y2 != nullptr && r.x2 == nullptr)
      r.x2 = r.x;
    if (r.flags & PlotFlag::Iteration)
      iterationPlots++;
    if (r.flags & PlotFlag::Values)
      valuePlots++;
  }
}
} // namespace WESKOlib
