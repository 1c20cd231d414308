// Logistic regressions built from data files, checked against R
// (fixtures/logistic/logistic_reference.R): glm's coefficients, standard
// errors, log-likelihood, deviance, AIC and BIC on MASS's Pima.tr and on
// the breast-cancer data, also with integer case weights (repeated rows);
// Wald odds-ratio limits against confint.default at two levels; likelihood
// ratios against drop1 and a fit without the constant; Firth's procedure
// against brglm2 on the endometrial data (where the plain fit separates)
// and on 20,000 generated rows.
#include "LogisticTestSupport.h"

namespace
{

double ReportNumber(const std::string& report, const std::string& pattern)
{
  std::smatch m;
  EXPECT_TRUE(std::regex_search(report, m, std::regex(pattern))) << pattern;
  return m.size() > 1 ? atof(m[1].str().c_str()) : NAN;
}

// The numbers that follow `name` on the first line of the section that
// starts with `section`.
std::vector<double> SectionRow(const std::string& report, const std::string& section,
                               const std::string& name)
{
  std::vector<double> numbers;
  size_t start = report.find(section);
  if (start == std::string::npos)
    return numbers;
  std::stringstream lines(report.substr(start));
  std::string line;
  while (std::getline(lines, line))
  {
    std::stringstream words(line);
    std::string first, word;
    words >> first;
    if (first != name)
      continue;
    while (words >> word)
      numbers.push_back(atof(word.c_str()));
    break;
  }
  return numbers;
}

struct GlmCase
{
  const char* prefix;     // reference prefix
  const char* file;       // fixture
  const char* target;     // target column
  bool weighted;          // the w column weighs the rows
  std::vector<std::string> names;  // predictor names, in file order
};

void ConfigureTight(ProjectClass& project)
{
  project.LogisticTolerance = 1e-10;
  project.LogisticLikelihoodRatioTests = 1;
}

} // namespace

TEST(LogisticReference, GlmFiguresOnPimaAndBreastCancerWithAndWithoutWeights)
{
  const std::vector<std::string> pima = {"npreg", "glu", "bp", "skin", "bmi", "ped", "age"};
  const std::vector<std::string> cancer = {"radius", "texture", "smoothness", "symmetry",
                                           "fractal"};
  const GlmCase cases[] = {{"pima", "pima.csv", "type", false, pima},
                           {"pimaw", "pima.csv", "type", true, pima},
                           {"cancer", "cancer.csv", "target", false, cancer},
                           {"cancerw", "cancer.csv", "target", true, cancer}};
  for (const GlmCase& c : cases)
  {
    SCOPED_TRACE(c.prefix);
    ScratchFolder folder;
    ProjectClass project;
    std::map<std::string, std::string> marks = {{c.target, "{T,CAT}"},
                                                {"w", c.weighted ? "{W}" : "{UNUSED}"}};
    std::string data = MarkedCopy(folder, LogisticFixture(c.file), marks);
    ASSERT_EQ(RunStatModel(project, MODEL_LOGISTIC, data, ConfigureTight), RESULT_SUCCESS);
    LogisticModel* model = project.Logistic;
    ASSERT_NE(model, nullptr);
    const int p = static_cast<int>(c.names.size()) + 1;
    ASSERT_EQ(model->TermCount, p);
    const std::string pre = c.prefix;
    for (int t = 0; t < p; t++)
    {
      const std::string k = "_" + std::to_string(t + 1);
      ExpectClose(model->Stats[t].Coefficient, LRef(pre + "_coef" + k), 1e-7, "coefficient" + k);
      ExpectClose(model->Stats[t].StdError, LRef(pre + "_se" + k), 1e-6, "standard error" + k);
    }
    ExpectClose(model->LogLikelihood, LRef(pre + "_loglik"), 1e-9, "log-likelihood");

    // Likelihood ratios: drop1 for each predictor, the fit without the
    // constant for the constant.
    for (int t = 0; t < p - 1; t++)
      ExpectClose(model->Stats[t].LikelihoodRatio, LRef(pre + "_lr_" + std::to_string(t + 1)),
                  1e-6, "likelihood ratio of " + c.names[t]);
    ExpectClose(model->Stats[p - 1].LikelihoodRatio, LRef(pre + "_lr_constant"), 1e-6,
                "likelihood ratio of the constant");

    // The printed statistics (six decimals).
    const std::string report = StableLinearReport(project);
    EXPECT_NEAR(ReportNumber(report, "\nLog likelihood of model = ([-0-9.]+)"),
                LRef(pre + "_loglik"), 1e-6);
    EXPECT_NEAR(ReportNumber(report, "Deviance \\(-2 \\* Log likelihood\\) = ([-0-9.]+)"),
                LRef(pre + "_deviance"), 1e-6);
    EXPECT_NEAR(ReportNumber(report, "Information Criterion \\(AIC\\) = ([-0-9.]+)"),
                LRef(pre + "_aic"), 1e-6);
    EXPECT_NEAR(ReportNumber(report, "Information Criterion \\(BIC\\) = ([-0-9.]+)"),
                LRef(pre + "_bic"), 1e-6);
    // Odds-ratio limits at 95% (printed with four decimals; exp() turns
    // the 1e-6 of a standard error into 1e-5 of a limit).
    for (int t = 0; t < p - 1; t++)
    {
      std::vector<double> row = SectionRow(report, "Odds Ratios", c.names[t]);
      ASSERT_EQ(row.size(), 3u) << c.names[t];
      const std::string k = "_" + std::to_string(t + 1);
      const double lower = LRef(pre + "_or95_lower" + k), upper = LRef(pre + "_or95_upper" + k);
      EXPECT_NEAR(row[1], lower, 6e-5 + 1e-5 * fabs(lower)) << c.names[t];
      EXPECT_NEAR(row[2], upper, 6e-5 + 1e-5 * fabs(upper)) << c.names[t];
    }
  }
}

// MASS's biopsy with sizesum = usize + ushape beside both: sizesum is not
// identified (no estimate, no standard error, no test), the other terms,
// the log-likelihood, the parameter count behind AIC and BIC and the
// likelihood ratios are glm's (which marks sizesum NA).
TEST(LogisticReference, AliasedTermIsLeftOutAsGlmLeavesIt)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, LogisticFixture("biopsy.csv"), {{"class", "{T,CAT}"}});
  ASSERT_EQ(RunStatModel(project, MODEL_LOGISTIC, data, ConfigureTight), RESULT_SUCCESS);
  LogisticModel* model = project.Logistic;
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->TermCount, 11);
  EXPECT_TRUE(model->Stats[9].Aliased);
  EXPECT_EQ(model->Stats[9].Coefficient, 0.0);
  EXPECT_EQ(model->Stats[9].StdError, 0.0);
  EXPECT_EQ(model->Stats[9].LikelihoodRatio, project.MissingValueCode);
  EXPECT_EQ(model->IdentifiedTermCount(), static_cast<int>(LRef("biopsy_parameters")));
  // The identified terms in R's order: the nine measurements, the constant.
  const int identified[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
  for (int i = 0; i < 10; i++)
  {
    const int t = identified[i];
    const std::string k = "_" + std::to_string(i + 1);
    EXPECT_FALSE(model->Stats[t].Aliased) << t;
    ExpectClose(model->Stats[t].Coefficient, LRef("biopsy_coef" + k), 1e-6, "coefficient" + k);
    ExpectClose(model->Stats[t].StdError, LRef("biopsy_se" + k), 1e-5, "standard error" + k);
    ExpectClose(model->Stats[t].LikelihoodRatio,
                LRef(t == 10 ? std::string("biopsy_lr_constant") : "biopsy_lr" + k), 1e-5,
                "likelihood ratio" + k);
  }
  ExpectClose(model->LogLikelihood, LRef("biopsy_loglik"), 1e-9, "log-likelihood");

  const std::string report = StableLinearReport(project);
  EXPECT_NE(report.find("Number of parameters calculated = 10\n"), std::string::npos);
  EXPECT_NEAR(ReportNumber(report, "Information Criterion \\(AIC\\) = ([-0-9.]+)"),
              LRef("biopsy_aic"), 1e-6);
  EXPECT_NEAR(ReportNumber(report, "Information Criterion \\(BIC\\) = ([-0-9.]+)"),
              LRef("biopsy_bic"), 1e-6);
  // Wald probabilities of glm's summary (four decimals) for the terms
  // above 0.0001.
  const char* names[] = {"thick", "usize", "ushape", "adhsn", "ssize", "nucl", "chrom", "nnuc", "mit"};
  for (int i = 0; i < 9; i++)
  {
    const double p = LRef("biopsy_wald_p_" + std::to_string(i + 1));
    if (p < 0.0001)
      continue;
    std::vector<double> row = SectionRow(report, "Computed Parameter", names[i]);
    ASSERT_EQ(row.size(), 5u) << names[i];
    EXPECT_NEAR(row[2], p, 0.00005 + 1e-12) << names[i];
  }
  // sizesum has a row with the reason in each table, the note names it,
  // and no test counts it.
  size_t rows = 0;
  for (size_t at = report.find("\nsizesum    Not identifiable (aliased)\n"); at != std::string::npos;
       at = report.find("\nsizesum    Not identifiable (aliased)\n", at + 1))
    rows++;
  EXPECT_EQ(rows, 3u) << report;
  EXPECT_NE(report.find("\nNote: sizesum is an exact linear combination of other terms, so the "
                        "data cannot identify it:\n      it has no estimate and is left out of "
                        "the parameter count and the tests.\n"),
            std::string::npos);
}

TEST(LogisticReference, OddsRatioLimitsFollowTheConfidenceLevel)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data =
      MarkedCopy(folder, LogisticFixture("pima.csv"), {{"type", "{T,CAT}"}, {"w", "{UNUSED}"}});
  ASSERT_EQ(RunStatModel(project, MODEL_LOGISTIC, data,
                         [](ProjectClass& p) {
                           p.LogisticTolerance = 1e-10;
                           p.LogisticConfidenceLevel = 0.9;
                         }),
            RESULT_SUCCESS);
  const std::string report = StableLinearReport(project);
  EXPECT_NE(report.find("Wald confidence intervals are computed for 90% probability."),
            std::string::npos);
  const char* names[] = {"npreg", "glu", "bp", "skin", "bmi", "ped", "age"};
  for (int t = 0; t < 7; t++)
  {
    std::vector<double> row = SectionRow(report, "Odds Ratios", names[t]);
    ASSERT_EQ(row.size(), 3u) << names[t];
    const std::string k = "_" + std::to_string(t + 1);
    EXPECT_NEAR(row[1], LRef("pima_or90_lower" + k), 6e-5) << names[t];
    EXPECT_NEAR(row[2], LRef("pima_or90_upper" + k), 6e-5) << names[t];
  }
}

TEST(LogisticReference, FirthMatchesBrglm2WhereThePlainFitSeparates)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, LogisticFixture("endometrial.csv"), {{"HG", "{T,CAT}"}});
  {
    // The plain fit finds the separation; the pseudo-inverse lets the
    // separated direction's variance go to zero, so the fit ends.
    ProjectClass plain;
    EXPECT_EQ(RunStatModel(plain, MODEL_LOGISTIC, data), RESULT_SUCCESS);
    const std::string report = StableLinearReport(plain);
    EXPECT_NE(report.find("------  Report On Separation of Variables  ------\n\n"
                          "Warning: Complete separation of target values occurs on NV\n"),
              std::string::npos);
  }
  {
    // Out of iterations: the failure lines with the Firth hint, no model.
    ProjectClass plain;
    EXPECT_EQ(RunStatModel(plain, MODEL_LOGISTIC, data,
                           [](ProjectClass& p) { p.LogisticMaxIterations = 3; }),
              RESULT_BUILD_FAILED);
    EXPECT_EQ(plain.Logistic, nullptr);
    const std::string report = StableLinearReport(plain);
    EXPECT_NE(report.find("\n--> Error: The Logistic Regession did not converge to a solution.\n"
                          "Try removing predictors that have complete separation of values.\n"
                          "    Try rerunning the analysis with Firth's Procedure turned on,\n"
                          "    Try increasing the maximum allowed number of iterations.\n"),
              std::string::npos);
  }
  ProjectClass project;
  ASSERT_EQ(RunStatModel(project, MODEL_LOGISTIC, data,
                         [](ProjectClass& p) {
                           p.LogisticFirth = 1;
                           p.LogisticTolerance = 1e-10;
                         }),
            RESULT_SUCCESS);
  ASSERT_NE(project.Logistic, nullptr);
  for (int t = 0; t < 4; t++)
  {
    const std::string k = "_" + std::to_string(t + 1);
    ExpectClose(project.Logistic->Stats[t].Coefficient, LRef("endo_coef" + k), 1e-6, "coefficient" + k);
    ExpectClose(project.Logistic->Stats[t].StdError, LRef("endo_se" + k), 1e-5, "standard error" + k);
  }
  const std::string report = StableLinearReport(project);
  EXPECT_NE(report.find("Firth's Procedure was used to reduce bias and encourage convergence.\n"
                        "\nPenalized log likelihood of model = "),
            std::string::npos);
}

TEST(LogisticReference, FirthOnTwentyThousandRowsTakesTheModifiedStep)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, LogisticFixture("firth20k.csv"), {{"y", "{T,CAT}"}});
  ASSERT_EQ(RunStatModel(project, MODEL_LOGISTIC, data,
                         [](ProjectClass& p) {
                           p.LogisticFirth = 1;
                           p.LogisticTolerance = 1e-10;
                         }),
            RESULT_SUCCESS);
  ASSERT_NE(project.Logistic, nullptr);
  for (int t = 0; t < 3; t++)
  {
    const std::string k = "_" + std::to_string(t + 1);
    ExpectClose(project.Logistic->Stats[t].Coefficient, LRef("big_coef" + k), 1e-6, "coefficient" + k);
    ExpectClose(project.Logistic->Stats[t].StdError, LRef("big_se" + k), 1e-5, "standard error" + k);
  }
}

// The profile-likelihood bounds asked for by the stored setting: each bound
// within the search's halving width of the root R finds on the profile
// deviance (fixtures/logistic/profile_reference.R), in the model and in the
// report's table; a bound not found prints as a dot.
TEST(LogisticReference, ProfileBoundsMatchTheProfileDevianceRoots)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data =
      MarkedCopy(folder, LogisticFixture("pima.csv"), {{"type", "{T,CAT}"}, {"w", "{UNUSED}"}});
  // The default tolerance: the refits near a bound reach it, where a far
  // tighter one can be beyond the rounding of the equations.
  ASSERT_EQ(RunStatModel(project, MODEL_LOGISTIC, data,
                         [](ProjectClass& p) { p.LogisticProfileIntervals = 1; }),
            RESULT_SUCCESS);
  std::ifstream in(LogisticFixture("profile_reference.txt"));
  std::map<std::string, std::vector<double>> reference;
  std::string name;
  double b, lower, upper, confintLower, confintUpper;
  while (in >> name >> b >> lower >> upper >> confintLower >> confintUpper)
    reference[name.substr(8)] = {b, lower, upper};
  ASSERT_EQ(reference.size(), 8u);
  const LogisticModel* model = project.Logistic;
  ASSERT_TRUE(model);
  const std::string report = StableLinearReport(project);
  ASSERT_NE(report.find("\n  --------  95% Profile Likelihood Confidence Intervals  --------\n\n"
                        "Variable   Parameter  Lower C.I.  Upper C.I.\n"
                        "--------  ----------  ----------  ----------\n"),
            std::string::npos)
      << report;
  for (int t = 0; t < model->TermCount; t++)
  {
    const std::string term =
        model->Terms[t].Variable ? model->Terms[t].Variable->Name : std::string("Constant");
    const std::vector<double>& r = reference[term];
    ASSERT_EQ(r.size(), 3u) << term;
    EXPECT_NEAR(model->Stats[t].ProfileLower, r[1], 6e-5) << term;
    EXPECT_NEAR(model->Stats[t].ProfileUpper, r[2], 6e-5) << term;
    std::vector<double> row = SectionRow(report, "Profile Likelihood", term);
    ASSERT_EQ(row.size(), 3u) << term;
    EXPECT_NEAR(row[0], r[0], 6e-5) << term;
    EXPECT_NEAR(row[1], r[1], 1.1e-4) << term;
    EXPECT_NEAR(row[2], r[2], 1.1e-4) << term;
  }
  project.Logistic->Stats[1].ProfileUpper = project.MissingValueCode;
  WriteProfileBoundsTable(&project, project.Logistic);
  const std::string again = StableLinearReport(project);
  char line[100];
  snprintf(line, sizeof(line), "\nglu           0.0321 %11.4lf       .    \n",
           model->Stats[1].ProfileLower);
  EXPECT_NE(again.find(line), std::string::npos) << again;
}

// Firth's procedure on biopsy, whose sizesum is usize + ushape: the
// penalty is half the log-determinant of the information of the identified
// terms, so the fit is brglm2's on the data without sizesum
// (fixtures/logistic/biopsy_aliased_reference.R): its coefficients, standard
// errors and penalised log-likelihood, which the penalty's 19.39 takes from
// -51.96 to -32.57, well inside its limit of half the log-likelihood.
TEST(LogisticReference, FirthWithAnAliasedTermPenalisesTheIdentifiedTermsOnly)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, LogisticFixture("biopsy.csv"), {{"class", "{T,CAT}"}});
  ASSERT_EQ(RunStatModel(project, MODEL_LOGISTIC, data,
                         [](ProjectClass& p) {
                           p.LogisticFirth = 1;
                           p.LogisticTolerance = 1e-10;
                           // Firth's steps close in slowly here: 193 of them
                           // reach the tolerance.
                           p.LogisticMaxIterations = 500;
                         }),
            RESULT_SUCCESS)
      << StableLinearReport(project);
  const LogisticModel* model = project.Logistic;
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->TermCount, 11);
  EXPECT_TRUE(model->Stats[9].Aliased);
  EXPECT_EQ(model->Stats[9].Coefficient, 0.0);
  const int identified[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
  for (int i = 0; i < 10; i++)
  {
    const int t = identified[i];
    const std::string k = "_" + std::to_string(i + 1);
    EXPECT_FALSE(model->Stats[t].Aliased) << t;
    ExpectClose(model->Stats[t].Coefficient, LRef("biopsy_firth_coef" + k), 1e-6, "coefficient" + k);
    ExpectClose(model->Stats[t].StdError, LRef("biopsy_firth_se" + k), 1e-5, "standard error" + k);
  }
  ExpectClose(model->LogLikelihood, LRef("biopsy_firth_penalised_loglik"), 1e-8,
              "penalised log-likelihood");
  char line[80];
  snprintf(line, sizeof(line), "\nPenalized log likelihood of model = %lf\n",
           LRef("biopsy_firth_penalised_loglik"));
  EXPECT_NE(StableLinearReport(project).find(line), std::string::npos) << line;
}

// Profile-likelihood bounds on biopsy: the aliased sizesum has none (its
// entries stay missing and print as dots), and every other term's are
// the roots R finds on the profile deviance of the fit without sizesum
// (fixtures/logistic/biopsy_aliased_reference.R), within the search's
// halving width as for pima; MASS's confint() of that fit agrees with
// those roots to 3.2e-4 (its profile is splined), so it is held to that.
TEST(LogisticReference, ProfileBoundsWithAnAliasedTermAreThoseOfTheFitWithoutIt)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, LogisticFixture("biopsy.csv"), {{"class", "{T,CAT}"}});
  ASSERT_EQ(RunStatModel(project, MODEL_LOGISTIC, data,
                         [](ProjectClass& p) { p.LogisticProfileIntervals = 1; }),
            RESULT_SUCCESS);
  const LogisticModel* model = project.Logistic;
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->TermCount, 11);
  ASSERT_TRUE(model->Stats[9].Aliased);
  EXPECT_EQ(model->Stats[9].ProfileLower, project.MissingValueCode);
  EXPECT_EQ(model->Stats[9].ProfileUpper, project.MissingValueCode);
  const int identified[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
  for (int i = 0; i < 10; i++)
  {
    const int t = identified[i];
    const std::string k = "_" + std::to_string(i + 1);
    SCOPED_TRACE("term " + std::to_string(t));
    EXPECT_NEAR(model->Stats[t].ProfileLower, LRef("biopsy_profile_lower" + k), 6e-5);
    EXPECT_NEAR(model->Stats[t].ProfileUpper, LRef("biopsy_profile_upper" + k), 6e-5);
    EXPECT_NEAR(model->Stats[t].ProfileLower, LRef("biopsy_confint_lower" + k), 4e-4);
    EXPECT_NEAR(model->Stats[t].ProfileUpper, LRef("biopsy_confint_upper" + k), 4e-4);
  }
  const std::string report = StableLinearReport(project);
  const size_t table = report.find("95% Profile Likelihood Confidence Intervals");
  ASSERT_NE(table, std::string::npos) << report;
  EXPECT_NE(report.find("\nsizesum       0.0000       .           .    \n", table), std::string::npos) << report;
}
