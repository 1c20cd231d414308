// Discriminant analyses built from data files, checked against MASS::lda
// (fixtures/logistic/logistic_reference.R): the scaling columns up to
// sign, each function's share of the between-group spread, and the
// posterior probabilities with the group proportions as priors, on iris
// (three groups), wine (three groups, thirteen measurements) and two iris
// species (one function). Then the texts of a constant-in-group term and of
// collinear terms.
#include "LogisticTestSupport.h"

#include <memory>

namespace
{

struct LdaCase
{
  const char* prefix;   // reference prefix
  std::string file;     // data file
  const char* target;   // target column
  int rows;             // data rows
  int groups;           // target categories
};

} // namespace

TEST(LdaReference, ScalingSharesAndPosteriorsMatchMass)
{
  const LdaCase cases[] = {{"iris", ExampleFile("iris.csv"), "species", 150, 3},
                           {"wine", LogisticFixture("wine.csv"), "cultivar", 178, 3},
                           {"iris2", LogisticFixture("iris2.csv"), "species", 100, 2}};
  for (const LdaCase& c : cases)
  {
    SCOPED_TRACE(c.prefix);
    ScratchFolder folder;
    ProjectClass project;
    std::string data = MarkedCopy(folder, c.file, {{c.target, "{T,CAT}"}});
    ASSERT_EQ(RunStatModel(project, MODEL_LDA, data), RESULT_SUCCESS);
    LdaModel* model = project.Lda;
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->FunctionCount, c.groups - 1);
    const std::string pre = c.prefix;
    double total = 0;
    for (int j = 1; j <= model->FunctionCount; j++)
      total += model->Singular(j) * model->Singular(j);
    for (int j = 1; j <= model->FunctionCount; j++)
    {
      const std::string name = pre + "_scaling" + std::to_string(j);
      // Columns equal up to sign.
      const double sign =
          model->Coefficients(1, j) * LRef(name + (model->TermCount > 1 ? "_1" : "")) < 0 ? -1 : 1;
      for (int t = 1; t <= model->TermCount; t++)
        ExpectClose(sign * model->Coefficients(t, j),
                    LRef(name + (model->TermCount > 1 ? "_" + std::to_string(t) : "")), 1e-8,
                    name + " term " + std::to_string(t));
      const std::string share = pre + "_var" + (model->FunctionCount > 1 ? "_" + std::to_string(j) : "");
      ExpectClose(100 * model->Singular(j) * model->Singular(j) / total, LRef(share), 1e-9, share);
    }
    std::vector<double> p(c.groups);
    for (int r = 0; r < c.rows; r++)
    {
      project.PredictRow(r, nullptr, p.data());
      for (int k = 0; k < c.groups; k++)
      {
        const std::string name = pre + "_post" + std::to_string(k + 1) + "_" + std::to_string(r + 1);
        EXPECT_NEAR(p[k], LRef(name), 1e-9) << name;
      }
    }
    const std::string report = StableLinearReport(project);
    EXPECT_NE(report.find("Standardized Coefficients of Linear Discriminant Functions"),
              std::string::npos);
    EXPECT_EQ(report.find("% Var.") != std::string::npos, c.groups > 2);
  }
}

TEST(LdaReference, ConstantInGroupAndCollinearTermsGiveTheirTexts)
{
  ScratchFolder folder;
  {
    // z is 1 in group a and 2 in group b: constant inside every group.
    std::ofstream(folder.Path("constant.csv"))
        << "g{T,CAT},x{P},z{P}\na,1,1\na,2,1\na,4,1\nb,3,2\nb,5,2\nb,6,2\n";
    ProjectClass project;
    EXPECT_EQ(RunStatModel(project, MODEL_LDA, folder.Path("constant.csv")), RESULT_BUILD_FAILED);
    EXPECT_EQ(project.Lda, nullptr);
    EXPECT_NE(StableLinearReport(project).find("Full model: Variable z is constant for group.\n"),
              std::string::npos);
  }
  {
    // y = 2x: one whitened dimension fewer than terms, still a model.
    std::ofstream(folder.Path("collinear.csv"))
        << "g{T,CAT},x{P},y{P},w{P}\na,1,2,5\na,2,4,3\na,4,8,4\nb,3,6,7\nb,5,10,9\nb,6,12,6\n";
    ProjectClass project;
    EXPECT_EQ(RunStatModel(project, MODEL_LDA, folder.Path("collinear.csv")), RESULT_SUCCESS);
    EXPECT_NE(project.Lda, nullptr);
    EXPECT_NE(StableLinearReport(project).find("\nWarning: Some variables are collinear.\n"
                                               "This means that one or more variables are redundant.\n"),
              std::string::npos);
  }
}

namespace
{

// The lda_weighted.txt figures (fixtures/logistic/lda_weighted.R).
std::map<std::string, double> WeightedLdaReference()
{
  std::map<std::string, double> m;
  std::ifstream in(LogisticFixture("lda_weighted.txt"));
  std::string name;
  double value;
  while (in >> name >> value)
    m[name] = value;
  return m;
}

} // namespace

// The fit from group codes and whole-number weights is MASS::lda on the
// rows replicated by their weights (scaling up to sign, singular values),
// with the project's priors as a vector; collinear and constant designs
// give their messages. The coefficient importance of the plain fit is
// MASS's mean squared scaling per variable over the largest.
TEST(LdaReference, WeightedFitEqualsMassOnReplicatedRowsAndImportanceFollowsTheScaling)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  ASSERT_EQ(RunStatModel(project, MODEL_LDA, data), RESULT_SUCCESS);
  std::map<std::string, double> ref = WeightedLdaReference();
  ASSERT_EQ(ref.size(), 17u);

  ComputeLdaCoefficientImportance(&project, project.Lda);
  for (int t = 0; t < 4; t++)
    EXPECT_NEAR(project.Lda->Terms[t].Variable->Importance,
                ref["importance_" + std::to_string(t + 1)], 1e-7)
        << t;

  ASSERT_GE(project.PriorArrayLength, 3);
  for (int k = 0; k < 3; k++)
    project.Priors[k] = ref["weighted_prior_" + std::to_string(k + 1)];
  NEWMAT::RowVector priors;
  ASSERT_EQ(GetPriorVector(&project, priors), 3);
  EXPECT_EQ(priors(2), 1.0 / 3);

  const int n = project.RowCount;
  NEWMAT::Matrix x(n, 5);
  std::vector<int> groups(n);
  std::vector<double> weights(n);
  for (int r = 0; r < n; r++)
  {
    for (int c = 0; c < 4; c++)
      x(r + 1, c + 1) = project.GetDataValue(r, c);
    x(r + 1, 5) = x(r + 1, 1) + x(r + 1, 2);
    groups[r] = static_cast<int>(project.GetTargetValue(r));
    weights[r] = 1 + r % 3;
  }
  std::unique_ptr<LdaModel> model(FitLdaModelWeighted(
      &project, "Test", nullptr, 4, x.Columns(1, 4), groups.data(), weights.data(), true));
  ASSERT_TRUE(model);
  ASSERT_EQ(model->FunctionCount, 2);
  for (int j = 1; j <= 2; j++)
  {
    const std::string name = "weighted_scaling" + std::to_string(j) + "_";
    const double sign = model->Coefficients(1, j) * ref[name + "1"] < 0 ? -1 : 1;
    for (int t = 1; t <= 4; t++)
      EXPECT_NEAR(sign * model->Coefficients(t, j), ref[name + std::to_string(t)],
                  1e-8 * fabs(ref[name + std::to_string(t)]))
          << name << t;
    EXPECT_NEAR(model->Singular(j), ref["weighted_svd_" + std::to_string(j)],
                1e-8 * ref["weighted_svd_" + std::to_string(j)]);
  }

  const size_t before = StableLinearReport(project).size();
  std::unique_ptr<LdaModel> collinear(FitLdaModelWeighted(&project, "Test", nullptr, 5, x,
                                                          groups.data(), weights.data(), true));
  EXPECT_TRUE(collinear);
  EXPECT_EQ(StableLinearReport(project).substr(before),
            "\nWarning: Some variables are collinear.\n"
            "This means that one or more variables are redundant.\n");
  NEWMAT::Matrix constant(n, 2);
  constant = 3.0;
  const size_t again = StableLinearReport(project).size();
  EXPECT_EQ(FitLdaModelWeighted(&project, "Test", nullptr, 2, constant, groups.data(),
                                weights.data(), true),
            nullptr);
  EXPECT_EQ(StableLinearReport(project).substr(again),
            "Test -- Error: The rank is 0.  The variables are constant.\n");
}

// The coefficient importance of a variable of several terms (a categorical
// predictor's indicators) is the mean of its squared coefficients over its
// terms and the functions, then divided by the largest variable's. A
// hand-made model of two functions: x (1 term), c (3 terms), z (1 term).
// By hand: x (1, 2): (1 + 4) / 2 = 2.5; c (1, 0), (0, 1), (2, 2):
// (1 + 1 + 8) / (3 x 2) = 5/3; z (3, 1): (9 + 1) / 2 = 5, the largest; so
// x 0.5, c 1/3, z 1.
TEST(LdaReference, CoefficientImportanceAveragesAVariablesTerms)
{
  ProjectClass project;
  VarClass* x = new VarClass(&project);
  VarClass* c = new VarClass(&project);
  VarClass* z = new VarClass(&project);
  project.Variables = x;
  x->Next = c;
  c->Next = z;
  LdaModel model;
  model.TermCount = 5;
  model.FunctionCount = 2;
  model.Terms = static_cast<ModelInput*>(calloc(5, sizeof(ModelInput)));
  ASSERT_NE(model.Terms, nullptr);
  VarClass* owners[] = {x, c, c, c, z};
  const double coefficients[5][2] = {{1, 2}, {1, 0}, {0, 1}, {2, 2}, {3, 1}};
  model.Coefficients.ReSize(5, 2);
  for (int t = 0; t < 5; t++)
  {
    model.Terms[t].Variable = owners[t];
    model.Terms[t].CategoryCode = owners[t] == c ? t - 1 : -1;
    for (int j = 0; j < 2; j++)
      model.Coefficients(t + 1, j + 1) = coefficients[t][j];
  }
  ComputeLdaCoefficientImportance(&project, &model);
  EXPECT_DOUBLE_EQ(x->Importance, 0.5);
  EXPECT_DOUBLE_EQ(c->Importance, 1.0 / 3);
  EXPECT_DOUBLE_EQ(z->Importance, 1.0);
}
