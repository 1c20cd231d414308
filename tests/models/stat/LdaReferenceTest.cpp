// Discriminant analyses built from data files, checked against MASS::lda
// (fixtures/logistic/logistic_reference.R): the scaling columns up to
// sign, each function's share of the between-group spread, and the
// posterior probabilities with the group proportions as priors, on iris
// (three groups), wine (three groups, thirteen measurements) and two iris
// species (one function). Then the texts of a constant-in-group term and of
// collinear terms.
#include "LogisticTestSupport.h"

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
