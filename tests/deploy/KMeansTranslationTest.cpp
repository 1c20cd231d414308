// K-Means classifiers translated to C and C++: compiled with -Wall -Werror
// under the sanitizers and run on rows inside and outside the data, with
// missing values and unknown categories, every probability and category
// must be the system's own (standardised or not; two categories with the
// focus on either and the threshold rule; three categories by cost; a
// category without training rows, whose distance is 1.0).
#include "TranslateTestSupport.h"

#include <cmath>
#include <memory>

#include "deploy/translate/SourceTranslator.h"
#include "deploy/translate/StatTranslation.h"
#include "models/stat/KMeansModel.h"
#include "models/stat/StatModels.h"
#include "models/trees/TreeModels.h"
#include "project/ModelRegistration.h"
#include "project/ResultCodes.h"

using namespace translate_test;

namespace
{

const char* const Colours[] = {"red", "green", "blue"};

// 90 rows: x and z continuous, colour categorical; y two categories, k
// three, and rare three of which "none" only on rows with z missing (so
// that category has no training rows when rows with a missing value are
// left out).
std::string MakeData(const char* target)
{
  std::string text = "x{P},z{P},colour{P,CAT},y{UNUSED},k{UNUSED},rare{UNUSED}\n";
  const std::string marked = std::string(target) + "{T,CAT}";
  text.replace(text.find(std::string(target) + "{UNUSED}"), strlen(target) + 8, marked);
  for (int i = 0; i < 90; i++)
  {
    const int group = i % 3;
    const double x = 10.0 * group + 3.0 * std::sin(i * 1.3);
    const double z = 100.0 - 40.0 * group + 25.0 * std::cos(i * 0.7);
    const char* colour = Colours[(i * 7 / 5 + group) % 3];
    char line[200];
    char zText[40] = "";
    if (i % 11 != 5)
      snprintf(zText, sizeof(zText), "%.5f", z);
    snprintf(line, sizeof(line), "%.5f,%s,%s,%s,%s,%s\n", x, zText, colour,
             group == 0 ? "no" : "yes", group == 0 ? "low" : group == 1 ? "mid" : "high",
             i % 11 == 5 ? "none" : group == 0 ? "a" : "b");
    text += line;
  }
  return text;
}

std::string Exact(double value)
{
  char text[40];
  snprintf(text, sizeof(text), "%.17g", value);
  return text;
}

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

class KMeansTranslation : public TranslationFixture
{
protected:
  std::unique_ptr<ProjectClass> BuildModel(const Build& b)
  {
    InstallTreeModels();
    InstallStatModels();
    InstallStatTranslators();
    const std::string path = Folder + "/" + b.Name + ".csv";
    WriteFileText(path, MakeData(b.Target));
    auto p = std::make_unique<ProjectClass>();
    snprintf(p->DataFileName, sizeof(p->DataFileName), "%s", path.c_str());
    snprintf(p->ProjectFileName, sizeof(p->ProjectFileName), "%s/kmeans.kvx", Folder.c_str());
    p->ModelType = MODEL_KMEANS;
    p->KMeansSearchClusters = false;
    p->KMeansClusterCount = b.Clusters;
    p->KMeansValidationMethod = 1;
    p->KMeansStandardize = b.Standardize;
    p->KMeansMissingValues = b.Missing;
    p->MisclassificationMode = b.Mode;
    p->FocusCategory = b.Focus;
    p->ProbabilityThreshold = 0.4;
    EXPECT_EQ(p->ValidateProjectSettings(true), RESULT_SUCCESS) << b.Name;
    EXPECT_EQ(p->RunAnalysis(), RESULT_SUCCESS) << b.Name;
    if (!p->KMeans)
      return nullptr;
    return p;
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
  const double M = -1e35;
  bool sawEmptyCategory = false;
  for (const Build& b : builds)
  {
    std::unique_ptr<ProjectClass> p = BuildModel(b);
    ASSERT_TRUE(p) << b.Name;
    for (int c = 0; c < p->KMeans->CategoryCount; c++)
      sawEmptyCategory = sawEmptyCategory || p->KMeans->Categories[c].Centres.Nrows() == 0;
    VarClass* target = p->TargetVariable;
    const int n = target->CategoryCount;
    for (int language = 1; language <= 2; language++)
    {
      SCOPED_TRACE(std::string(b.Name) + (language == 2 ? " C++" : " C"));
      p->TranslationMissingChecks = 1;
      p->TranslationPrefix[0] = '\0';
      char message[TranslationMessageSize] = "";
      const std::string base = Folder + "/" + b.Name + std::to_string(language);
      ASSERT_TRUE(TranslateModelSource(p.get(), language, (base + ".c").c_str(), message))
          << message;
      std::vector<std::string> sources;
      for (const std::string& f : GeneratedFiles(*p))
        if (f.compare(0, base.size(), base) == 0 && f.compare(f.size() - 2, 2, ".h") != 0)
          sources.push_back(f);
      const std::string m = language == 2 ? "model." : "";
      std::string prints;
      for (int c = 0; c < n; c++)
      {
        char text[160];
        target->GetCategoryText(c, text, sizeof(text), false, false);
        prints += "\t\tprintf(\"%.17g \", " + m + "Prob_" + text + ");\n";
      }
      const std::string stem = b.Name + std::to_string(language);
      const std::string driver = base + (language == 2 ? "_driver.cpp" : "_driver.c");
      WriteFileText(driver,
                    "#include <stdio.h>\n#include <string.h>\n#include \"" + base + ".h\"\n" +
                        (language == 2 ? "static " + stem + "_Class model;\n" : std::string()) +
                        "int main(void) {\n\tdouble vx, vz;\n\tchar vc[160];\n"
                        "\twhile (scanf(\"%lf %lf %159s\", &vx, &vz, vc) == 3) {\n"
                        "\t\t" + m + "x = vx;\n\t\t" + m + "z = vz;\n"
                        "\t\tstrcpy(" + m + "colour, strcmp(vc, \"-\") == 0 ? \"\" : vc);\n"
                        "\t\t" + m + "ScoreRecord();\n" + prints +
                        "\t\tprintf(\"%s\\n\", " + m + "PredictedValue);\n\t}\n\treturn 0;\n}\n");
      sources.insert(sources.begin(), driver);
      const std::string program = base + "_run";
      ASSERT_TRUE(Compile(language == 2 ? "g++" : "gcc -x c", "-Wall -O1", sources, program));

      // Rows around and beyond the data, on a centre, missing x or z,
      // every colour, an unknown and an empty one.
      std::vector<std::vector<double>> rows;
      std::vector<std::string> colours;
      std::string input;
      const NEWMAT::Matrix& first = p->KMeans->Categories[0].Centres;
      const bool onCentre = !b.Standardize && first.Nrows() > 0;
      for (double x : {-4.0, 4.9, 12.0, 25.0, onCentre ? first(1, 1) : 1.0, M})
        for (double z : {20.0, 64.0, 130.0, onCentre ? first(1, 2) : 90.0, M})
          for (const char* c : {"red", "green", "blue", "purple", "-"})
          {
            input += Exact(x) + " " + Exact(z) + " " + c + "\n";
            colours.push_back(c);
            rows.push_back({x, z});
          }
      WriteFileText(base + "_rows.txt", input);
      std::string output;
      ASSERT_EQ(RunCommand(program + " < " + base + "_rows.txt", &output), 0) << output;
      std::istringstream lines(output);
      VarClass* colour = p->FindVariable("colour");
      const ModelRegistration& registration = GetModelRegistration(MODEL_KMEANS);
      int predicted = 0;
      for (size_t r = 0; r < rows.size(); r++)
      {
        std::vector<double> values(p->ColumnCount, M);
        values[p->FindVariable("x")->Column] = rows[r][0];
        values[p->FindVariable("z")->Column] = rows[r][1];
        const int category = colour->FindCategory(colours[r] == "-" ? "" : colours[r].c_str());
        values[colour->Column] = category >= 0 ? category : M;
        std::vector<double> expected(n, 0.0);
        const double c = registration.Predict(p.get(), p->KMeans, values.data(), expected.data());
        std::string line;
        ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
        std::istringstream words(line);
        std::vector<double> found(n);
        for (int k = 0; k < n; k++)
          words >> found[k];
        std::string text;
        words >> text;
        if (c == M)
        {
          // The checks leave the row without a prediction.
          EXPECT_EQ(text, "?") << "row " << r << ": " << line;
          for (int k = 0; k < n; k++)
            EXPECT_EQ(found[k], 0.0) << "row " << r << ": " << line;
          continue;
        }
        predicted++;
        for (int k = 0; k < n; k++)
          EXPECT_NEAR(found[k], expected[k], 1e-12) << "row " << r << ": " << line;
        char name[160];
        target->GetCategoryText(static_cast<int>(c), name, sizeof(name), false, false);
        EXPECT_EQ(text, name) << "row " << r << ": " << line;
      }
      EXPECT_GT(predicted, 30);
    }
  }
  EXPECT_TRUE(sawEmptyCategory);
}

// The text of the parts a reader checks by eye: a record on a centre of
// every category divides evenly ("%.15lg" of 1/n), the first of equally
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
  EXPECT_NE(source.find("\t\t\tProbVec[tx] = 0.333333333333333;\n"), std::string::npos);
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
