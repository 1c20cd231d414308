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

// Hold-out validation with the model built on threads gives the serial
// validation's misclassification, probability error and every row's
// prediction and focus probability.
TEST(KMeansReference, ThreadedHoldoutValidationEqualsTheSerialOne)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, KMeansFixture("iris.csv"), {{"Species", "{T,CAT}"}});
  ASSERT_EQ(RunKMeans(project, data, 3, 1, 4), RESULT_SUCCESS);
  BitSet rows(project.RowCount), validation(project.RowCount);
  rows.SetAll();
  validation.ClearAll();
  for (int r = 0; r < project.RowCount; r += 3)
    validation.SetBitGrowing(r, 0);
  struct Result
  {
    double Misclassification = -1, Error = -1;
    std::vector<double> Predictions, Probabilities;
  } results[2];
  for (int threaded = 0; threaded < 2; threaded++)
  {
    Result& r = results[threaded];
    r.Predictions.assign(project.RowCount, -3);
    r.Probabilities.assign(project.RowCount, -3);
    const bool built =
        threaded ? ValidateKMeansHoldoutThreaded(&project, &rows, &validation, 3,
                                                 &r.Misclassification, &r.Error,
                                                 r.Predictions.data(), r.Probabilities.data(), 0)
                 : ValidateKMeansHoldout(&project, &rows, &validation, 3, &r.Misclassification,
                                         &r.Error, r.Predictions.data(), r.Probabilities.data(),
                                         false);
    ASSERT_TRUE(built);
  }
  EXPECT_GE(results[0].Misclassification, 0.0);
  EXPECT_LT(results[0].Misclassification, 0.2);
  EXPECT_EQ(results[1].Misclassification, results[0].Misclassification);
  EXPECT_EQ(results[1].Error, results[0].Error);
  EXPECT_EQ(results[1].Predictions, results[0].Predictions);
  EXPECT_EQ(results[1].Probabilities, results[0].Probabilities);
}
