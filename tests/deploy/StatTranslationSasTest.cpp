// Logistic regression and discriminant analysis translated to SAS: run
// through the test SAS evaluator on rows inside and outside the data, with
// missing values and unknown categories, the prediction and every category
// probability must be the system's own (logistic with the focus on either
// category, threshold and cost forms, the value form of a proportion;
// LDA with one function and the threshold, two functions by cost). The
// text is pinned by reviewed golden files.
#include "StatTranslationSupport.h"

#include "deploy/translate/trees/TreeSasTranslation.h"

using namespace translate_test;

namespace
{

struct Build
{
  const char* Name;   // output stem
  int Type;           // MODEL_LOGISTIC or MODEL_LDA
  const char* Target; // y, k or w
  int Mode;           // misclassification mode (3: threshold)
  int Focus;          // focus category (-1: the default)
  int Missing;        // missing-value mode
  std::vector<double> Costs;  // cost matrix (mode 2)
};

class StatTranslationSas : public StatTranslationFixture
{
protected:
  std::unique_ptr<ProjectClass> BuildModel(const Build& b)
  {
    return BuildStatModel(b.Name, b.Target, b.Type, [&](ProjectClass& p) {
      SetClassifierOptions(p, b.Missing, b.Mode, b.Focus);
      if (!b.Costs.empty())
      {
        p.UserCostMatrixSize = 2;
        p.UserCostMatrix = static_cast<double*>(malloc(sizeof(double) * 4));
        for (int i = 0; i < 4; i++)
          p.UserCostMatrix[i] = b.Costs[i];
      }
    });
  }

  static void* ModelOf(ProjectClass& p)
  {
    return p.ModelType == MODEL_LDA ? static_cast<void*>(p.Lda) : static_cast<void*>(p.Logistic);
  }
};

const std::vector<Build>& Builds()
{
  static const std::vector<Build> builds = {
      {"logit", MODEL_LOGISTIC, "y", 1, -1, 1, {}},
      {"logno", MODEL_LOGISTIC, "y", 3, 0, 0, {}},
      {"logcost", MODEL_LOGISTIC, "y", 2, 1, 1, {0, 3, 1, 0}},
      {"logval", MODEL_LOGISTIC, "w", 1, -1, 0, {}},
      {"lda3", MODEL_LDA, "k", 1, -1, 1, {}},
      {"lda2", MODEL_LDA, "y", 3, -1, 0, {}},
  };
  return builds;
}

TEST_F(StatTranslationSas, EvaluatedCodePredictsAsTheSystem)
{
  for (const Build& b : Builds())
  {
    SCOPED_TRACE(b.Name);
    std::unique_ptr<ProjectClass> p = BuildModel(b);
    ASSERT_TRUE(p);
    const std::vector<StatRow> rows = MakeStatRows(p->MissingValueCode, 1.0, 90.0);
    EXPECT_GT(CompareSasWithSystem(*p, ModelOf(*p), Folder + "/" + b.Name, rows, 1e-9), 40);
  }
}

// The source and header of every build, with the missing-value checks on:
// reviewed by hand and kept as fixtures/stat_*.sas.
TEST_F(StatTranslationSas, TextMatchesTheReviewedFiles)
{
  for (const Build& b : Builds())
  {
    SCOPED_TRACE(b.Name);
    std::unique_ptr<ProjectClass> p = BuildModel(b);
    ASSERT_TRUE(p);
    p->TranslationMissingChecks = 1;
    char message[TranslationMessageSize] = "";
    const std::string base = Folder + "/" + b.Name;
    ASSERT_TRUE(TranslateModelSource(p.get(), 3, (base + ".sas").c_str(), message)) << message;
    ExpectSasGoldenFiles(base, std::string(KAVEX_FIXTURES) + "/stat_" + b.Name);
  }
}

// Without a model nothing is written.
TEST_F(StatTranslationSas, NoModelNoText)
{
  project.ModelType = MODEL_LOGISTIC;
  char message[TranslationMessageSize] = "";
  SourceTranslator t(&project, 1);
  EXPECT_FALSE(TranslateLogisticSas(t, message, 0));
  project.ModelType = MODEL_LDA;
  EXPECT_FALSE(TranslateLdaSas(t, message, 0));
}

} // namespace
