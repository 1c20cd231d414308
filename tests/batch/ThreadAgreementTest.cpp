// Every model type of the model-type table, built by the program kavex on
// three public data sets with a copy of one predictor appended, gives the
// same report with one worker thread and with eight; so does a K-Means
// search over many cluster counts. The copied column
// makes every design rank deficient, the case where threaded builds once
// crashed or parted ways. Small settings keep each build short under the
// sanitizers; cross-validation, where a type offers it, runs its folds on
// the workers.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "BatchTestSupport.h"
#include "project/ModelTypes.h"

namespace
{
// A data file of examples/ with the target a type is built for.
struct Target
{
  const char* Name;    // part of the test name
  const char* File;    // file of examples/
  const char* Options; // kavex-template options: the target and the columns left out
  const char* Copied;  // predictor whose copy is appended as <name>_copy
};

const Target PimaType = {"PimaType", "pima.csv", "-target=type -categorical=type", "glu"};
const Target PimaBmi = {"PimaBmi", "pima.csv", "-target=bmi -categorical=type", "glu"};
const Target DiabetesProgression = {"DiabetesProgression", "diabetes.csv",
                                    "-target=progression", "bmi"};
const Target DiabetesSex = {"DiabetesSex", "diabetes.csv", "-target=sex -categorical=sex", "bmi"};
const Target IrisSpecies = {"IrisSpecies", "iris.csv", "-target=species -categorical=species",
                            "petal_length"};
const Target IrisPetalWidth = {"IrisPetalWidth", "iris.csv",
                               "-target=petal_width -categorical=species", "petal_length"};
// The diagnosis from the ten mean measurements.
const Target BreastCancerDiagnosis = {
    "BreastCancerDiagnosis", "breast_cancer.csv",
    "-target=diagnosis -categorical=diagnosis "
    "-exclude=radius_error,texture_error,perimeter_error,area_error,smoothness_error,"
    "compactness_error,concavity_error,concave_points_error,symmetry_error,"
    "fractal_dimension_error,worst_radius,worst_texture,worst_perimeter,worst_area,"
    "worst_smoothness,worst_compactness,worst_concavity,worst_concave_points,"
    "worst_symmetry,worst_fractal_dimension",
    "mean_radius"};

// The three data sets and the target each gives a type by what the type
// can model. A two-category type takes the breast cancer diagnosis in
// place of the three iris species.
struct DataSet
{
  const Target* Any;           // a type that models any target
  const Target* Categorical;   // a type that refuses a continuous target
  const Target* TwoCategories; // a type for two-category targets
  const Target* Continuous;    // a type that refuses a categorical target
};
const DataSet dataSets[] = {
    {&PimaType, &PimaType, &PimaType, &PimaBmi},
    {&DiabetesProgression, &DiabetesSex, &DiabetesSex, &DiabetesProgression},
    {&IrisSpecies, &IrisSpecies, &BreastCancerDiagnosis, &IrisPetalWidth},
};

// The small settings of each type: few trees, neurons and generations,
// cross-validation with a few folds where the type offers it.
struct TypeSettings
{
  int Type;
  const char* Settings;  // -set options of kavex-template
  bool ContinuousOnly;   // the type refuses a categorical target
};
const TypeSettings typeSettings[] = {
    {MODEL_SINGLE_TREE, "-set=TreeCvFolds=4", false},
    {MODEL_TREEBOOST, "-set=BoostMaxTrees=30 -set=BoostValidationMethod=2 -set=BoostCvFolds=3", false},
    {MODEL_FOREST, "-set=ForestTreeCount=20", false},
    {MODEL_LOGISTIC, "-set=LogisticCvFolds=4", false},
    {MODEL_SVM, "-set=SvmGridSearch=0 -set=SvmPatternSearch=0 -set=SvmCvFolds=4", false},
    {MODEL_LDA, "-set=LdaCvFolds=4", false},
    {MODEL_FUNCTION_TREE, "-set=FunTreeMaxLevels=3 -set=TreeValidationMethod=3", true},
    {MODEL_MLP, "-set=MlpOptimizeLayer1=0 -set=MlpLayer1Neurons=3 -set=MlpCvFolds=3", false},
    {MODEL_PNN_GRNN, "-set=PnnValidationMethod=2 -set=PnnCvFolds=3 -set=PnnSigmaType=1 "
                     "-set=PnnSigmaSearchSteps=5", false},
    {MODEL_RBF, "-set=RbfMaxNeurons=6 -set=RbfPopulationSize=20 -set=RbfMaxGenerations=3 "
                "-set=RbfCvFolds=3", false},
    {MODEL_CASCADE, "-set=CascadeMaxNeurons=3 -set=CascadeCvFolds=3 -set=CascadeGrowthCvFolds=3", false},
    {MODEL_GEP, "-set=GepValidationMethod=2 -set=GepCvFolds=3 -set=GepPopulationSize=20 "
                "-set=GepMaxGenerations=10 -set=GepSimplifyGenerations=5", false},
    {MODEL_LINEAR, "-set=LinearCvFolds=4", false},
    {MODEL_KMEANS, "-set=KMeansSearchMaxClusters=4 -set=KMeansCvFolds=4", false},
    {MODEL_GMDH, "-set=GmdhMaxLayers=2 -set=GmdhCvFolds=3", false},
    {MODEL_CORRELATION, "", false},
    {MODEL_LCA, "-set=LcaCvFolds=4 -set=LcaClassCountMode=2 -set=LcaClassCount=3", false},
    {MODEL_LOGITBOOST, "-set=LogitBoostCvFolds=4", false},
};

const TypeSettings* SettingsOf(int type)
{
  for (const TypeSettings& s : typeSettings)
    if (s.Type == type)
      return &s;
  return nullptr;
}

// One build: a model type on a data set.
struct ThreadCase
{
  int Type;
  const Target* Data;
  const char* Settings = nullptr;  // settings in place of the type's small ones, or null
  const char* Suffix = "";         // added to the test name of such a case
};

// A K-Means search over many cluster counts, each validated by ten folds
// on the workers: neighbouring counts come close, and the order in which
// the folds' errors are added must not decide between them.
const char* const KMeansCountSearch =
    "-set=KMeansSearchMinClusters=1 -set=KMeansSearchMaxClusters=30 "
    "-set=KMeansSearchCvFolds=10 -set=KMeansSearchMaxStepsWithoutChange=30 -set=KMeansCvFolds=4";

// How a case shows in test names and messages: "GMDH on diabetes.csv -target=progression".
void PrintTo(const ThreadCase& c, std::ostream* out)
{
  std::string options = c.Data->Options;
  *out << FindModelTypeRow(c.Type)->Name << " on " << c.Data->File << " "
       << options.substr(0, options.find(" -"));
}

// Each type of the table on each of the three data sets.
std::vector<ThreadCase> ThreadCases()
{
  std::vector<ThreadCase> cases;
  for (int type = FirstModelType; type <= LastModelType; type++)
  {
    if (ModelTypeHas(type, MODEL_FLAG_UNUSED))
      continue;
    const TypeSettings* settings = SettingsOf(type);
    for (const DataSet& data : dataSets)
      if (ModelTypeHas(type, MODEL_FLAG_TWO_CATEGORIES))
        cases.push_back({type, data.TwoCategories});
      else if (ModelTypeIsClassificationOnly(type))
        cases.push_back({type, data.Categorical});
      else if (settings && settings->ContinuousOnly)
        cases.push_back({type, data.Continuous});
      else
        cases.push_back({type, data.Any});
  }
  cases.push_back({MODEL_KMEANS, &BreastCancerDiagnosis, KMeansCountSearch, "_ClusterCountSearch"});
  return cases;
}

// The data file with a copy of one column appended.
std::string WithCopiedColumn(const std::string& text, const std::string& column)
{
  std::istringstream in(text);
  std::string line, copied;
  size_t index = std::string::npos;
  while (std::getline(in, line))
  {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty())
      continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');)
      fields.push_back(cell);
    if (index == std::string::npos)
    {
      for (size_t i = 0; i < fields.size(); i++)
        if (fields[i] == column)
          index = i;
      if (index == std::string::npos)
        return "";
      copied += line + "," + column + "_copy\n";
    }
    else
      copied += line + "," + (index < fields.size() ? fields[index] : "") + "\n";
  }
  return copied;
}

// The report with its times masked and the thread count GEP reports.
std::string MaskRunDetails(const std::string& report)
{
  std::string masked = MaskPhaseTimes(MaskTimes(report));
  const std::string threads = "  Number of execution threads used = ";
  size_t at = masked.find(threads);
  if (at != std::string::npos)
    masked.replace(at + threads.size(), masked.find('\n', at) - at - threads.size(), "<threads>");
  return masked;
}

struct ThreadAgreementTest : ::testing::TestWithParam<ThreadCase>
{
  BatchFolder folder;
  std::string Read(const std::string& name) { return ReadWholeFile(folder.Path(name)); }
};
} // namespace

TEST_P(ThreadAgreementTest, OneAndEightThreadsGiveTheSameReport)
{
  const ThreadCase& c = GetParam();
  const TypeSettings* settings = SettingsOf(c.Type);
  ASSERT_NE(settings, nullptr) << "no small settings for model type "
                               << FindModelTypeRow(c.Type)->Name;
  const char* typeSettings = c.Settings ? c.Settings : settings->Settings;
  const std::string data =
      WithCopiedColumn(ReadWholeFile(std::string(KAVEX_SOURCE_DIR "/examples/") + c.Data->File),
                       c.Data->Copied);
  ASSERT_NE(data, "") << c.Data->File;
  folder.Write("data.csv", data);
  ASSERT_EQ(folder.Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=data.csv " +
                       std::string(c.Data->Options) + " -set=ModelType=" +
                       std::to_string(c.Type) + " " + typeSettings + " template.kvx"),
            0)
      << Read("stderr.txt");
  folder.Write("job.cmd", "PROJECT template\nINPUT data.csv\nBUILDMODEL\nREPORT report.txt\n");
  ASSERT_EQ(folder.Run("mkdir -p config/kavex"), 0);

  std::string reports[2];
  const int threadCounts[2] = {1, 8};
  for (int i = 0; i < 2; i++)
  {
    SCOPED_TRACE("MaxThreads=" + std::to_string(threadCounts[i]));
    folder.Write("config/kavex/settings.ini",
                 "[KAVEX]\nMaxThreads=" + std::to_string(threadCounts[i]) + "\n");
    ASSERT_EQ(folder.Run("'" KAVEX_PROGRAM "' -hide -c=job.cmd"), 0)
        << Read("stderr.txt") << Read("job.txt");
    reports[i] = MaskRunDetails(Read("report.txt"));
    ASSERT_NE(reports[i].find("Results of the Analysis"), std::string::npos) << reports[i];
  }
  // The copy is among the variables the model was offered.
  EXPECT_NE(reports[0].find(std::string(c.Data->Copied) + "_copy "), std::string::npos);
  EXPECT_EQ(reports[1], reports[0]);
}

INSTANTIATE_TEST_SUITE_P(EveryModelType, ThreadAgreementTest, ::testing::ValuesIn(ThreadCases()),
                         [](const ::testing::TestParamInfo<ThreadCase>& info) {
                           return std::string(FindModelTypeRow(info.param.Type)->Name) + "_" +
                                  info.param.Data->Name + info.param.Suffix;
                         });
