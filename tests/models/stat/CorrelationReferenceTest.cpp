// Correlation and covariance matrices, eigen analysis, principal components,
// factor extraction and rotation against R and numpy (fixtures/pca).
#include "PcaTestSupport.h"

namespace
{

void Spearman(ProjectClass& p)
{
  p.CorrContinuousMethod = 2;
  p.PcaPerformAnalysis = 0;
}

// Leaves CorrContinuousMethod alone, so the cases that use it rely on Pearson being the default of
// a new project.
void PearsonOnly(ProjectClass& p)
{
  p.PcaPerformAnalysis = 0;
}

// Compares both triangles and the diagonal, counting from 1. The size comes from the model and is
// also passed on as the size of the reference matrix, so a caller should assert InputCount first;
// otherwise a wrong count would also change how the reference is addressed.
void ExpectMatrix(PcaModel* model, const std::string& name, double tolerance)
{
  const int n = model->InputCount;
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= n; j++)
      EXPECT_NEAR(model->Correlation(i, j), PcaRefMatrix(name, n, i, j), tolerance)
          << name << " (" << i << ", " << j << ")";
}

} // namespace

TEST(CorrelationReference, PearsonAndSpearmanMatricesEqualR)
{
  // Columns is the number of inputs the run must end up with. It is 6 for swiss.csv in both cases,
  // because the column w counts as an input neither as a weight nor when unused.
  struct Case
  {
    const char* File;
    std::map<std::string, std::string> Attributes;
    void (*Configure)(ProjectClass&);
    const char* Reference;
    int Columns;
  } cases[] = {
      {"swiss.csv", {{"w", "{W}"}}, PearsonOnly, "swiss_wcor", 6},
      {"swiss.csv", {{"w", "{UNUSED}"}}, Spearman, "swiss_spearman", 6},
      {"judges.csv", {}, PearsonOnly, "judges_pearson", 12},
      {"judges.csv", {}, Spearman, "judges_spearman", 12},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Reference);
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunPca(project, MarkedPcaCopy(folder, c.File, c.Attributes), 1, c.Configure),
              RESULT_SUCCESS);
    ASSERT_NE(project.Pca, nullptr);
    ASSERT_EQ(project.Pca->InputCount, c.Columns);
    ExpectMatrix(project.Pca, c.Reference, 1e-12);
  }
}

// One run without decomposition builds the columns, and the coefficients are then computed pair by
// pair straight from them. This way one data set covers the kinds of pair: continuous with two
// categories, two categories with two, whole categorical variables, and continuous with
// categorical.
TEST(CorrelationReference, CategoricalCoefficientsEqualTheirDefinitions)
{
  // am and vs have the categories 0 and 1 (focus 1); cyl, gear and carb
  // are used whole.
  std::map<std::string, std::string> attributes = {
      {"cyl", "{P,CAT}"}, {"gear", "{P,CAT}"}, {"carb", "{P,CAT}"}, {"am", "{P,CAT}"}, {"vs", "{P,CAT}"}};
  // A name such as am{1} is the column for category 1 of am, while a bare name such as cyl is the
  // whole variable. Reference is the key of the expected value.
  struct Pair
  {
    const char* A;
    const char* B;
    const char* Reference;
  };
  // The two method codes apply to each pair in the case, so a pair that needs another combination
  // belongs in another case.
  struct Case
  {
    int Continuous;
    int Categorical;
    std::vector<Pair> Pairs;
  } cases[] = {
      {1, 1,
       {{"mpg", "am{1}", "pointbiserial_mpg_am"},
        {"am{1}", "vs{1}", "phi_am_vs"},
        {"cyl", "gear", "cramer_cyl_gear"},
        {"am{1}", "carb", "cramer_am_carb"},
        {"cyl", "mpg", "eta_cyl_mpg"},
        {"hp", "carb", "eta_carb_hp"}}},
      {2, 2,
       {{"mpg", "am{1}", "pointbiserial_spearman_mpg_am"},
        {"gear", "cyl", "theil_cyl_gear"},
        {"carb", "am{1}", "theil_am_carb"}}},
  };
  for (const Case& c : cases)
  {
    ScratchFolder folder;
    ProjectClass project;
    std::string data = MarkedPcaCopy(folder, "cars.csv", attributes);
    ASSERT_EQ(RunPca(project, data, 1, [](ProjectClass& p) {
                p.PcaPerformAnalysis = 0;
                p.CorrDecomposeCategorical = 0;
              }),
              RESULT_SUCCESS);
    // The methods are read by the coefficients: rerun them on the model's
    // columns with this case's methods.
    project.CorrContinuousMethod = c.Continuous;
    project.CorrCategoricalMethod = c.Categorical;
    PcaModel* model = project.Pca;
    ASSERT_NE(model, nullptr);
    // The columns are prepared again after the method codes are set and before the first pair is
    // computed. A finished run can leave them without values, as the covariance pair test below
    // asserts of its own run.
    ASSERT_TRUE(PrepareCorrelationColumns(&project, model->Inputs, model->InputCount));
    for (const Pair& pair : c.Pairs)
    {
      // PcaColumnIndex counts from 0 and gives a negative number for an unknown name.
      // CorrelatePair takes these zero-based indices as they are, whereas CovariancePair further
      // down counts from 1.
      int i = PcaColumnIndex(model, pair.A), j = PcaColumnIndex(model, pair.B);
      ASSERT_GE(i, 0) << pair.A;
      ASSERT_GE(j, 0) << pair.B;
      EXPECT_NEAR(CorrelatePair(&project, model->Inputs, i, j), PcaRef(pair.Reference), 1e-12)
          << pair.Reference;
      // Theil's coefficient by definition depends on which variable is being predicted. The
      // swapped call must still give the same reference value, so the order of the arguments may
      // not decide the direction.
      EXPECT_NEAR(CorrelatePair(&project, model->Inputs, j, i), PcaRef(pair.Reference), 1e-12)
          << pair.Reference << " reversed";
    }
  }
}

TEST(CorrelationReference, PrincipalComponentsEqualPrcomp)
{
  ScratchFolder folder;
  ProjectClass project;
  ASSERT_EQ(RunPca(project, MarkedPcaCopy(folder, "swiss.csv", {{"w", "{UNUSED}"}}), 1,
                   KeepEveryComponent),
            RESULT_SUCCESS);
  PcaModel* model = project.Pca;
  // Six inputs give six components, so the comparison below covers the whole decomposition.
  ASSERT_EQ(model->FactorCount, 6);
  for (int k = 1; k <= 6; k++)
  {
    // An eigenvalue has no sign ambiguity and is compared directly. A loading column may come out
    // negated as a whole and still be the same component, so it is compared up to sign.
    EXPECT_NEAR(model->Eigenvalues(k), PcaRef("swiss_eigen_" + std::to_string(k)), 1e-10);
    ExpectColumnUpToSign(model->Loadings, k, "swiss_pcload", 6, k, 1e-8);
  }
  EXPECT_EQ(project.SelectedModelSize, 6);
}

TEST(CorrelationReference, FactorsOfTheHarmanMatrixEqualPsychAndFactanal)
{
  // Method is the value for PcaExtractionMethod: 2 for principal factors, 3 for maximum
  // likelihood. Both are iterative, so where they stop shows in the digits, and the tolerances are
  // far wider than the 1e-8 used for the principal components.
  struct Case
  {
    int Method;
    const char* Loadings;
    double Tolerance;
  } cases[] = {{2, "harman_pa_load", 1e-4}, {3, "harman_ml_load", 1e-3}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Loadings);
    ScratchFolder folder;
    ProjectClass project;
    // The lambda has no capture list but may still use a static. The assignment stands apart from
    // the declaration because the initialiser of a static runs only once, which would leave 2 in
    // place for the second case.
    static int method;
    method = c.Method;
    ASSERT_EQ(RunPca(project, MarkedPcaCopy(folder, "harman74.csv", {}), 1,
                     [](ProjectClass& p) {
                       p.CorrInputIsMatrix = 1;
                       p.PcaExtractionMethod = method;
                       p.PcaLimitExplainedVariance = 0;
                       p.PcaLimitMinEigenvalue = 0;
                       p.PcaLimitMaxFactors = 1;
                       p.PcaMaxFactors = 4;
                       p.PcaRotation = 0;
                       p.PcaMaxIterations = 1000;
                     }),
              RESULT_SUCCESS);
    PcaModel* model = project.Pca;
    ASSERT_EQ(model->FactorCount, 4);
    for (int k = 1; k <= 4; k++)
      ExpectColumnUpToSign(model->Loadings, k, c.Loadings, 24, k, c.Tolerance);
    for (int i = 1; i <= 24; i++)
    {
      // The two references hold different quantities: communalities for principal factors and
      // uniquenesses for maximum likelihood. A uniqueness is one minus the communality, so a
      // communality of 0.6 is compared with 0.4.
      if (c.Method == 2)
        EXPECT_NEAR(model->FinalCommunalities(i), PcaRef("harman_pa_comm_" + std::to_string(i)),
                    c.Tolerance);
      else
        EXPECT_NEAR(1 - model->FinalCommunalities(i),
                    PcaRef("harman_ml_uniq_" + std::to_string(i)), c.Tolerance);
      // The diagonal is the correlation matrix's again.
      EXPECT_EQ(model->Correlation(i, i), 1.0);
    }
  }
}

TEST(CorrelationReference, VarimaxAndPromaxEqualRAndTheirSteps)
{
  // The values are PcaRotation codes: 1 is varimax and 2 is promax.
  for (int rotation : {1, 2})
  {
    SCOPED_TRACE(rotation);
    ScratchFolder folder;
    ProjectClass project;
    static int chosen;
    chosen = rotation;
    ASSERT_EQ(RunPca(project, MarkedPcaCopy(folder, "swiss.csv", {{"w", "{UNUSED}"}}), 1,
                     [](ProjectClass& p) {
                       // This comes first, so that the cap of three factors set after it takes
                       // effect.
                       KeepEveryComponent(p);
                       p.PcaLimitMaxFactors = 1;
                       p.PcaMaxFactors = 3;
                       p.PcaRotation = chosen;
                     }),
              RESULT_SUCCESS);
    PcaModel* model = project.Pca;
    ASSERT_EQ(model->FactorCount, 3);
    const char* name = rotation == 1 ? "swiss_varimax3" : "swiss_promax3";
    for (int k = 1; k <= 3; k++)
      ExpectColumnUpToSign(model->Loadings, k, name, 6, k, 1e-4);
    // The axis correlations keep the signs of the axes before orientation.
    if (rotation == 2)
    {
      // Negating one axis negates its correlations with the others, so 0.3 between axes 1 and 2
      // becomes -0.3 while the solution stays the same. Hence the comparison of absolute values.
      for (int i = 1; i <= 3; i++)
        for (int j = 1; j <= 3; j++)
          EXPECT_NEAR(fabs(model->AxisCorrelations(i, j)),
                      fabs(PcaRefMatrix("swiss_promax3_phi", 3, i, j)), 1e-4);
    }
  }
}

TEST(CorrelationReference, CovarianceBasisEqualsCovAndItsReportWidens)
{
  ScratchFolder folder;
  ProjectClass project;
  ASSERT_EQ(RunPca(project, MarkedPcaCopy(folder, "swiss.csv", {{"w", "{UNUSED}"}}), 1,
                   [](ProjectClass& p) {
                     p.CorrUseCovariance = 1;
                     p.PcaExtractionMethod = 1;
                   }),
            RESULT_SUCCESS);
  PcaModel* model = project.Pca;
  // Covariances differ widely in size, so the tolerance is relative: for -190.5606 it is about
  // 1.9e-8. The added 1e-12 keeps it above zero for an element close to zero.
  for (int i = 1; i <= 6; i++)
    for (int j = 1; j <= 6; j++)
      EXPECT_NEAR(model->Correlation(i, j), PcaRefMatrix("swiss_cov", 6, i, j),
                  1e-10 * fabs(PcaRefMatrix("swiss_cov", 6, i, j)) + 1e-12);
  std::string report = StableLinearReport(project);
  // The widest elements (nine characters, such as -190.5606) set the width.
  EXPECT_NE(report.find("==============  Covariance Matrix  =============="), std::string::npos);
  EXPECT_NE(report.find("   Catholic    241.5632     379.9044    -190.5606"), std::string::npos) << report;
}

TEST(CorrelationReference, OneVariableModeListsAndWritesItsCorrelations)
{
  ScratchFolder folder;
  ProjectClass project;
  // Static so that the lambda below can read it without a capture. It has to be set before RunPca
  // calls the lambda.
  static std::string path;
  path = folder.Path("one.csv");
  ASSERT_EQ(RunPca(project, MarkedPcaCopy(folder, "judges.csv", {}), 1,
                   [](ProjectClass& p) {
                     p.CorrOneVariableMode = 1;
                     // The request is in lower case, yet the report must name CONT, so the lookup
                     // ignores case and the column's own spelling is printed.
                     snprintf(p.CorrOneVariableName, sizeof(p.CorrOneVariableName), "cont");
                     p.CorrSortByValue = 1;
                     // The limit of three holds for the report's list alone. The file must still
                     // carry the other eleven variables, which the row count below checks.
                     p.CorrLimitTop = 1;
                     p.CorrTopCount = 3;
                     p.CorrWriteMatrixFile = 1;
                     snprintf(p.CorrMatrixFileName, sizeof(p.CorrMatrixFileName), "%s",
                              path.c_str());
                   }),
            RESULT_SUCCESS);
  // Every other judge rating, strongest first, as R's first column has it.
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line, "Variable, Correlation");
  // The order is that of the reference matrix. CONT is its row 1, so names[j] is found at column j
  // + 1.
  const char* names[] = {"CONT", "INTG", "DMNR", "DILG", "CFMG", "DECI",
                         "PREP", "FAMI", "ORAL", "WRIT", "PHYS", "RTEN"};
  // Starts above any possible absolute correlation, so that the first row passes the order check.
  double previous = 2;
  int rows = 0;
  while (std::getline(file, line))
  {
    std::string name = line.substr(0, line.find(','));
    double value = atof(line.substr(line.find(',') + 1).c_str());
    int j = 0;
    // Stops at 12 when the name is unknown, and the assertion then fails before names or the
    // reference is read with that index.
    while (j < 12 && name != names[j])
      j++;
    ASSERT_LT(j, 12) << name;
    EXPECT_NEAR(value, PcaRefMatrix("judges_pearson", 12, 1, j + 1), 1e-11) << name;
    // The order goes by absolute value, so a strong negative correlation comes before a weak
    // positive one. Ties are allowed.
    EXPECT_LE(fabs(value), previous);
    previous = fabs(value);
    rows++;
  }
  // Twelve variables less CONT itself. The count also fails if the file is absent, when the loop
  // above would check nothing.
  EXPECT_EQ(rows, 11);
  std::string report = StableLinearReport(project);
  EXPECT_NE(report.find("\n  ---  Correlations for CONT  ---\n\n"), std::string::npos) << report;
  // Only the top three are listed in the report.
  size_t start = report.find("-----------\n");
  ASSERT_NE(start, std::string::npos);
  size_t end = report.find("\n\n", start);
  // The 12 skips the eleven dashes and their line end, so the list begins with its first entry and
  // stops before the blank line.
  std::string list = report.substr(start + 12, end - start - 12);
  // The newline of the last entry falls outside the cut text, so three entries hold two newlines.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;
  // After a run in one-variable mode the model exists but has no input columns, so its matrix must
  // not be read.
  EXPECT_EQ(project.Pca->InputCount, 0);
}

// One covariance element by the matrix's rule, with row weights: the matrix
// of the run and each pair computed afterwards from the data (the columns'
// values are freed by then) equal R's sums (fixtures/pca/covariance_pair.R).
// A column's row value comes from its values while it has them, else from
// the data, and a missing value stays missing.
TEST(CorrelationReference, CovariancePairAndColumnRowValues)
{
  ScratchFolder folder;
  ProjectClass project;
  ASSERT_EQ(RunPca(project, MarkedPcaCopy(folder, "swiss.csv", {{"w", "{W}"}}), 1,
                   [](ProjectClass& p) {
                     p.CorrUseCovariance = 1;
                     p.PcaExtractionMethod = 1;
                   }),
            RESULT_SUCCESS);
  PcaModel* model = project.Pca;
  ASSERT_EQ(model->InputCount, 6);
  std::ifstream in(PcaFixture("covariance_pair.txt"));
  std::string name;
  double expected;
  int pairs = 0;
  while (in >> name >> expected)
  {
    // The two numbers in a key are one-based matrix indices. Inputs is zero-based, hence the i - 1
    // below, while CovariancePair takes the one-based pair.
    int i = 0, j = 0;
    ASSERT_EQ(sscanf(name.c_str(), "swiss_wcov_%d_%d", &i, &j), 2) << name;
    const double tolerance = 1e-10 * fabs(expected) + 1e-12;
    EXPECT_NEAR(model->Correlation(i, j), expected, tolerance) << name;
    // Null here proves that the next call has to work from the data rows and not from leftover
    // column values.
    ASSERT_EQ(model->Inputs[i - 1].Values, nullptr);
    EXPECT_NEAR(CovariancePair(&project, model->Inputs, i, j), expected, tolerance) << name;
    EXPECT_DOUBLE_EQ(CovariancePair(&project, model->Inputs, j, i),
                     CovariancePair(&project, model->Inputs, i, j));
    pairs++;
  }
  // Six variables give 6 * 7 / 2 = 21 pairs with the diagonal. An unreadable fixture would leave
  // the count at 0 and fail here.
  EXPECT_EQ(pairs, 21);

  // Works on a copy, so pointing Values at a local array further down leaves the model's own
  // column untouched.
  CorrelationColumn column = model->Inputs[0];
  // Values is still null, so the number is fetched from the data. Rows count from 0, which makes
  // this the second row.
  EXPECT_EQ(CorrelationColumnRowValue(&project, 1, column), 83.1);
  double values[2] = {7, project.MissingValueCode};
  column.Values = values;
  EXPECT_EQ(CorrelationColumnRowValue(&project, 0, column), 7.0);
  EXPECT_EQ(CorrelationColumnRowValue(&project, 1, column), project.MissingValueCode);
  // A column whose mean is missing has no usable values, and its covariance must come out as 0
  // rather than as a figure computed from the missing code.
  column.Mean = project.MissingValueCode;
  CorrelationColumn pair[2] = {column, model->Inputs[1]};
  EXPECT_EQ(CovariancePair(&project, pair, 1, 2), 0.0);
}

// A block of the Promax axis correlations (R's promax phi, checked above)
// in the section's layout: the whole matrix as one block is the section
// below its title; a block from the second factor holds the second and
// third columns of those lines, the label column kept; row and column
// counts past the factor count stop at it.
TEST(CorrelationReference, FactorMatrixBlockIsThePromaxSectionsLayout)
{
  ScratchFolder folder;
  ProjectClass project;
  ASSERT_EQ(RunPca(project, MarkedPcaCopy(folder, "swiss.csv", {{"w", "{UNUSED}"}}), 1,
                   [](ProjectClass& p) {
                     KeepEveryComponent(p);
                     p.PcaLimitMaxFactors = 1;
                     p.PcaMaxFactors = 3;
                     p.PcaRotation = 2;
                   }),
            RESULT_SUCCESS);
  PcaModel* model = project.Pca;
  ASSERT_EQ(model->FactorCount, 3);
  // WriteFactorMatrixBlock appends to this same report, so the length taken here is where the text
  // of the first block begins.
  const std::string report = StableLinearReport(project);
  const std::string title = "==============  Correlation Between Rotated Factor Axes  ==============\n";
  const size_t at = report.find(title);
  ASSERT_NE(at, std::string::npos);
  const std::string section = report.substr(at + title.size());

  EXPECT_EQ(WriteFactorMatrixBlock(&project, model, 0, 0, 3, 3, 6, 7), 3);
  std::string whole = StableLinearReport(project).substr(report.size());
  ASSERT_EQ(section.substr(0, whole.size()), whole);

  // Lines of the whole block: "", header, dashes, Fac1..Fac3 rows.
  std::vector<std::string> lines;
  std::stringstream split(whole);
  for (std::string line; std::getline(split, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u);
  std::string expected = "\n";
  // The lines taken are the header, the dashes, Fac2 and Fac3; index 3 is the Fac1 row. Each keeps
  // its six label characters and drops the nine of the first factor's column, so the text resumes
  // at position 15. The blank first line is already in expected.
  for (int k : {1, 2, 4, 5})
    expected += lines[k].substr(0, 6) + lines[k].substr(6 + 9) + "\n";
  // Measured anew, because the first block has lengthened the report since its length was last
  // used.
  const size_t before = StableLinearReport(project).size();
  // The start indices count from 0, so 1 is the second factor, and the counts of 10 are cut at the
  // third. The result is again 3, although this block holds only two columns.
  EXPECT_EQ(WriteFactorMatrixBlock(&project, model, 1, 1, 10, 10, 6, 7), 3);
  EXPECT_EQ(StableLinearReport(project).substr(before), expected);
}
