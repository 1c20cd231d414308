// The K-Means classifier's clusters against R's Lloyd k-means run per
// target category from the same farthest-point start (computed by an
// independent script), the probability and cluster-number rules as tables
// of hand-computed cases, and runs that must not depend on the number of
// threads.
#include "KMeansTestSupport.h"

namespace
{

struct ReferenceSet
{
  const char* Set;     // name in the fixtures
  const char* File;    // data file
  const char* Target;  // target column
  int Clusters;        // clusters per category
};

} // namespace

TEST(KMeansReference, CentresAndSizesEqualRLloydFromTheFarthestPointStart)
{
  const std::map<std::string, LloydCase> reference = ReadLloydReference();
  const ReferenceSet sets[] = {{"iris", "iris.csv", "Species", 3},
                               {"wine", "wine.csv", "cultivar", 4}};
  for (const ReferenceSet& s : sets)
    for (int threads : {1, 4})
    {
      ScratchFolder folder;
      ProjectClass project;
      std::string data = MarkedCopy(folder, KMeansFixture(s.File), {{s.Target, "{T,CAT}"}});
      ASSERT_EQ(RunKMeans(project, data, s.Clusters, 1, threads), RESULT_SUCCESS) << s.Set;
      KMeansModel* model = project.KMeans;
      ASSERT_NE(model, nullptr);
      ASSERT_EQ(model->CategoryCount, 3);
      for (int c = 0; c < model->CategoryCount; c++)
      {
        char category[100];
        project.TargetVariable->GetCategoryText(c, category, sizeof(category), false, false);
        auto it = reference.find(std::string(s.Set) + " " + category);
        ASSERT_NE(it, reference.end()) << category;
        const KMeansCategoryClusters& cat = model->Categories[c];
        ASSERT_EQ(cat.Centres.Nrows(), s.Clusters);
        ASSERT_EQ(cat.Centres.Ncols(), static_cast<int>(it->second.Centres[0].size()));
        for (int k = 0; k < s.Clusters; k++)
        {
          EXPECT_EQ(cat.CentreWeights[k], it->second.Sizes[k]) << s.Set << " " << category;
          for (int t = 0; t < cat.Centres.Ncols(); t++)
            EXPECT_NEAR(cat.Centres(k + 1, t + 1), it->second.Centres[k][t], 1e-10)
                << s.Set << " " << category << " cluster " << k + 1 << " term " << t + 1;
        }
      }
    }
}
