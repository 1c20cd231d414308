// Time-series projects: generated variables by both paths (stored rows and
// the lag history), target preparation and trend fits, restoration,
// autocorrelations and the Hurst exponent. Figures come from R (the
// fixtures/timeseries folder, make_fixtures.R) or are worked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "DataTestSupport.h"
#include "foundation/MersenneRandom.h"
#include "project/DataRecord.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/TimeSeries.h"

namespace
{

const double Missing = DefaultMissingValueCode;

// A CSV fixture of the timeseries folder as rows of named texts.
std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& name)
{
  std::ifstream in(DataFixture(("timeseries/" + name).c_str()));
  std::vector<std::map<std::string, std::string>> rows;
  std::vector<std::string> header;
  std::string line;
  while (std::getline(in, line))
  {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ','))
      fields.push_back(field);
    if (header.empty())
    {
      header = fields;
      continue;
    }
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < header.size() && i < fields.size(); i++)
      row[header[i]] = fields[i];
    rows.push_back(row);
  }
  return rows;
}

double Number(const std::string& text)
{
  return text == "?" || text.empty() ? Missing : std::stod(text);
}

std::map<std::string, double> Trends()
{
  std::map<std::string, double> values;
  for (auto& row : ReadCsv("trends.csv"))
    values[row["name"]] = Number(row["value"]);
  return values;
}

// Reads a data file into a time-series project: the header first, then the
// roles and generation flags the test sets, then the records.
int LoadSeries(ProjectClass& project, const std::string& path, const char* target,
               const std::function<void(ProjectClass&)>& setup)
{
  SetDataFile(&project, path);
  int result = project.LoadVariablesFromDataFile();
  if (result != RESULT_SUCCESS)
    return result;
  for (VarClass* variable = project.Variables; variable; variable = variable->Next)
    variable->Role = strcmp(variable->Name, target) == 0 ? ROLE_TARGET : ROLE_PREDICTOR;
  project.TimeSeriesMode = 1;
  project.TimeSeriesValidateEnd = 0;
  project.TimeSeriesForecast = 0;
  setup(project);
  return project.LoadData(false);
}

// "x,y" data with the fixture's x and y = 1, 2, ...
std::string GeneratedData(const std::vector<std::map<std::string, std::string>>& rows)
{
  std::string text = "x,y\n";
  int k = 1;
  for (auto& row : rows)
    text += (row.at("x") == "?" ? std::string() : row.at("x")) + "," + std::to_string(k++) + "\n";
  return text;
}

// The kind and span part of a generated name ("x_SMA_3" -> "SMA_3").
std::string KindAndSpan(const VarClass* variable)
{
  return std::string(variable->Name + 2);
}

void ExpectClose(double expected, double actual, double tolerance, const std::string& what)
{
  if (expected == Missing || actual == Missing)
  {
    EXPECT_EQ(expected, actual) << what;
    return;
  }
  EXPECT_NEAR(actual, expected, tolerance * std::max(1.0, fabs(expected))) << what;
}

} // namespace

// Every kind and span of a short series with gaps: the stored rows and the
// lag history of scoring give R's values.
TEST(TimeSeriesVariables, EveryKindAndSpanMatchesRByBothPaths)
{
  auto expected = ReadCsv("generated.csv");
  ASSERT_EQ(expected.size(), 15u);
  DataTestFolder folder;
  ProjectClass project;
  ASSERT_EQ(LoadSeries(project, folder.Write("gen.csv", GeneratedData(expected)), "y",
                       [](ProjectClass& p) {
                         p.TimeSeriesMaxLag = 4;
                         p.TimeSeriesTrendRemoval = 0;
                         p.Variables->GeneratedVariables = 255;
                       }),
            RESULT_SUCCESS);
  // Lag 1-4, then Delta, LTrend, ETrend, Slope, SMA, LMA, EMA.
  std::vector<std::string> names;
  for (VarClass* variable = project.Variables; variable; variable = variable->Next)
    if (variable->IsGenerated)
      names.push_back(variable->Name);
  std::vector<std::string> order = {"x_Lag_1",    "x_Lag_2",    "x_Lag_3",   "x_Lag_4",
                                    "x_Delta_2",  "x_Delta_3",  "x_Delta_4", "x_LTrend_2",
                                    "x_LTrend_3", "x_LTrend_4", "x_ETrend_3", "x_ETrend_4",
                                    "x_Slope_2",  "x_Slope_3",  "x_Slope_4", "x_SMA_2",
                                    "x_SMA_3",    "x_SMA_4",    "x_LMA_2",   "x_LMA_3",
                                    "x_LMA_4",    "x_EMA_2",    "x_EMA_3",   "x_EMA_4"};
  EXPECT_EQ(names, order);

  std::vector<RecordField> fields;
  for (VarClass* variable = project.Variables; variable; variable = variable->Next)
  {
    RecordField field = {};
    field.Variable = variable;
    fields.push_back(field);
  }
  ASSERT_TRUE(project.AllocateLagHistory());
  for (int row = 0; row < project.RowCount; row++)
  {
    fields[0].Value = Number(expected[row]["x"]);
    fields[1].Value = row + 1;
    project.ComputeLagVariables(fields.data(), static_cast<int>(fields.size()));
    for (RecordField& field : fields)
    {
      VarClass* variable = field.Variable;
      if (!variable->IsGenerated)
        continue;
      std::string what = std::string(variable->Name) + " row " + std::to_string(row);
      double reference = Number(expected[row].at(KindAndSpan(variable)));
      ExpectClose(reference, project.GetDataValue(row, variable->Column), 1e-12, what + " stored");
      ExpectClose(reference, field.Value, 1e-12, what + " history");
    }
    project.PushLagHistory(fields.data(), static_cast<int>(fields.size()));
  }
  project.FreeLagHistory();
}

TEST(TimeSeriesVariables, NamesTakeTheDigitsOfTheMaximumLagAndKeepRoles)
{
  DataTestFolder folder;
  std::string path = folder.Write("s.csv", "Sales,Region\n1,a\n2,b\n3,a\n4,b\n5,a\n");
  struct Case
  {
    int minimum, maximum;
    std::vector<std::string> firstAndLast;
  } cases[] = {{1, 9, {"Sales_Lag_1", "Sales_ETrend_3", "Sales_EMA_9"}},
               {1, 12, {"Sales_Lag_01", "Sales_ETrend_03", "Sales_EMA_12"}},
               {5, 100, {"Sales_Lag_005", "Sales_ETrend_005", "Sales_EMA_100"}}};
  for (const Case& c : cases)
  {
    ProjectClass project;
    SetDataFile(&project, path);
    ASSERT_EQ(project.LoadVariablesFromDataFile(), RESULT_SUCCESS);
    project.TimeSeriesMode = 1;
    project.TimeSeriesMinLag = c.minimum;
    project.TimeSeriesMaxLag = c.maximum;
    project.Variables->Role = ROLE_TARGET;
    project.Variables->GeneratedVariables = 255;
    VarClass* region = project.Variables->Next;
    region->Role = ROLE_PREDICTOR;
    region->IsCategorical = true;
    region->GeneratedVariables = 255;
    project.CreateTimeSeriesVariables(nullptr);
    std::vector<std::string> names;
    int categoricalKinds = 0;
    for (VarClass* v = project.Variables; v; v = v->Next)
      if (v->IsGenerated && v->SourceVariable == project.Variables)
        names.push_back(v->Name);
      else if (v->IsGenerated)
        categoricalKinds |= 1 << v->GeneratedKind;
    EXPECT_EQ(names.front(), c.firstAndLast[0]);
    EXPECT_NE(std::find(names.begin(), names.end(), c.firstAndLast[1]), names.end());
    EXPECT_EQ(names.back(), c.firstAndLast[2]);
    // A categorical variable generates only its lags.
    EXPECT_EQ(categoricalKinds, 1 << GENERATED_LAG);
  }

  // A rebuild keeps the roles of variables of the same source, kind and
  // span; an unused variable generates nothing.
  ProjectClass project;
  SetDataFile(&project, path);
  ASSERT_EQ(project.LoadVariablesFromDataFile(), RESULT_SUCCESS);
  project.TimeSeriesMode = 1;
  project.TimeSeriesMaxLag = 3;
  project.Variables->Role = ROLE_PREDICTOR;
  project.Variables->GeneratedVariables = GENERATE_LAG;
  project.Variables->Next->GeneratedVariables = GENERATE_LAG;
  project.Variables->Next->Role = ROLE_UNUSED;
  project.CreateTimeSeriesVariables(nullptr);
  VarClass* lag3 = project.FindVariable("Sales_Lag_3");
  ASSERT_NE(lag3, nullptr);
  lag3->Role = ROLE_TARGET;
  project.FindVariable("Sales_Lag_2")->Role = ROLE_UNUSED;
  project.CreateTimeSeriesVariables(nullptr);
  EXPECT_EQ(project.FindVariable("Sales_Lag_2")->Role, ROLE_UNUSED);
  EXPECT_EQ(project.FindVariable("Sales_Lag_1")->Role, ROLE_PREDICTOR);
  ASSERT_NE(project.TargetVariable, nullptr);
  EXPECT_STREQ(project.TargetVariable->Name, "Sales_Lag_3");
  EXPECT_EQ(project.TargetColumn, project.TargetVariable->Column);
  EXPECT_EQ(project.FindVariable("Region_Lag_1"), nullptr);
  EXPECT_EQ(project.ColumnCount, 5);
}

// The trend fits against R: AirPassengers takes the exponential trend on
// "Automatic" (nls with the preparation's start values), a linear fit is
// lm's line, and Nile's linear trend too.
TEST(TimeSeriesPreparation, TrendFitsMatchR)
{
  auto trend = Trends();
  struct Case
  {
    const char* file;
    const char* target;
    int removal;
    int applied;
    std::vector<std::pair<double, const char*>> checks; // tolerance, fixture name
  } cases[] = {
      {"airpassengers.csv", "Passengers", 3, 2,
       {{1e-5, "air_exp_a"}, {1e-5, "air_exp_b"}, {1e-5, "air_exp_c"}, {1e-6, "air_exp_r2"}}},
      {"airpassengers.csv", "Passengers", 1, 1,
       {{1e-9, "air_lin_a"}, {1e-9, "air_lin_b"}, {1e-9, "air_lin_r2"}}},
      {"nile.csv", "Flow", 1, 1, {{1e-9, "nile_lin_a"}, {1e-9, "nile_lin_b"}, {1e-9, "nile_lin_r2"}}},
  };
  for (const Case& c : cases)
  {
    ProjectClass project;
    ASSERT_EQ(LoadSeries(project, DataFixture((std::string("timeseries/") + c.file).c_str()),
                         c.target, [&](ProjectClass& p) { p.TimeSeriesTrendRemoval = c.removal; }),
              RESULT_SUCCESS);
    ASSERT_EQ(project.TrendApplied, c.applied) << c.file << " " << c.removal;
    double actual[4] = {project.TimeSeriesTrendIntercept, project.TimeSeriesTrendSlope,
                        c.applied == 2 ? project.TimeSeriesTrendRate
                                       : project.TrendVarianceExplained,
                        project.TrendVarianceExplained};
    for (size_t k = 0; k < c.checks.size(); k++)
    {
      double reference = trend.at(c.checks[k].second);
      EXPECT_NEAR(actual[k], reference, c.checks[k].first * fabs(reference)) << c.checks[k].second;
    }
    // The data hold the series less its trend; the table its own values.
    const int row = 50;
    double own = project.TimeSeriesTable[row].Actual;
    EXPECT_NEAR(project.RestoreTimeSeriesValue(row, project.GetDataValue(row, project.TargetColumn)),
                own, 1e-9 * own);
  }
  // With the linear trend's R^2 below the exponential one, "Automatic"
  // takes the exponential: the figures of the example.
  EXPECT_GT(trend.at("air_exp_r2"), trend.at("air_lin_r2"));
}

// Gaps of the target: leading and trailing rows take the nearest value,
// interior ones a straight line; every filled row weighs 0.001 and is no
// observed row of the table.
TEST(TimeSeriesPreparation, GapsAreFilledAndMarked)
{
  DataTestFolder folder;
  ProjectClass project;
  std::string data = "y,x\n,1\n,2\n7,3\n9,4\n10,5\n,6\n16,7\n,8\n,9\n22,10\n,11\n";
  ASSERT_EQ(LoadSeries(project, folder.Write("g.csv", data), "y",
                       [](ProjectClass& p) {
                         p.TimeSeriesTrendRemoval = 0;
                         p.TimeSeriesMaxLag = 2;
                         p.Variables->Next->GeneratedVariables = GENERATE_LAG;
                       }),
            RESULT_SUCCESS);
  const double values[] = {7, 7, 7, 9, 10, 13, 16, 18, 20, 22, 22};
  const bool filled[] = {true, true, false, false, false, true, false, true, true, false, true};
  for (int row = 0; row < 11; row++)
  {
    EXPECT_DOUBLE_EQ(project.GetDataValue(row, 0), values[row]) << row;
    EXPECT_EQ(project.RowWeights[row] == FilledRowWeight, filled[row]) << row;
    EXPECT_EQ((project.TimeSeriesTable[row].Flags & SERIES_OBSERVED) != 0, !filled[row]) << row;
  }
}

// Bad series end the read with a clear error and their report line.
TEST(TimeSeriesPreparation, BadSeriesGiveClearErrors)
{
  struct Case
  {
    const char* name;
    std::string data;
    int removal;
    int result;
    const char* line;
  } cases[] = {
      {"all missing", "y,x\n,1\n,2\n,3\n", 3, RESULT_TIME_SERIES_TOO_FEW_VALUES,
       "--> Error: The target variable y of the time series has 0 values"},
      {"one value", "y,x\n,1\n4,2\n,3\n", 3, RESULT_TIME_SERIES_TOO_FEW_VALUES,
       "has 1 values; at least 2 are needed."},
      {"5 rows exponential", "y,x\n1,1\n2,2\n4,3\n8,4\n16,5\n", 2, RESULT_TIME_SERIES_SETTINGS,
       "--> Error: An exponential trend needs at least 8 rows"},
  };
  for (const Case& c : cases)
  {
    DataTestFolder folder;
    ProjectClass project;
    EXPECT_EQ(LoadSeries(project, folder.Write("b.csv", c.data), "y",
                         [&](ProjectClass& p) {
                           p.TimeSeriesTrendRemoval = c.removal;
                           p.Variables->Next->GeneratedVariables = GENERATE_LAG;
                           p.TimeSeriesMaxLag = 2;
                         }),
              c.result)
        << c.name;
    EXPECT_NE(ReportText(&project).find(c.line), std::string::npos) << c.name << "\n"
                                                                    << ReportText(&project);
  }
  // "Automatic" on 5 rows leaves the exponential trend out; a constant
  // series keeps no trend at all.
  for (const char* data : {"y,x\n1,1\n2,2\n4,3\n8,4\n16,5\n", "y,x\n5,1\n5,2\n5,3\n5,4\n5,5\n"})
  {
    DataTestFolder folder;
    ProjectClass project;
    ASSERT_EQ(LoadSeries(project, folder.Write("a.csv", data), "y",
                         [](ProjectClass& p) { p.TimeSeriesTrendRemoval = 3; }),
              RESULT_SUCCESS);
    EXPECT_EQ(project.TrendApplied, data[4] == '1' ? 1 : 0) << data;
  }
}

// Restoring: stabilisation, power and logarithm transforms, the trends and
// the running sum of first differences, as worked by hand.
TEST(TimeSeriesRestore, UndoesEachTransformation)
{
  ProjectClass project;
  project.TimeSeriesMode = 1;
  project.RowCount = 200;
  project.TrendApplied = 1;
  project.TimeSeriesTrendIntercept = 5.2;
  project.TimeSeriesTrendSlope = -0.3;
  EXPECT_DOUBLE_EQ(project.RestoreTimeSeriesValue(120, 2.0), 2.0 + 5.2 - 0.3 * 120);
  EXPECT_DOUBLE_EQ(project.RemoveTimeSeriesTrend(120, 2.0 + 5.2 - 0.3 * 120), 2.0);
  EXPECT_EQ(project.RestoreTimeSeriesValue(120, Missing), Missing);
  project.TrendApplied = 2;
  project.TimeSeriesTrendRate = 0.01;
  EXPECT_DOUBLE_EQ(project.RestoreTimeSeriesValue(50, 1.0), 1.0 + 5.2 - 0.3 * exp(0.5));
  project.TrendApplied = 0;
  project.PowerTransformKind = 1;
  project.PowerTransformExponent = 0.5;
  project.PowerTransformOffset = 1.0;
  EXPECT_DOUBLE_EQ(project.RestoreTimeSeriesValue(3, 0.0), -1.0);
  EXPECT_DOUBLE_EQ(project.RestoreTimeSeriesValue(3, -3.0), -9.0 - 1.0);
  project.PowerTransformKind = 2;
  EXPECT_DOUBLE_EQ(project.RestoreTimeSeriesValue(3, 0.0), 0.0);
  project.PowerTransformKind = 0;
  project.StabilizationApplied = 1;
  project.PositiveFitIntercept = 2;
  project.PositiveFitSlope = 0.5;
  project.NegativeFitIntercept = 3;
  project.NegativeFitSlope = 1;
  EXPECT_DOUBLE_EQ(project.RestoreTimeSeriesValue(4, 1.5), 1.5 * 4);
  EXPECT_DOUBLE_EQ(project.RestoreTimeSeriesValue(4, -1.5), -1.5 * 7);
  EXPECT_DOUBLE_EQ(project.TransformTimeSeriesValue(4, -1.5 * 7, Missing), -1.5);
  project.StabilizationApplied = 0;

  // First differences: rows up to the largest lag give the base; later
  // rows add up; a forecast starts from the base it is given.
  project.TrendApplied = 4;
  project.LargestLagInUse = 2;
  project.DifferencingBase = 100;
  const double steps[] = {9, 9, 9, 1, 2, -4};
  const double sums[] = {100, 100, 100, 101, 103, 99};
  for (int row = 0; row < 6; row++)
    EXPECT_DOUBLE_EQ(project.RestoreTimeSeriesValue(row, steps[row]), sums[row]) << row;
  project.SetDifferencingBase(9, 50);
  EXPECT_DOUBLE_EQ(project.RestoreTimeSeriesValue(10, 1), 51);
  EXPECT_DOUBLE_EQ(project.RestoreTimeSeriesValue(11, 2), 53);
  EXPECT_DOUBLE_EQ(project.RestoreTimeSeriesValue(12, 3), 56);
  EXPECT_DOUBLE_EQ(project.TransformTimeSeriesValue(12, 56, 53), 3);
  EXPECT_DOUBLE_EQ(project.TransformTimeSeriesValue(0, 56, Missing), 0);
}

// The lag history: pushes 10, 20, 30 give lags 30, 20, 10 and a delta of
// 10; a pushed gap is skipped by the averages.
TEST(TimeSeriesLagHistory, PushesShiftTheValues)
{
  ProjectClass project;
  project.TimeSeriesMode = 1;
  project.TimeSeriesMaxLag = 3;
  VarClass* source = new VarClass(&project);
  strcpy(source->Name, "s");
  source->Role = ROLE_PREDICTOR;
  source->GeneratedVariables = GENERATE_LAG | GENERATE_DELTA | GENERATE_SHORT_AVERAGE |
                               GENERATE_LONG_AVERAGE | GENERATE_EXPONENTIAL_AVERAGE;
  project.Variables = source;
  project.ColumnCount = 1;
  project.CreateTimeSeriesVariables(nullptr);
  std::vector<RecordField> fields;
  for (VarClass* v = project.Variables; v; v = v->Next)
  {
    RecordField field = {};
    field.Variable = v;
    fields.push_back(field);
  }
  auto value = [&](const char* name) {
    for (RecordField& f : fields)
      if (strcmp(f.Variable->Name, name) == 0)
        return f.Value;
    return -1.0;
  };
  ASSERT_TRUE(project.AllocateLagHistory());
  project.ComputeLagVariables(fields.data(), static_cast<int>(fields.size()));
  EXPECT_EQ(value("s_Lag_1"), Missing);
  EXPECT_EQ(value("s_SMA_2"), Missing);
  for (double v : {10.0, 20.0, 30.0})
  {
    fields[0].Value = v;
    project.PushLagHistory(fields.data(), static_cast<int>(fields.size()));
  }
  project.ComputeLagVariables(fields.data(), static_cast<int>(fields.size()));
  EXPECT_EQ(value("s_Lag_1"), 30);
  EXPECT_EQ(value("s_Lag_2"), 20);
  EXPECT_EQ(value("s_Lag_3"), 10);
  EXPECT_EQ(value("s_Delta_2"), 30 - 10);
  EXPECT_DOUBLE_EQ(value("s_LMA_3"), (3 * 30 + 2 * 20 + 1 * 10) / 6.0);
  EXPECT_DOUBLE_EQ(value("s_EMA_2"), (2 * 30 + 20) / 3.0);
  project.AllocateLagHistory();
  for (double v : {1.0, Missing, 4.0})
  {
    fields[0].Value = v;
    project.PushLagHistory(fields.data(), static_cast<int>(fields.size()));
  }
  project.ComputeLagVariables(fields.data(), static_cast<int>(fields.size()));
  EXPECT_DOUBLE_EQ(value("s_SMA_3"), 2.5);
  project.FreeLagHistory();
}

// With no trend removed, the autocorrelations, their Bartlett errors and
// the partial autocorrelations of AirPassengers and lynx equal R's acf and
// pacf.
TEST(Autocorrelations, MatchRForAirPassengersAndLynx)
{
  auto reference = ReadCsv("correlations.csv");
  struct Case
  {
    const char* series;
    const char* file;
    const char* column;
  } cases[] = {{"AirPassengers", "airpassengers.csv", "Passengers"},
               {"lynx", "lynx.csv", "Trappings"}};
  for (const Case& c : cases)
  {
    ProjectClass project;
    ASSERT_EQ(LoadSeries(project, DataFixture((std::string("timeseries/") + c.file).c_str()),
                         c.column, [](ProjectClass& p) { p.TimeSeriesTrendRemoval = 0; }),
              RESULT_SUCCESS);
    CorrelogramTable* acf = project.ComputeAutocorrelations(12);
    ASSERT_NE(acf, nullptr);
    CorrelogramTable* pacf = project.ComputePartialAutocorrelations(project.RowCount, acf, 12);
    ASSERT_NE(pacf, nullptr);
    ASSERT_EQ(acf->LagCount, 12);
    for (auto& row : reference)
    {
      if (row["series"] != c.series)
        continue;
      int lag = std::stoi(row["lag"]);
      std::string what = std::string(c.series) + " lag " + row["lag"];
      EXPECT_NEAR(acf->Correlations[lag], Number(row["acf"]), 1e-10) << what;
      EXPECT_NEAR(acf->StdErrors[lag], Number(row["acf_se"]), 1e-10) << what;
      EXPECT_NEAR(pacf->Correlations[lag], Number(row["pacf"]), 1e-10) << what;
      EXPECT_NEAR(pacf->StdErrors[lag], Number(row["pacf_se"]), 1e-10) << what;
    }
    for (CorrelogramTable* table : {acf, pacf})
    {
      table->Free();
      delete table;
    }
  }
}

// Filled rows weigh 0.001 in the weighted autocorrelations
// (hurst_by_hand.py); a constant series gives zeros, not a division by 0.
TEST(Autocorrelations, WeightedFilledRowsAndConstantSeries)
{
  DataTestFolder folder;
  ProjectClass project;
  ASSERT_EQ(LoadSeries(project, folder.Write("w.csv", "y,x\n7,1\n,2\n11,3\n10,4\n15,5\n,6\n,7\n12,8\n"),
                       "y", [](ProjectClass& p) { p.TimeSeriesTrendRemoval = 0; }),
            RESULT_SUCCESS);
  CorrelogramTable* acf = project.ComputeAutocorrelations(3);
  ASSERT_NE(acf, nullptr);
  const double r[] = {0.47053531373486918, 0.14699132733783823, 0.1760767262027006};
  const double se[] = {0.4470794917649723, 0.53701802537055021, 0.54500069473284973};
  for (int lag = 1; lag <= 3; lag++)
  {
    EXPECT_NEAR(acf->Correlations[lag], r[lag - 1], 1e-12) << lag;
    EXPECT_NEAR(acf->StdErrors[lag], se[lag - 1], 1e-12) << lag;
  }
  acf->Free();
  delete acf;

  const double constant[] = {4, 4, 4, 4, 4, 4};
  CorrelogramTable* flat = project.ComputeSeriesAutocorrelations(6, constant, 3);
  CorrelogramTable* partial = project.ComputePartialAutocorrelations(6, flat, 3);
  for (int lag = 1; lag <= 3; lag++)
  {
    EXPECT_EQ(flat->Correlations[lag], 0.0);
    EXPECT_EQ(partial->Correlations[lag], 0.0);
  }
  for (CorrelogramTable* table : {flat, partial})
  {
    table->Free();
    delete table;
  }
}

// The forecast file: "Row,Forecast" and one line per future row; a file
// that cannot be created or written is reported, never passed as written.
TEST(TimeSeriesReport, ForecastFileIsWrittenOrItsFailureReported)
{
  DataTestFolder folder;
  ProjectClass project;
  std::string data = "y,x\n";
  for (int row = 0; row < 10; row++)
    data += std::to_string(3 + row % 4) + "," + std::to_string(row) + "\n";
  ASSERT_EQ(LoadSeries(project, folder.Write("f.csv", data), "y",
                       [](ProjectClass& p) {
                         p.TimeSeriesTrendRemoval = 0;
                         p.TimeSeriesForecast = 1;
                         p.TimeSeriesForecastCount = 3;
                       }),
            RESULT_SUCCESS);
  ASSERT_EQ(project.TimeSeriesTableCount, 13);
  project.TimeSeriesTable[10].Predicted = 1.5;
  project.TimeSeriesTable[11].Predicted = 2.25;
  struct Case
  {
    std::string path;
    const char* message; // null: written
  } cases[] = {{folder.path + "/forecast.csv", nullptr},
               {folder.path + "/absent/forecast.csv", "Unable to create the forecast file: "},
               {"/dev/full", "Unable to write the forecast file: "},
               {folder.path + "/f.csv", "The forecast file is the data file: "}};
  for (const Case& c : cases)
  {
    if (c.path == "/dev/full" && access("/dev/full", W_OK) != 0)
      continue;
    project.FailedOutputMessage[0] = '\0';
    snprintf(project.TimeSeriesForecastFile, sizeof(project.TimeSeriesForecastFile), "%s",
             c.path.c_str());
    EXPECT_EQ(project.WriteForecastFile(), c.message == nullptr) << c.path;
    if (!c.message)
    {
      std::ifstream file(c.path);
      std::stringstream text;
      text << file.rdbuf();
      EXPECT_EQ(text.str(), "Row,Forecast\n11,1.5\n12,2.25\n13,?\n");
      EXPECT_EQ(project.FailedOutputMessage[0], '\0');
      continue;
    }
    EXPECT_EQ(std::string(project.FailedOutputMessage), c.message + c.path);
    EXPECT_NE(ReportText(&project).find(std::string("Error --> ") + c.message + c.path),
              std::string::npos);
  }
  std::ifstream kept(folder.path + "/f.csv");
  std::stringstream text;
  text << kept.rdbuf();
  EXPECT_EQ(text.str(), data) << "the data file was written over";
}

// The printed correlogram: t column forms and the bar with its two-error
// dots, worked by hand.
TEST(Autocorrelations, CorrelogramLines)
{
  ProjectClass project;
  CorrelogramTable table;
  ASSERT_TRUE(table.Init(4));
  const double r[] = {0, 0.3, -0.3, 0.0, 2e-5};
  const double s[] = {0, 0.1, 0.1, 0.0, 0.1};
  for (int l = 1; l <= 4; l++)
    table.Correlations[l] = r[l], table.StdErrors[l] = s[l];
  project.WriteCorrelogram(&table);
  table.Free();
  EXPECT_EQ(ReportText(&project),
            "Lag  Correlation  Std.Err.     t     -1 9 8 7 6 5 4 3 2 1 0 1 2 3 4 5 6 7 8 9 1\n"
            "  1   0.30000000  0.100000    3.000  |                .   |******              |\n"
            "  2  -0.30000000  0.100000    3.000  |               *****|   .                |\n"
            "  3   0.00000000  0.000000     .     |                    |                    |\n"
            "  4   0.00002000  0.100000   <0.001  |                .   |   .                |\n");
}

// Hurst exponents: hand-computed values on 20 and 16 rows, the limits on
// short series, white noise near 0.5 and a straight line at 1.
TEST(Hurst, HandValuesNoiseAndLine)
{
  const double sqrt2[] = {1, 4, 1, 4, 2, 1, 3, 5, 6, 2, 3, 7, 3, 0, 9, 5, 0, 4, 8, 8};
  const double pi[] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
  EXPECT_NEAR(HurstRescaledRangeOf(sqrt2, 20), 0.3036649431331867, 1e-12);
  EXPECT_NEAR(HurstDispersionalOf(pi, 16), 0.65382193444055725, 1e-12);
  // Segments of 7 from the start: two fit, the last 6 values are left out.
  EXPECT_NEAR(AverageRescaledRange(sqrt2, 20, 7), 1.8227764758138978, 1e-12);
  EXPECT_EQ(HurstRescaledRangeOf(sqrt2, 19), -1.0);
  EXPECT_EQ(HurstDispersionalOf(pi, 9), 0.0);
  // Uniform white noise from the system's generator, seed 43.
  MersenneRandom random(43);
  std::vector<double> noise(1000), line(200);
  for (double& v : noise)
    v = random.NextDouble();
  for (size_t i = 0; i < line.size(); i++)
    line[i] = 3.0 + 0.5 * i;
  double h = HurstRescaledRangeOf(noise.data(), 1000);
  EXPECT_GE(h, 0.4);
  EXPECT_LE(h, 0.7);
  EXPECT_EQ(HurstRescaledRangeOf(line.data(), 200), 1.0);
  // Segments without spread give no points: no logarithm of 0.
  std::vector<double> flat(40, 2.0);
  EXPECT_EQ(HurstRescaledRangeOf(flat.data(), 40), -1.0);
  EXPECT_EQ(HurstDispersionalOf(flat.data(), 40), 0.0);
}

// The block-variance estimate (hurst_by_hand.py): 80 values 37 t mod 11
// give three block sizes (10, 20, 40); the project reads the same values as
// its target. 79 rows leave two sizes and no estimate; white noise lies near
// 0.5; means that never vary give no point.
TEST(Hurst, BlockVarianceVariantByHandAndThroughTheProject)
{
  std::vector<double> series(80);
  std::string csv = "y,x\n";
  for (int t = 0; t < 80; t++)
  {
    series[t] = 37 * t % 11;
    csv += std::to_string(37 * t % 11) + "," + std::to_string(t) + "\n";
  }
  const double expected = 0.48504765119117743;
  EXPECT_NEAR(HurstRescaledRangeVariantOf(series.data(), 80), expected, 1e-12);
  EXPECT_EQ(HurstRescaledRangeVariantOf(series.data(), 79), -1.0);
  // 0, 4, 8, 1, 5, 9, 2 about 5: (25 + 1 + 9 + 16 + 0 + 16 + 9) / 6 = 76 / 6.
  EXPECT_NEAR(VectorVarianceAbout(series.data(), 5, 7), 76.0 / 6.0, 1e-14);
  EXPECT_EQ(VectorVarianceAbout(series.data(), 5, 1), 0.0);

  DataTestFolder folder;
  ProjectClass project;
  ASSERT_EQ(LoadSeries(project, folder.Write("h.csv", csv), "y",
                       [](ProjectClass& p) { p.TimeSeriesTrendRemoval = 0; }),
            RESULT_SUCCESS);
  ASSERT_EQ(project.RowCount, 80);
  EXPECT_NEAR(project.HurstRescaledRangeVariant(0, 80), expected, 1e-12);

  MersenneRandom random(43);
  std::vector<double> noise(1000);
  for (double& v : noise)
    v = random.NextDouble();
  double h = HurstRescaledRangeVariantOf(noise.data(), 1000);
  EXPECT_GE(h, 0.35);
  EXPECT_LE(h, 0.65);
  std::vector<double> flat(200, 2.0);
  EXPECT_EQ(HurstRescaledRangeVariantOf(flat.data(), 200), -1.0);
}

// Resizing keeps the lags both sizes share and zeroes the new ones.
TEST(Autocorrelations, ResizeKeepsSharedLags)
{
  CorrelogramTable table;
  ASSERT_TRUE(table.Init(3));
  for (int l = 0; l <= 3; l++)
    table.Correlations[l] = 1.0 - 0.25 * l, table.StdErrors[l] = 0.1 * l;
  ASSERT_TRUE(table.Resize(5));
  EXPECT_EQ(table.LagCount, 5);
  EXPECT_EQ(table.Correlations[3], 0.25);
  EXPECT_EQ(table.StdErrors[2], 0.1 * 2);
  EXPECT_EQ(table.Correlations[4], 0.0);
  EXPECT_EQ(table.StdErrors[5], 0.0);
  ASSERT_TRUE(table.Resize(1));
  EXPECT_EQ(table.LagCount, 1);
  EXPECT_EQ(table.Correlations[0], 1.0);
  EXPECT_EQ(table.Correlations[1], 0.75);
  EXPECT_EQ(table.StdErrors[1], 0.1);
  ASSERT_TRUE(table.Resize(0));
  EXPECT_EQ(table.LagCount, 0);
  EXPECT_EQ(table.Correlations[0], 1.0);
  table.Free();
  // A table never allocated gets zeroed entries.
  CorrelogramTable fresh;
  ASSERT_TRUE(fresh.Resize(2));
  EXPECT_EQ(fresh.Correlations[2], 0.0);
  fresh.Delete(false);
}
