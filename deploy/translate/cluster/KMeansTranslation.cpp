// C and C++ scoring code of a K-Means classifier: the distance of the
// record to the nearest cluster centre of every target category, turned
// into category probabilities and a category as the system's predictor
// does.
#include "deploy/translate/cluster/KMeansTranslation.h"

#include <cstdio>
#include <string>

#include "deploy/translate/frame/ClassifierBlocks.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/linear/StatTranslation.h"
#include "deploy/translate/trees/TreeTranslation.h"
#include "foundation/NumberFormat.h"
#include "models/stat/cluster/KMeansModel.h"
#include "project/ProjectClass.h"

namespace
{
// A centre line is written once its gathered values pass this length.
const int CentreLineWidth = 65;

// Centres a category has (0 for a category without training rows).
int CentreCount(const KMeansModel* model, int category)
{
  const int rows = model->Categories[category].Centres.Nrows();
  return rows < model->ClustersPerCategory ? rows : model->ClustersPerCategory;
}

// Every centre coordinate, category by category, cluster by cluster; a
// centre the model lacks (a category without training rows) is zeros and
// is never visited by the generated loop. Each category and each cluster
// is braced (a flat list draws a missing-braces warning, which a build
// with warnings as errors rejects); a cluster's values are gathered into
// lines of about 65 characters.
void WriteCentreTable(SourceTranslator& t, const KMeansModel* model)
{
  const int n = model->CategoryCount, c = model->ClustersPerCategory, m = model->TermCount;
  t.WriteSource("/*\n");
  t.WriteSource(" *  Coordinates of cluster centers.\n");
  t.WriteSource(" */\n");
  t.WriteSource("static double ClusterCenter[%d][%d][%d] = {\n", n, c, m);
  for (int tx = 0; tx < n; tx++)
  {
    const NEWMAT::Matrix& centres = model->Categories[tx].Centres;
    const int present = CentreCount(model, tx);
    t.WriteSource("\t{\n");
    for (int cx = 0; cx < c; cx++)
    {
      std::string line = "{";
      for (int i = 0; i < m; i++)
      {
        line += FormatCodeNumber(cx < present ? centres(cx + 1, i + 1) : 0.0, 17, 26);
        if (i + 1 < m)
          line += ",";
        if (static_cast<int>(line.size()) > CentreLineWidth && i + 1 < m)
        {
          t.WriteSource("\t\t%s\n", line.c_str());
          line.clear();
        }
      }
      t.WriteSource("\t\t%s}%s\n", line.c_str(), cx + 1 < c ? "," : "");
    }
    t.WriteSource(tx + 1 < n ? "\t},\n" : "\t}\n");
  }
  t.WriteSource("};\n");
}

bool WriteKMeans(SourceTranslator& t, KMeansModel* model)
{
  ProjectClass* project = t.Project;
  const char* P = t.Prefix;
  const int n = model->CategoryCount, c = model->ClustersPerCategory, m = model->TermCount;
  const bool threshold = ThresholdCaseHolds(project, n);
  const bool text = project->TargetVariable && SourceTranslator::IsTextVariable(project->TargetVariable);
  // A category that has fewer centres than the others (none when it had
  // no training rows) loops over its own count and, without any, takes
  // the distance 1.0 as the system's predictor does.
  bool uneven = false;
  for (int tx = 0; tx < n; tx++)
    uneven = uneven || CentreCount(model, tx) != c;
  TreeWriterBase names(t, 0);
  char target[VariableNameLength * 2 + 8] = "";
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, target, sizeof(target));

  WriteClassOutputDeclarations(t, target, text, names.ProbNames);
  WriteCentreTable(t, model);
  if (uneven)
  {
    t.WriteSource("static long ClusterCount[%d] = {", n);
    for (int tx = 0; tx < n; tx++)
      t.WriteSource(tx == 0 ? "%d" : ",%d", CentreCount(model, tx));
    t.WriteSource("};\n");
  }

  WriteStatRoutineOpening(t);
  t.WriteSource("\tdouble ProbVec[%d];\n", n);
  // The threshold rule reads ProbVec alone: the cost locals would be
  // unused (and rejected by a build that treats warnings as errors).
  if (threshold)
  {
    t.WriteSource("\tdouble diff,dist,sum,BestDist,TotalDist;\n");
    t.WriteSource("\tlong cx,tx;\n");
    t.WriteSource("\tlong BestCluster,i;\n");
  }
  else
  {
    t.WriteSource("\tdouble diff,dist,sum,BestCost,BestDist,TotalDist;\n");
    t.WriteSource("\tlong cx,tx;\n");
    t.WriteSource("\tlong BestCat,BestCluster,i,j;\n");
    WriteCostMatrixC(t, n, 12, 16, false);
  }
  WriteMissingPredictionC(t, true);
  for (const std::string& name : names.ProbNames)
    t.WriteSource("\t%s = 0.0;\n", name.c_str());

  t.WriteModelInputBlock(m, model->Terms, project->KMeansMissingValues, 1.0, 0.0,
                         model->Standardize ? 5 : 0, m, 0);

  t.WriteSource("/*\n");
  t.WriteSource(" *  Find closest cluster for each target category.\n");
  t.WriteSource(" */\n");
  t.WriteSource("\tTotalDist = 0.0;\n");
  t.WriteSource("\tfor (tx=0; tx<%d; tx++) {\n", n);
  t.WriteSource("\t\t/* Check each cluster and remember which one is closest */\n");
  t.WriteSource("\t\tBestCluster = -1;\n");
  t.WriteSource("\t\tBestDist = 1e20;\n");
  if (uneven)
    t.WriteSource("\t\tfor (cx=0; cx<ClusterCount[tx]; cx++) {\n");
  else
    t.WriteSource("\t\tfor (cx=0; cx<%d; cx++) {\n", c);
  t.WriteSource("\t\t\t/* Compute the squared Euclidean distance from the input values and this cluster center */\n");
  t.WriteSource("\t\t\tdist = 0.0;\n");
  t.WriteSource("\t\t\tfor (i=0; i<%d; i++) {\n", m);
  t.WriteSource("\t\t\t\tdiff = InputValue[i] - ClusterCenter[tx][cx][i];\n");
  t.WriteSource("\t\t\t\tdist += diff * diff;\n");
  t.WriteSource("\t\t\t}\n");
  t.WriteSource("\t\t\tdist = sqrt(dist/%d);\n", m);
  t.WriteSource("\t\t\t/* Remember closest cluster */\n");
  t.WriteSource("\t\t\tif (dist < BestDist || BestCluster < 0) {\n");
  t.WriteSource("\t\t\t\tBestDist = dist;\n");
  t.WriteSource("\t\t\t\tBestCluster = cx;\n");
  t.WriteSource("\t\t\t}\n");
  t.WriteSource("\t\t}\n");
  if (uneven)
    t.WriteSource("\t\tif (BestCluster < 0) BestDist = 1.0;\t/* No cluster for this target category */\n");
  t.WriteSource("\t\t/* Store closest cluster distance for this target category */\n");
  t.WriteSource("\t\tProbVec[tx] = BestDist;\n");
  t.WriteSource("\t\tTotalDist += ProbVec[tx];\n");
  t.WriteSource("\t}\n");

  t.WriteSource("/*\n");
  t.WriteSource(" *  Convert cluster distances to probabilities.\n");
  t.WriteSource(" */\n");
  t.WriteSource("\tif (TotalDist == 0.0) {\n");
  t.WriteSource("\t\tfor (tx=0; tx<%d; tx++) {\n", n);
  t.WriteSource("\t\t\tProbVec[tx] = %s;\n", CodeNumber(1.0 / n).c_str());
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t} else {\n");
  t.WriteSource("\t\tsum = 0.0;\n");
  t.WriteSource("\t\tfor (tx=0; tx<%d; tx++) {\n", n);
  t.WriteSource("\t\t\tProbVec[tx] = 1.0 - (ProbVec[tx] / TotalDist);\n");
  t.WriteSource("\t\t\tsum += ProbVec[tx];\n");
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t\t/* Force to sum to 1.0 */\n");
  t.WriteSource("\t\tfor (tx=0; tx<%d; tx++) {\n", n);
  t.WriteSource("\t\t\tProbVec[tx] /= sum;\n");
  t.WriteSource("\t\t}\n");
  t.WriteSource("\t}\n");

  const int focus = project->FocusCategory == 1 ? 1 : 0;
  WritePosteriorBlockC(t, false, focus, focus);
  t.WriteSource("\t/* Transfer probabilities to output variables */\n");
  for (int k = 0; k < n && k < static_cast<int>(names.ProbNames.size()); k++)
    t.WriteSource("\t%s = ProbVec[%d];\n", names.ProbNames[k].c_str(), k);
  WriteCategoryDecisionC(t, n, names.CategoryTexts);
  WriteStatRoutineEnd(t, "Finished calculation.  The predicted category is in " + std::string(P) +
                            "PredictedValue.");
  return true;
}

} // namespace

bool TranslateKMeansModel(SourceTranslator& translator, char* message, int)
{
  ProjectClass* project = translator.Project;
  KMeansModel* model = project->KMeans;
  if (!model || !model->Terms || !model->Categories || model->CategoryCount < 1 ||
      model->TermCount < 1)
  {
    snprintf(message, TranslationMessageSize, "A K-means clustering model has not been generated.");
    return false;
  }
  if (!BindModelTerms(project, model->Terms, model->TermCount))
    return false;
  return WriteKMeans(translator, model);
}

void InstallKMeansTranslators()
{
  EditModelRegistration(MODEL_KMEANS)->TranslateSource = TranslateKMeansModel;
}
