// The nearest-cluster probabilities and cluster numbers of a K-Means row
// (hand-computed tables), a missing value without a replacement, and a
// saved model that opens again and predicts every row with the same
// category, probabilities and cluster number.
#include "tests/projectfile/ProjectFileTestSupport.h"

#include "KMeansTestSupport.h"

namespace
{

// A model of one term whose categories have the given cluster centres (an
// empty list: a category without training rows).
KMeansModel* HandModel(const std::vector<std::vector<double>>& centres, int clusters)
{
  KMeansModel* model = new KMeansModel;
  model->CategoryCount = static_cast<int>(centres.size());
  model->ClustersPerCategory = clusters;
  model->TermCount = 1;
  model->Categories = new KMeansCategoryClusters[centres.size()];
  for (size_t c = 0; c < centres.size(); c++)
  {
    model->Categories[c].Centres.ReSize(static_cast<int>(centres[c].size()), 1);
    for (size_t k = 0; k < centres[c].size(); k++)
      model->Categories[c].Centres(static_cast<int>(k) + 1, 1) = centres[c][k];
  }
  return model;
}

} // namespace

TEST(KMeansPrediction, ProbabilitiesAndClusterNumbersOfHandModels)
{
  struct Case
  {
    const char* What;
    std::vector<std::vector<double>> Centres; // per category
    int Clusters;                             // clusters per category
    double X;                                 // the row's one term
    std::vector<double> Probabilities;        // expected, per category
    int Category;                             // expected nearest category
    int Cluster;                              // expected cluster number
  };
  const Case cases[] = {
      // Distances 1 and 3: probabilities 3/4 and 1/4.
      {"two categories", {{0, 10}, {4, 20}}, 2, 1, {0.75, 0.25}, 0, 1},
      // Nearest distances 4, 1, 3; S = 8; 1 - h/S = 1/2, 7/8, 5/8, summing to 2.
      {"three categories", {{5, 100}, {-100, 2}, {-2, 50}}, 2, 1, {0.25, 0.4375, 0.3125}, 1, 4},
      // Cluster 2 of the second category with three clusters is number 5.
      // Nearest distances 9, 0.5, 40; S = 49.5.
      {"numbering", {{9, 10, 11}, {20, 0.5, 30}, {40, 41, 42}}, 3, 0, {40.5 / 99, 49 / 99.0, 9.5 / 99}, 1, 5},
      // A category without rows counts distance 1.0 and keeps its numbers.
      {"empty category", {{}, {3}}, 1, 1, {2.0 / 3, 1.0 / 3}, 1, 2},
      // Every distance 0: equal shares.
      {"all at centres", {{1}, {1}}, 1, 1, {0.5, 0.5}, 0, 1},
  };
  ProjectClass project;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.What);
    std::unique_ptr<KMeansModel> model(HandModel(c.Centres, c.Clusters));
    NEWMAT::RowVector row(1);
    row(1) = c.X;
    std::vector<double> p(c.Centres.size(), -1);
    int cluster = -1;
    EXPECT_EQ(PredictKMeansRow(&project, model.get(), row, p.data(), &cluster), c.Category);
    EXPECT_EQ(cluster, c.Cluster);
    for (size_t j = 0; j < p.size(); j++)
      EXPECT_NEAR(p[j], c.Probabilities[j], 1e-15) << "category " << j;
  }
}

namespace
{

// Rows of y (three categories, one without rows in the data once
// filtered), x continuous with gaps and g categorical with gaps.
std::string WriteMixedData(ScratchFolder& folder, const char* name)
{
  std::string path = folder.Path(name);
  std::ofstream out(path, std::ios::binary);
  out << "y{T},x{P},g{P,CAT},z{P}\n";
  const char* groups[] = {"red", "green", "blue", ""};
  for (int i = 0; i < 60; i++)
  {
    const char* y = i % 3 == 0 ? "a" : i % 3 == 1 ? "b" : "c";
    double x = (i % 3) * 4 + (i * 7 % 5) * 0.3;
    out << y << ",";
    if (i % 11 != 4)
      out << x;
    out << "," << groups[(i + i / 3) % 4] << "," << (i * 13 % 17) * 0.1 << "\n";
  }
  return path;
}

} // namespace

TEST(KMeansPrediction, SavedModelPredictsEveryRowWithTheSameCluster)
{
  for (bool standardise : {false, true})
  {
    SCOPED_TRACE(standardise);
    ScratchFolder folder;
    std::string data = WriteMixedData(folder, "mixed.csv");
    ProjectClass project;
    ASSERT_EQ(RunKMeans(project, data, 3, 1, 1,
                        standardise ? [](ProjectClass& p) { p.KMeansStandardize = true; }
                                    : [](ProjectClass& p) { p.KMeansStandardize = false; }),
              RESULT_SUCCESS);
    ASSERT_NE(project.KMeans, nullptr);
    // g: three categories present, two indicator terms; x and z one each.
    EXPECT_EQ(project.KMeans->TermCount, 4);

    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_TRUE(reopened);
    KMeansModel* a = project.KMeans;
    KMeansModel* b = reopened->KMeans;
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->TermCount, a->TermCount);
    EXPECT_EQ(b->Standardize, a->Standardize);
    for (int c = 0; c < a->CategoryCount; c++)
    {
      EXPECT_EQ(b->Categories[c].Centres, a->Categories[c].Centres);
      for (int k = 0; k < a->Categories[c].Centres.Nrows(); k++)
        EXPECT_EQ(b->Categories[c].CentreWeights[k], a->Categories[c].CentreWeights[k]);
    }
    ASSERT_EQ(reopened->LoadData(false), RESULT_SUCCESS);
    std::vector<double> values(project.ColumnCount), pa(3), pb(3);
    for (int row = 0; row < project.RowCount; row++)
    {
      for (int col = 0; col < project.ColumnCount; col++)
        values[col] = project.GetDataValue(row, col);
      int ca = -1, cb = -1;
      double expected = PredictKMeans(&project, a, values.data(), pa.data(), nullptr, &ca);
      ASSERT_NE(expected, project.MissingValueCode);
      EXPECT_EQ(PredictKMeans(reopened.get(), b, values.data(), pb.data(), nullptr, &cb), expected);
      EXPECT_EQ(cb, ca) << "row " << row;
      EXPECT_EQ(pb, pa) << "row " << row;
      EXPECT_EQ(reopened->PredictRow(row, nullptr, pb.data()), expected);
    }
  }
}

// Without a replacement method a missing predictor gives no prediction and
// leaves the probabilities alone.
TEST(KMeansPrediction, MissingValueWithoutReplacementPredictsNothing)
{
  ScratchFolder folder;
  std::string data = WriteMixedData(folder, "mixed.csv");
  ProjectClass project;
  ASSERT_EQ(RunKMeans(project, data, 2, 1, 1, [](ProjectClass& p) { p.KMeansMissingValues = 0; }),
            RESULT_SUCCESS);
  std::vector<double> values(project.ColumnCount, 1.0);
  values[project.KMeans->Terms[0].Column] = project.MissingValueCode;
  std::vector<double> p(3, -7);
  EXPECT_EQ(PredictKMeans(&project, project.KMeans, values.data(), p.data(), nullptr, nullptr),
            project.MissingValueCode);
  EXPECT_EQ(p, std::vector<double>(3, -7));
}

// The Gaussian option fits the sigmas through the least-squares solver and
// keeps them with the model (or falls back with its line); predictions stay
// those of the nearest cluster, and the sigmas survive a save.
TEST(KMeansPrediction, GaussianSigmasAreFittedReportedAndSaved)
{
  ScratchFolder folder;
  std::string data = WriteMixedData(folder, "mixed.csv");
  ProjectClass plain;
  ASSERT_EQ(RunKMeans(plain, data, 2, 1, 1), RESULT_SUCCESS);
  ProjectClass project;
  ASSERT_EQ(RunKMeans(project, data, 2, 1, 1,
                      [](ProjectClass& p) {
                        p.KMeansGaussianClassify = true;
                        p.KMeansSigmaType = 3;
                        p.KMeansOptimizeWeights = true;
                      }),
            RESULT_SUCCESS);
  KMeansModel* model = project.KMeans;
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->SigmaCount, model->TermCount * 3);
  const std::string report = StableLinearReport(project);
  EXPECT_TRUE(report.find("Gaussian distance functions were used with a Sigma for each variable and target category.") != std::string::npos ||
              report.find("The optimization was unable to compute Gaussian sigma values.  Simple nearest-cluster will be used.") != std::string::npos)
      << report;
  std::vector<double> values(project.ColumnCount), pa(3), pb(3);
  for (int row = 0; row < project.RowCount; row++)
    EXPECT_EQ(project.PredictRow(row, nullptr, pa.data()), plain.PredictRow(row, nullptr, pb.data()));

  std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
  ASSERT_TRUE(reopened);
  ASSERT_NE(reopened->KMeans, nullptr);
  ASSERT_EQ(reopened->KMeans->SigmaCount, model->SigmaCount);
  for (int i = 0; i < model->SigmaCount; i++)
    EXPECT_EQ(reopened->KMeans->Sigmas[i], model->Sigmas[i]);
  EXPECT_EQ(reopened->KMeans->Gaussian, model->Gaussian);
}
