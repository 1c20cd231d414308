// K-Means classifiers translated to C and C++: compiled with -Wall -Werror
// under the sanitizers and run on rows inside and outside the data, with
// missing values and unknown categories, every probability and category
// must be the system's own (standardised or not; two categories with the
// focus on either and the threshold rule; three categories by cost; a
// category without training rows, whose distance is 1.0).
#include "StatTranslationSupport.h"
#include "deploy/translate/cluster/KMeansTranslation.h"

#include "models/stat/cluster/KMeansModel.h"

using namespace translate_test;

namespace
{

struct Build
{
  const char* Name;    // output stem
  const char* Target;  // y, k or rare
  bool Standardize;    // standardised terms
  int Mode;            // misclassification mode (3: threshold)
  int Focus;           // focus category
  int Missing;         // missing-value mode
  int Clusters;        // clusters per category
};

class KMeansTranslation : public StatTranslationFixture
{
protected:
  std::unique_ptr<ProjectClass> BuildModel(const Build& b)
  {
    return BuildStatModel(b.Name, b.Target, MODEL_KMEANS, [&](ProjectClass& p) {
      p.KMeansSearchClusters = false;
      p.KMeansClusterCount = b.Clusters;
      p.KMeansValidationMethod = 1;
      p.KMeansStandardize = b.Standardize;
      p.KMeansMissingValues = b.Missing;
      p.MisclassificationMode = b.Mode;
      p.FocusCategory = b.Focus;
    });
  }
};

TEST_F(KMeansTranslation, CompiledModelsGiveTheSystemsProbabilities)
{
  const Build builds[] = {
      {"plain3", "k", false, 1, -1, 1, 3},
      {"std3", "k", true, 1, -1, 1, 2},
      {"focus0", "y", true, 3, 0, 2, 2},
      {"focus1", "y", false, 4, 1, 1, 3},
      {"empty", "rare", true, 1, -1, 0, 2},
  };
  bool sawEmptyCategory = false;
  for (const Build& b : builds)
  {
    std::unique_ptr<ProjectClass> p = BuildModel(b);
    ASSERT_TRUE(p) << b.Name;
    for (int c = 0; c < p->KMeans->CategoryCount; c++)
      sawEmptyCategory = sawEmptyCategory || p->KMeans->Categories[c].Centres.Nrows() == 0;
    const NEWMAT::Matrix& first = p->KMeans->Categories[0].Centres;
    const bool onCentre = !b.Standardize && first.Nrows() > 0;
    // A row on a centre of the first category as well.
    const std::vector<StatRow> rows =
        MakeStatRows(p->MissingValueCode, onCentre ? first(1, 1) : 1.0, onCentre ? first(1, 2) : 90.0);
    for (int language = 1; language <= 2; language++)
    {
      SCOPED_TRACE(std::string(b.Name) + (language == 2 ? " C++" : " C"));
      const std::string base = Folder + "/" + b.Name + std::to_string(language);
      EXPECT_GT(CompareCompiledWithSystem(*p, p->KMeans, language, base, rows, 1e-12), 30);
    }
  }
  EXPECT_TRUE(sawEmptyCategory);
}

// The text of the parts a reader checks by eye: a record on a centre of
// every category divides evenly (1/n in its round-trip form), the first of equally
// near centres is kept (strictly closer replaces), the threshold rule
// declares no cost locals, and a missing model says so.
TEST_F(KMeansTranslation, GeneratedTextAndNoModel)
{
  std::unique_ptr<ProjectClass> p = BuildModel({"text", "k", false, 1, -1, 1, 2});
  ASSERT_TRUE(p);
  p->TranslationMissingChecks = 0;
  char message[TranslationMessageSize] = "";
  ASSERT_TRUE(TranslateModelSource(p.get(), 1, (Folder + "/text.c").c_str(), message)) << message;
  const std::string source = ReadFileText(Folder + "/text.c");
  EXPECT_NE(source.find("\t\t\tProbVec[tx] = 0.3333333333333333;\n"), std::string::npos);
  EXPECT_NE(source.find("\t\t\tif (dist < BestDist || BestCluster < 0) {\n"), std::string::npos);
  EXPECT_NE(source.find("static double ClusterCenter[3][2][4] = {\n"), std::string::npos);
  EXPECT_NE(source.find("\tlong BestCat,BestCluster,i,j;\n"), std::string::npos);
  EXPECT_EQ(source.find("ClusterCount"), std::string::npos);

  std::unique_ptr<ProjectClass> two = BuildModel({"thr", "y", false, 3, 1, 1, 2});
  ASSERT_TRUE(two);
  ASSERT_TRUE(TranslateModelSource(two.get(), 1, (Folder + "/thr.c").c_str(), message)) << message;
  const std::string thr = ReadFileText(Folder + "/thr.c");
  EXPECT_NE(thr.find("\tlong BestCluster,i;\n"), std::string::npos);
  EXPECT_EQ(thr.find("CostValue"), std::string::npos);
  // The focus category's own slot holds its probability: nothing copies
  // one slot into the other.
  EXPECT_EQ(thr.find("\tProbVec[1] = ProbVec[0];\n"), std::string::npos);
  EXPECT_EQ(thr.find("\tProbVec[0] = ProbVec[1];\n"), std::string::npos);

  delete two->KMeans;
  two->KMeans = nullptr;
  SourceTranslator t(two.get(), 1);
  EXPECT_FALSE(TranslateKMeansModel(t, message, 0));
  EXPECT_STREQ(message, "A K-means clustering model has not been generated.");
}

} // namespace
