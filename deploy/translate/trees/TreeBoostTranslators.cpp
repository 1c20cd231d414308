// The translators of a TreeBoost model (model type 2): the series list of
// the project handed to the tree writers of each language, which take the
// initial values and first trees of the series and read a terminal group's
// value through TerminalValue.
#include <vector>

#include "deploy/translate/trees/TreeSasTranslation.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/SwitchTranslation.h"
#include "deploy/translate/trees/TreeBoostTranslators.h"
#include "deploy/translate/trees/TreeTranslation.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "project/ProjectClass.h"

namespace
{

// The series of the project in order; empty without a built series.
std::vector<TreeSeriesInput> ListSeries(ProjectClass* project)
{
  std::vector<TreeSeriesInput> list;
  for (TreeBoostSeries* s = project->BoostSeries; s; s = s->Next)
    list.push_back({s->InitialValue, s->Trees});
  return list;
}

// Writes the series with the writer of one language: a regression, two
// categories (one series) or more.
template <class Writer>
bool WriteSeries(Writer& writer, ProjectClass* project,
                 bool (Writer::*regression)(const TreeSeriesInput&),
                 bool (Writer::*binary)(const TreeSeriesInput&),
                 bool (Writer::*multiclass)(const std::vector<TreeSeriesInput>&))
{
  std::vector<TreeSeriesInput> series = ListSeries(project);
  if (series.empty())
    return false;
  writer.TerminalValue = BoostGroupValue;
  if (!project->TargetIsCategorical)
    return (writer.*regression)(series[0]);
  if (series.size() > 1)
    return (writer.*multiclass)(series);
  return (writer.*binary)(series[0]);
}

} // namespace

bool TranslateTreeBoost(SourceTranslator& t, char* message, int)
{
  if (!t.Project->BoostSeries)
  {
    snprintf(message, TranslationMessageSize, "No model has been built for the project.");
    return false;
  }
  TreeSourceWriter writer(t, TREE_KIND_BOOST);
  return WriteSeries(writer, t.Project, &TreeSourceWriter::TranslateTreeBoostRegression,
                     &TreeSourceWriter::TranslateTreeBoostBinary,
                     &TreeSourceWriter::TranslateTreeBoostMulticlass);
}

bool TranslateTreeBoostSwitch(SourceTranslator& t, char*, int)
{
  SwitchTreeWriter writer(t, TREE_KIND_BOOST);
  return WriteSeries(writer, t.Project, &SwitchTreeWriter::WriteTreeBoostRegression,
                     &SwitchTreeWriter::WriteTreeBoostBinary,
                     &SwitchTreeWriter::WriteTreeBoostMulticlass);
}

bool TranslateTreeBoostSas(SourceTranslator& t, char*, int)
{
  SasTreeWriter writer(t, TREE_KIND_BOOST);
  return WriteSeries(writer, t.Project, &SasTreeWriter::WriteTreeBoostRegression,
                     &SasTreeWriter::WriteTreeBoostBinary,
                     &SasTreeWriter::WriteTreeBoostMulticlass);
}

void WriteTreeBoostComment(SourceTranslator& t)
{
  ProjectClass* project = t.Project;
  t.WriteSource(" *  Maximum tree depth: %d\n", project->BoostTreeDepth);
  if (project->BoostLimitNodes)
    t.WriteSource(" *  Maximum number of terminal nodes: %d\n", project->BoostMaxNodes);
}
