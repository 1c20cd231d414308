// Support vector machines translated to C and C++: compiled with -Wall
// -Werror under the sanitizers and run on rows inside and outside the
// data, with missing values and unknown categories, every probability,
// category and value must be the system's own (C-SVC with and without
// probability estimates, two and three classes, a category without
// training rows, epsilon-SVR; linear, polynomial and RBF kernels).
#include "StatTranslationSupport.h"
#include "deploy/translate/svm/SvmTranslation.h"

#include "models/stat/svm/SvmModel.h"

using namespace translate_test;

namespace
{

struct Build
{
  const char* Name;     // output stem
  const char* Target;   // y, k, rare or v
  int Type;             // SvmType: 1 C-SVC, 3 epsilon-SVR
  int Kernel;           // SvmKernel: 1 linear, 2 polynomial, 3 RBF
  bool Probabilities;   // probability estimates
  int Mode;             // misclassification mode (3: threshold)
  int Missing;          // missing-value mode
};

class SvmTranslation : public StatTranslationFixture
{
protected:
  std::unique_ptr<ProjectClass> BuildModel(const Build& b)
  {
    return BuildStatModel(b.Name, b.Target, MODEL_SVM, [&](ProjectClass& p) {
      p.SvmType = b.Type;
      p.SvmKernel = b.Kernel;
      p.SvmDegree = 2;
      p.SvmCoef0 = 0.5;
      p.SvmC = 2.0;
      p.SvmGridSearch = 0;
      p.SvmPatternSearch = 0;
      p.SvmProbabilityEstimates = b.Probabilities;
      p.SvmValidationMethod = 1;
      p.SvmComputeImportance = 0;
      p.SvmMissingValues = b.Missing;
      p.MisclassificationMode = b.Mode;
    });
  }
};

TEST_F(SvmTranslation, CompiledModelsGiveTheSystemsPredictions)
{
  const Build builds[] = {
      {"rbf2", "y", 1, 3, false, 1, 1},
      {"lin2prob", "y", 1, 1, true, 3, 2},
      {"poly3", "k", 1, 2, false, 1, 1},
      {"rbf3prob", "k", 1, 3, true, 1, 1},
      {"absent", "rare", 1, 3, false, 1, 0},
      {"regression", "v", 3, 3, false, 1, 1},
      {"linreg", "v", 3, 1, false, 1, 2},
  };
  for (const Build& b : builds)
  {
    std::unique_ptr<ProjectClass> p = BuildModel(b);
    ASSERT_TRUE(p) << b.Name;
    if (std::string(b.Target) == "rare")
    {
      ASSERT_LT(p->Svm->nr_class, p->TargetCategoryCount) << "a category has no training rows";
    }
    const std::vector<StatRow> rows = MakeStatRows(p->MissingValueCode, 1.0, 90.0);
    for (int language = 1; language <= 2; language++)
    {
      SCOPED_TRACE(std::string(b.Name) + (language == 2 ? " C++" : " C"));
      const std::string base = Folder + "/" + b.Name + std::to_string(language);
      EXPECT_GT(CompareCompiledWithSystem(*p, p->Svm, language, base, rows, 1e-9), 30);
    }
  }
}

// The generated text a reader checks by eye: no dot routine with the RBF
// kernel, vote proportions as probabilities without estimates, and a
// missing model says so.
TEST_F(SvmTranslation, GeneratedTextAndNoModel)
{
  std::unique_ptr<ProjectClass> p = BuildModel({"text", "k", 1, 3, false, 1, 1});
  ASSERT_TRUE(p);
  p->TranslationMissingChecks = 0;
  char message[TranslationMessageSize] = "";
  ASSERT_TRUE(TranslateModelSource(p.get(), 1, (Folder + "/text.c").c_str(), message)) << message;
  const std::string source = ReadFileText(Folder + "/text.c");
  EXPECT_EQ(source.find("dot("), std::string::npos);
  EXPECT_NE(source.find("\t/* RBF kernel */\n"), std::string::npos);
  EXPECT_NE(source.find("\tsvm_predict(&svmmodel,svmdata,VoteVec);\n"), std::string::npos);
  EXPECT_NE(source.find("ProbVec[labelvec[i]] = (double)VoteVec[i] / (double)TotalVote;"),
            std::string::npos);
  EXPECT_NE(source.find("\t\tC_SVC,\t\t/* param.svm_type */\n\t\tRBF,\t\t/* param.kernel_type */\n"),
            std::string::npos);
  EXPECT_NE(source.find("\tdefault:\n\t\treturn;\t/* Unable to find recognized category index */\n"),
            std::string::npos);

  svm_release_model(p->Svm);
  p->Svm = nullptr;
  SourceTranslator t(p.get(), 1);
  EXPECT_FALSE(TranslateSvmModel(t, message, 0));
  EXPECT_STREQ(message, "A SVM model has not been generated.");
}

} // namespace
