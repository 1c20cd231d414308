// Surrogate predictor variables: polynomial fits checked against R's lm, the
// acceptance rules, the kept list, evaluation for a row and for a value
// array, the threaded computation and the report.
#include <gtest/gtest.h>

#include "foundation/DataCache.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "TreeTestCsv.h"
#include "TreeTestData.h"
#include "foundation/Config.h"
#include "foundation/WeightedQuantile.h"
#include "models/common/SurrogateVariables.h"
#include "project/ReportWriter.h"
#include "project/StatusClass.h"

namespace
{

VarClass* Variable(ProjectClass* project, const char* name)
{
  return project->FindVariable(name);
}

// A test project whose data the project's own cell access reads.
std::unique_ptr<ProjectClass> MakeDataProject(const std::vector<TestColumn>& columns)
{
  std::unique_ptr<ProjectClass> project = MakeTestProject(columns, 0);
  project->DataMatrixColumns = project->ColumnCount;
  // A data read lists the categories in index order; categorical ones
  // carry their texts.
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    CategoryEntry* reversed = nullptr;
    while (v->Categories)
    {
      CategoryEntry* next = v->Categories->Next;
      v->Categories->Next = reversed;
      reversed = v->Categories;
      v->Categories = next;
    }
    v->Categories = reversed;
  }
  for (VarClass* v = project->Variables; v; v = v->Next)
    for (CategoryEntry* entry = v->Categories; v->IsCategorical && entry; entry = entry->Next)
    {
      char text[32];
      snprintf(text, sizeof text, "%g", entry->Value);
      entry->Name = strdup(text);
    }
  return project;
}

std::unique_ptr<ProjectClass> TreesProject()
{
  std::vector<TestColumn> columns;
  EXPECT_TRUE(ReadTestCsv(std::string(KAVEX_FIXTURES) + "/surrogates/trees.csv", &columns));
  std::unique_ptr<ProjectClass> project = MakeDataProject(columns);
  project->ComputePredictorMedians(false, false, false);
  return project;
}

struct LmFit
{
  int Degree;
  double RSquared;
  std::vector<double> Coefficients;
  double PValue;
};

std::vector<LmFit> ReadLmFits()
{
  std::vector<LmFit> fits;
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/surrogates/lm_fits.txt");
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    LmFit fit;
    fields >> fit.Degree >> fit.RSquared;
    for (int k = 0; k <= fit.Degree; k++)
    {
      double c;
      fields >> c;
      fit.Coefficients.push_back(c);
    }
    fields >> fit.PValue;
    fits.push_back(fit);
  }
  return fits;
}

std::string ReportOf(ProjectClass* project)
{
  char* text = project->GetReportText();
  std::string result = text ? text : "";
  free(text);
  std::string plain;
  for (char c : result)
    if (c != '\r')
      plain += c;
  return plain;
}

// n rows of six continuous predictors that are all near-linear functions of
// one driver, and five more that follow it loosely, for list and thread tests.
std::unique_ptr<ProjectClass> ManyPredictorsProject(int predictors, int rows)
{
  std::vector<TestColumn> columns;
  for (int p = 0; p < predictors; p++)
  {
    TestColumn column{"x" + std::to_string(p), ROLE_PREDICTOR, false, {}};
    for (int r = 0; r < rows; r++)
    {
      double driver = r * 0.37 + std::sin(r * 1.3);
      double wobble = std::sin(r * (p + 2) * 0.71) * (0.2 + 0.15 * p);
      column.Values.push_back(driver * (1.0 + 0.1 * p) + wobble);
    }
    columns.push_back(column);
  }
  std::unique_ptr<ProjectClass> project = MakeDataProject(columns);
  project->ComputePredictorMedians(false, false, false);
  return project;
}

} // namespace

TEST(SurrogateVariables, PolynomialFitsMatchLeastSquaresReference)
{
  std::unique_ptr<ProjectClass> project = TreesProject();
  std::vector<LmFit> fits = ReadLmFits();
  ASSERT_EQ(fits.size(), 6u);
  project->SurrogateMinAssociation = 0.0;
  struct Case
  {
    const char* Predictor;
    const char* Surrogate;
    int Fit;
  } cases[] = {{"Volume", "Girth", 0}, {"Volume", "Girth", 1}, {"Girth", "Volume", 3},
               {"Girth", "Volume", 4}, {"Height", "Girth", 5}};
  for (const Case& c : cases)
  {
    const LmFit& fit = fits[c.Fit];
    SurrogateEntry* entry =
        project->FitPolynomialSurrogate(Variable(project.get(), c.Predictor),
                                        Variable(project.get(), c.Surrogate), fit.Degree, false, 0,
                                        nullptr);
    ASSERT_NE(entry, nullptr) << c.Predictor << " on " << c.Surrogate << " degree " << fit.Degree;
    EXPECT_EQ(entry->Degree, fit.Degree);
    EXPECT_NEAR(entry->Association, fit.RSquared, 1e-9);
    for (int k = 0; k <= fit.Degree; k++)
      EXPECT_NEAR(entry->Coefficients[k], fit.Coefficients[k], 1e-7 * (1 + std::fabs(fit.Coefficients[k])));
    EXPECT_STREQ(entry->PredictorName, c.Predictor);
    EXPECT_STREQ(entry->SurrogateName, c.Surrogate);
    EXPECT_EQ(entry->Column, Variable(project.get(), c.Surrogate)->Column);
    delete entry;
  }
}

TEST(SurrogateVariables, AcceptanceRules)
{
  std::unique_ptr<ProjectClass> project = TreesProject();
  VarClass* volume = Variable(project.get(), "Volume");
  VarClass* girth = Variable(project.get(), "Girth");
  VarClass* height = Variable(project.get(), "Height");

  // Height on Girth explains 27% of the variance: below the default 0.6.
  EXPECT_EQ(project->FitPolynomialSurrogate(height, girth, 1, false, 0, nullptr), nullptr);
  project->SurrogateMinAssociation = 0.26;
  SurrogateEntry* weak = project->FitPolynomialSurrogate(height, girth, 1, false, 0, nullptr);
  ASSERT_NE(weak, nullptr);
  delete weak;
  project->SurrogateMinAssociation = 0.6;

  // The cubic term has a p-value of 0.37: rejected although R^2 is higher.
  EXPECT_EQ(project->FitPolynomialSurrogate(volume, girth, 3, false, 0, nullptr), nullptr);

  // The best degree: the quadratic wins with order 2 or 3, a line with order 1.
  for (int order : {1, 2, 3})
  {
    project->SurrogateMaxPolyOrder = order;
    SurrogateEntry* best = project->FindBestPolynomialSurrogate(volume, girth, 0, nullptr);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->Degree, order == 1 ? 1 : 2) << "order " << order;
    delete best;
  }
}

TEST(SurrogateVariables, FitIsNotAcceptedWhenItDoesNotBeatTheDefault)
{
  // y is 1 in 9 rows of 10 and the surrogate indicator only matches on 8:
  // the mode (1) is right more often than the fit.
  std::vector<double> y, x;
  for (int r = 0; r < 40; r++)
  {
    y.push_back(r % 10 == 0 ? 0.0 : 1.0);
    x.push_back(r % 10 == 1 ? 0.0 : (r % 10 == 0 ? 0.0 : 1.0));
  }
  std::unique_ptr<ProjectClass> project =
      MakeDataProject({{"y", ROLE_PREDICTOR, true, y}, {"x", ROLE_PREDICTOR, false, x}});
  project->ComputePredictorMedians(false, false, false);
  VarClass* target = Variable(project.get(), "y");
  EXPECT_EQ(target->DefaultValue, 1.0);
  EXPECT_EQ(project->FindBestTwoCategorySurrogate(target, Variable(project.get(), "x"), nullptr),
            nullptr);
}

TEST(SurrogateVariables, TooFewRowsWithBothValues)
{
  std::vector<double> a, b;
  for (int r = 0; r < 100; r++)
  {
    a.push_back(r);
    b.push_back(r < 9 ? 2.0 * r + 1.0 : NA); // present in 9% of the rows
  }
  std::unique_ptr<ProjectClass> project =
      MakeDataProject({{"a", ROLE_PREDICTOR, false, a}, {"b", ROLE_PREDICTOR, false, b}});
  project->ComputePredictorMedians(false, false, false);
  EXPECT_EQ(project->FitPolynomialSurrogate(Variable(project.get(), "a"),
                                            Variable(project.get(), "b"), 1, false, 0, nullptr),
            nullptr);
  // With a training set of the first 80 rows the 9 rows are enough (11%).
  BitSet training(100);
  training.SetRange(0, 79);
  SurrogateEntry* entry = project->FitPolynomialSurrogate(
      Variable(project.get(), "a"), Variable(project.get(), "b"), 1, false, 0, &training);
  ASSERT_NE(entry, nullptr);
  EXPECT_NEAR(entry->Coefficients[1], 0.5, 1e-12);
  delete entry;
}

TEST(SurrogateVariables, FitsUseOnlyTheGivenRows)
{
  // Rows 0..49 follow b = 2a, rows 50..99 follow b = -a: the training rows
  // decide the slope.
  std::vector<double> a, b;
  for (int r = 0; r < 100; r++)
  {
    a.push_back(r % 50 + 1);
    b.push_back(r < 50 ? 2.0 * (r % 50 + 1) : -(r % 50 + 1.0));
  }
  std::unique_ptr<ProjectClass> project =
      MakeDataProject({{"a", ROLE_PREDICTOR, false, a}, {"b", ROLE_PREDICTOR, false, b}});
  BitSet training(100);
  training.SetRange(0, 49);
  project->ComputeSurrogates(&training);
  const SurrogateEntry* entry = Variable(project.get(), "b")->Surrogates;
  ASSERT_NE(entry, nullptr);
  EXPECT_NEAR(entry->Coefficients[1], 2.0, 1e-10);
  EXPECT_NEAR(entry->Association, 1.0, 1e-12);
  EXPECT_TRUE(project->SurrogatesComputed);
}

TEST(SurrogateVariables, CategorySurrogates)
{
  // y is a two-category predictor; c has three categories and category 2
  // marks y = 1 in 18 of 20 rows; t is two-category and is the complement.
  std::vector<double> y, c, t;
  for (int r = 0; r < 20; r++)
  {
    double value = r % 2;
    y.push_back(value);
    double category = value == 1 ? 2 : r % 4 == 0 ? 0 : 1;
    if (r == 3)
      category = 0; // one y=1 row outside category 2
    if (r == 4)
      category = 2; // one y=0 row in category 2
    c.push_back(category);
    t.push_back(1 - value);
  }
  std::unique_ptr<ProjectClass> project = MakeDataProject(
      {{"y", ROLE_PREDICTOR, true, y}, {"c", ROLE_PREDICTOR, true, c}, {"t", ROLE_PREDICTOR, true, t}});
  project->ComputePredictorMedians(false, false, false);
  VarClass* target = Variable(project.get(), "y");
  std::vector<SurrogateEntry*> scratch(4, nullptr);
  project->ComputeVariableSurrogates(target, scratch.data(), nullptr);
  const SurrogateEntry* first = target->Surrogates;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->Next, nullptr);
  // t reproduces y exactly as its complement: association 1, y = 1 - t.
  EXPECT_STREQ(first->SurrogateName, "t");
  EXPECT_DOUBLE_EQ(first->Association, 1.0);
  EXPECT_EQ(first->Coefficients[0], 1.0);
  EXPECT_EQ(first->Coefficients[1], -1.0);
  // c: the best category is 2 (18 of 20 agree): association 0.8.
  const SurrogateEntry* second = first->Next;
  EXPECT_STREQ(second->SurrogateName, "c");
  EXPECT_EQ(second->CategoryIndex, 2);
  EXPECT_STREQ(second->CategoryText, "2");
  EXPECT_NEAR(second->Association, 0.8, 1e-12);

  // Evaluated with the indicator of the stored category; 0 or 1 results.
  double values[3] = {project->MissingValueCode, 2.0, project->MissingValueCode};
  EXPECT_EQ(ComputeSurrogateValueFromRow(target, values), 1.0);
  values[1] = 1.0;
  EXPECT_EQ(ComputeSurrogateValueFromRow(target, values), 0.0);
  values[2] = 1.0; // t = 1 comes first: y = 0
  values[1] = 2.0;
  EXPECT_EQ(ComputeSurrogateValueFromRow(target, values), 0.0);
}

TEST(SurrogateVariables, ThreeCategoryPredictorGetsNone)
{
  std::vector<double> c, x;
  for (int r = 0; r < 30; r++)
  {
    c.push_back(r % 3);
    x.push_back(r % 3 * 2.0);
  }
  std::unique_ptr<ProjectClass> project =
      MakeDataProject({{"c", ROLE_PREDICTOR, true, c}, {"x", ROLE_PREDICTOR, false, x}});
  project->ComputeSurrogates(nullptr);
  EXPECT_EQ(Variable(project.get(), "c")->Surrogates, nullptr);
  // x is served by c's indicators; category 2 fits best with a line.
  const SurrogateEntry* entry = Variable(project.get(), "x")->Surrogates;
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Next, nullptr);
  EXPECT_STREQ(entry->SurrogateName, "c");
}

TEST(SurrogateVariables, KeepsTheBestCountInAssociationOrder)
{
  std::unique_ptr<ProjectClass> project = ManyPredictorsProject(7, 80);
  project->ComputeSurrogates(nullptr);
  const SurrogateEntry* entry = Variable(project.get(), "x0")->Surrogates;
  int count = 0;
  double previous = 2.0;
  for (; entry; entry = entry->Next, count++)
  {
    EXPECT_LE(entry->Association, previous);
    previous = entry->Association;
  }
  EXPECT_EQ(count, 5); // six accepted candidates, five kept
  project->SurrogateCount = 2;
  project->ComputeSurrogates(nullptr);
  EXPECT_NE(Variable(project.get(), "x0")->Surrogates->Next, nullptr);
  EXPECT_EQ(Variable(project.get(), "x0")->Surrogates->Next->Next, nullptr);
}

// Moves the project's values into a disk cache of two 64-byte slot pages
// and no resident page, so nearly every read loads a page from the file.
void MoveDataIntoSmallCache(ProjectClass* project)
{
  DataCache* cache = new DataCache();
  cache->SetRowBytes(project->DataMatrixColumns * 8);
  cache->SetPageSize(64);
  cache->SetResidentPageCount(0);
  cache->SetCachePageCount(2);
  ASSERT_TRUE(cache->OpenFile(nullptr));
  for (int row = 0; row < project->RowCount; row++)
    for (int column = 0; column < project->DataMatrixColumns; column++)
      cache->SetValue(row, column, project->GetDataValue(row, column));
  free(project->DataMatrix);
  project->DataMatrix = nullptr;
  project->Cache = cache;
}

TEST(SurrogateVariables, ThreadedComputationGivesTheSerialLists)
{
  // Workers read values at once, also through a paging disk cache, and
  // leave the status lines to the thread that waits for them.
  auto Lists = [](int threads, bool paged) {
    GlobalConfig.MaxThreads = threads;
    std::unique_ptr<ProjectClass> project = ManyPredictorsProject(12, 60);
    if (paged)
      MoveDataIntoSmallCache(project.get());
    project->SurrogateMaxPolyOrder = 2;
    project->CreateStatus(1);
    project->ComputeSurrogates(nullptr);
    EXPECT_EQ(project->Status->ForeignLineWrites.load(), 0);
    project->DestroyStatus();
    std::ostringstream text;
    for (VarClass* v = project->Variables; v; v = v->Next)
      for (const SurrogateEntry* e = v->Surrogates; e; e = e->Next)
        text << v->Name << ":" << e->SurrogateName << ":" << e->Degree << ":" << e->Association
             << ":" << e->Coefficients[0] << ":" << e->Coefficients[1] << "\n";
    return text.str();
  };
  const int saved = GlobalConfig.MaxThreads;
  std::string serial = Lists(1, false);
  std::string threaded = Lists(4, false);
  std::string paged = Lists(4, true);
  GlobalConfig.MaxThreads = saved;
  EXPECT_FALSE(serial.empty());
  EXPECT_EQ(serial, threaded);
  EXPECT_EQ(serial, paged);
}

TEST(SurrogateVariables, ValueOfARowFromTheFirstPresentSurrogate)
{
  std::vector<double> a, b, c;
  for (int r = 0; r < 40; r++)
  {
    a.push_back(r);
    b.push_back(3.0 * r + 1.0 + (r % 3) * 0.01);
    c.push_back(-2.0 * r + (r % 5) * 0.02);
  }
  a[5] = NA;
  b[5] = NA;
  a[6] = NA;
  b[7] = NA;
  c[7] = NA;
  a[7] = NA;
  std::unique_ptr<ProjectClass> project = MakeDataProject(
      {{"a", ROLE_PREDICTOR, false, a}, {"b", ROLE_PREDICTOR, false, b}, {"c", ROLE_PREDICTOR, false, c}});
  project->ComputeSurrogates(nullptr);
  VarClass* va = Variable(project.get(), "a");
  ASSERT_NE(va->Surrogates, nullptr);
  ASSERT_NE(va->Surrogates->Next, nullptr);
  const SurrogateEntry* first = va->Surrogates;
  const SurrogateEntry* second = first->Next;
  auto poly = [](const SurrogateEntry* e, double x) { return e->Coefficients[0] + e->Coefficients[1] * x; };
  double bValue = project->GetDataValue(6, Variable(project.get(), "b")->Column);
  double cValue = project->GetDataValue(5, Variable(project.get(), "c")->Column);
  const SurrogateEntry* bEntry = strcmp(first->SurrogateName, "b") == 0 ? first : second;
  const SurrogateEntry* cEntry = bEntry == first ? second : first;
  // Row 6 has both b and c: the first entry decides.
  double firstValue = project->GetDataValue(6, first->Column);
  EXPECT_DOUBLE_EQ(project->GetSurrogateValue(6, va, true), poly(first, firstValue));
  // Row 5 lacks b: c serves, whatever its rank.
  if (bEntry == first)
  {
    EXPECT_DOUBLE_EQ(project->GetSurrogateValue(5, va, true), poly(cEntry, cValue));
  }
  (void)bValue;
  // Row 7 lacks every surrogate: the default value, or the missing code.
  EXPECT_EQ(project->GetSurrogateValue(7, va, true), va->DefaultValue);
  EXPECT_EQ(project->GetSurrogateValue(7, va, false), project->MissingValueCode);
  // The value array form gives the same, and the default when nothing is present.
  double values[3] = {project->MissingValueCode, project->GetDataValue(6, 1),
                      project->GetDataValue(6, 2)};
  EXPECT_DOUBLE_EQ(ComputeSurrogateValueFromRow(va, values), project->GetSurrogateValue(6, va, true));
  values[1] = values[2] = project->MissingValueCode;
  EXPECT_EQ(ComputeSurrogateValueFromRow(va, values), va->DefaultValue);
}

TEST(SurrogateVariables, Report)
{
  std::vector<double> a, b, c, k;
  for (int r = 0; r < 20; r++)
  {
    a.push_back(r);
    b.push_back(2.0 * r + 1.0);
    c.push_back(r % 3);
    k.push_back(r < 10 ? 0 : 1);
  }
  std::unique_ptr<ProjectClass> project = MakeDataProject(
      {{"alpha", ROLE_PREDICTOR, false, a}, {"b", ROLE_PREDICTOR, false, b},
       {"c", ROLE_PREDICTOR, true, c}, {"half", ROLE_PREDICTOR, true, k}});
  project->ComputeSurrogates(nullptr);
  project->WriteSurrogateReport();
  std::string report = ReportOf(project.get());
  // alpha = r and b = 2r + 1 fit each other exactly; half (r >= 10) gives
  // alpha = 4.5 + 10 half with R^2 = 1 - 8.25 / 33.25; half itself is
  // classified without error by either line; c has three categories.
  const char* expected =
      "\n  ============  Surrogate Variables  ============\n\n"
      "Predictor   #   Surrogate  Association    Constant    Coeff. 1 \n"
      "---------  ---  ---------  -----------  -----------  -----------\n"
      "    alpha    1          b      100          -0.5000       0.5000\n"
      "             2    half{1}       75           4.5000      10.0000\n"
      "        b    1      alpha      100           1.0000       2.0000\n"
      "             2    half{1}       75          10.0000      20.0000\n"
      "     c{1}    .     (none)        .            .            .    \n"
      "  half{1}    1          b      100          -0.2519       0.0376\n"
      "             2      alpha      100          -0.2143       0.0752\n"
      "\n";
  EXPECT_EQ(report, expected);
}

// The predictor medians of many rows (more than one part of the pass that
// reads them, on one thread and on eight) are bit for bit the sorted
// weighted medians and quartile spreads of each column's present values:
// ties, even counts, missing values, zeros of both signs.
TEST(PredictorMedians, ManyRowsGiveTheSortedMediansOnOneAndEightThreads)
{
  const int rows = 150001;
  std::vector<TestColumn> columns;
  for (int c = 0; c < 10; c++)
  {
    TestColumn column{"x" + std::to_string(c), ROLE_PREDICTOR, false, {}};
    for (int r = 0; r < rows; r++)
    {
      const int v = (r * (7 + 2 * c) + c * c) % (5 + 3 * c);
      double x = c % 3 == 0 ? v - 2.0 : v * 0.5;
      if (c == 4 && x == 0 && r % 2)
        x = -0.0;
      if ((r + c) % (11 + c) == 0)
        x = NA;
      column.Values.push_back(x);
    }
    columns.push_back(column);
  }
  columns.push_back({"y", ROLE_TARGET, false, std::vector<double>(rows, 1.0)});
  auto same = [](double a, double b) { return a == b && std::signbit(a) == std::signbit(b); };
  for (int threads : {1, 8})
  {
    std::unique_ptr<ProjectClass> project = MakeDataProject(columns);
    project->ThreadCount = threads;
    project->ComputePredictorMedians(true, false, false);
    for (int c = 0; c < 10; c++)
    {
      std::vector<double> values, weights;
      for (int r = 0; r < rows; r++)
        if (!std::isnan(columns[c].Values[r]))
        {
          values.push_back(columns[c].Values[r]);
          weights.push_back(project->RowWeight(r));
        }
      double iqr = 0;
      const double median = WeightedMedianAndIqr(values.data(), weights.data(), nullptr, &iqr,
                                                 static_cast<int>(values.size()), nullptr, true);
      VarClass* v = Variable(project.get(), columns[c].Name.c_str());
      EXPECT_PRED2(same, v->DefaultValue, median) << columns[c].Name << " threads " << threads;
      EXPECT_PRED2(same, v->Spread, iqr) << columns[c].Name << " threads " << threads;
    }
  }
}
