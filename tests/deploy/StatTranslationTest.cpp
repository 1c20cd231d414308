// Logistic regression and discriminant analysis translated to C and C++:
// the generated code compiles with -Wall -Werror and gives the system's
// probabilities and categories, also for rows with missing values and
// unknown categories (replaced as the model's missing-value method says).
#include "StatTranslationSupport.h"

using namespace translate_test;

namespace
{

class StatTranslation : public StatTranslationFixture
{
};

TEST_F(StatTranslation, CompiledModelsGiveTheSystemsProbabilities)
{
  struct Model
  {
    const char* Name;  // output stem
    int Type;          // model type
    const char* Target;
    int Mode;          // misclassification mode
    int Focus;         // focus category (-1: the default)
    int Missing;       // missing-value mode
  };
  // Logistic: focus "yes" and "no", cost and threshold forms, the value form
  // of a proportion; LDA with two functions (cost form) and one (threshold
  // form).
  const Model models[] = {{"logit", MODEL_LOGISTIC, "y", 1, -1, 1},
                          {"logno", MODEL_LOGISTIC, "y", 1, 0, 0},
                          {"logthr", MODEL_LOGISTIC, "y", 3, -1, 1},
                          {"logval", MODEL_LOGISTIC, "w", 1, -1, 1},
                          {"lda3", MODEL_LDA, "k", 1, -1, 1},
                          {"lda2", MODEL_LDA, "y", 3, -1, 0}};
  for (const Model& m : models)
  {
    std::unique_ptr<ProjectClass> p = BuildStatModel(m.Name, m.Target, m.Type, [&](ProjectClass& q) {
      SetClassifierOptions(q, m.Missing, m.Mode, m.Focus);
    });
    ASSERT_TRUE(p) << m.Name;
    void* model = m.Type == MODEL_LDA ? static_cast<void*>(p->Lda) : static_cast<void*>(p->Logistic);
    const std::vector<StatRow> rows = MakeStatRows(p->MissingValueCode, 1.0, 90.0);
    for (int language = 1; language <= 2; language++)
    {
      SCOPED_TRACE(std::string(m.Name) + (language == 2 ? " C++" : " C"));
      const std::string base = Folder + "/" + m.Name + std::to_string(language);
      EXPECT_GT(CompareCompiledWithSystem(*p, model, language, base, rows, 1e-9), 30);
    }
  }
}

} // namespace
