// Whole reports of the correlation, PCA and factor analysis run, one per
// kind of analysis, compared with reviewed golden files. Every figure of
// the golden files is checked against R (and the system's Promax steps in
// numpy) by fixtures/pca/golden/check_golden.R; they are written again
// with KAVEX_UPDATE_GOLDEN=1 and must then be checked again.
#include "PcaTestSupport.h"

namespace
{
// Holds one report run. Name serves both as the trace label and as the base name of the golden
// file, so renaming a case means renaming its file. Attributes maps a column to the marker that
// MarkedPcaCopy gives it in the scratch copy. Configure is a plain function pointer, so the
// lambdas in the table cannot capture anything.
struct GoldenCase
{
  const char* Name;
  const char* Data;
  std::map<std::string, std::string> Attributes;
  void (*Configure)(ProjectClass&);
};

// Component cases call this first and then set their own fields, so a later assignment in the case
// wins.
void Pca(ProjectClass& p)
{
  p.PcaExtractionMethod = 1;
  p.PcaPrintUnrotated = 1;
  p.PcaPrintEigenvectors = 1;
}
} // namespace

TEST(CorrelationGolden, ReportsEqualTheReviewedFiles)
{
  const GoldenCase cases[] = {
      {"correlation-only", "swiss.csv", {{"w", "{UNUSED}"}},
       [](ProjectClass& p) { p.PcaPerformAnalysis = 0; }},
      {"spearman", "judges.csv", {},
       [](ProjectClass& p) {
         p.PcaPerformAnalysis = 0;
         p.CorrContinuousMethod = 2;
       }},
      {"one-variable", "swiss.csv", {{"w", "{UNUSED}"}},
       [](ProjectClass& p) {
         p.CorrOneVariableMode = 1;
         snprintf(p.CorrOneVariableName, sizeof(p.CorrOneVariableName), "Fertility");
       }},
      {"components-varimax", "swiss.csv", {{"w", "{UNUSED}"}},
       [](ProjectClass& p) {
         Pca(p);
         p.PcaRotation = 1;
         // With the variance and eigenvalue limits off, the cap of three is the only one of the
         // three retention limits still at work.
         p.PcaLimitExplainedVariance = 0;
         p.PcaLimitMinEigenvalue = 0;
         p.PcaLimitMaxFactors = 1;
         p.PcaMaxFactors = 3;
       }},
      {"components-promax", "swiss.csv", {{"w", "{UNUSED}"}},
       [](ProjectClass& p) {
         Pca(p);
         p.PcaRotation = 2;
         p.PcaLimitExplainedVariance = 0;
         p.PcaLimitMinEigenvalue = 0;
         p.PcaLimitMaxFactors = 1;
         p.PcaMaxFactors = 3;
       }},
      {"covariance", "swiss.csv", {{"w", "{UNUSED}"}},
       [](ProjectClass& p) {
         Pca(p);
         p.CorrUseCovariance = 1;
         p.PcaRotation = 0;
       }},
      {"principal-factors", "harman74.csv", {},
       [](ProjectClass& p) {
         // The rows of harman74.csv are read as a correlation matrix, not as cases.
         p.CorrInputIsMatrix = 1;
         p.PcaExtractionMethod = 2;
         p.PcaInitialCommunalities = 1;
         p.PcaMaxIterations = 1000;
         p.PcaRotation = 0;
         p.PcaLimitExplainedVariance = 0;
         p.PcaLimitMinEigenvalue = 0;
         p.PcaLimitMaxFactors = 1;
         p.PcaMaxFactors = 4;
         p.CorrPrintMatrix = 0;
       }},
      {"maximum-likelihood", "harman74.csv", {},
       [](ProjectClass& p) {
         p.CorrInputIsMatrix = 1;
         p.PcaExtractionMethod = 3;
         p.PcaRotation = 0;
         p.PcaLimitExplainedVariance = 0;
         p.PcaLimitMinEigenvalue = 0;
         p.PcaLimitMaxFactors = 1;
         p.PcaMaxFactors = 4;
         p.CorrPrintMatrix = 0;
       }},
  };
  for (const GoldenCase& c : cases)
  {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunPca(project, MarkedPcaCopy(folder, c.Data, c.Attributes), 1, c.Configure),
              RESULT_SUCCESS);
    std::string report = StableLinearReport(project);
    std::string golden = PcaFixture(std::string("golden/") + c.Name + ".txt");
    // With the variable set, the file is rewritten before it is read back, so the comparison below
    // proves nothing in such a run. The temporary stream closes at the end of its statement, which
    // puts the whole text on disk before the input stream opens the same path. Binary mode on both
    // sides keeps the line ends as they are.
    if (getenv("KAVEX_UPDATE_GOLDEN"))
      std::ofstream(golden, std::ios::binary) << report;
    std::ifstream in(golden, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    // A golden file that cannot be opened leaves the expected text empty, so the case fails unless
    // the report is empty too. EXPECT rather than ASSERT lets the later cases still run.
    EXPECT_EQ(report, expected.str());
  }
}
