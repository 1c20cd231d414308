#include "models/trees/boost/BoostWork.h"

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeReport.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

BoostWork::BoostWork(ProjectClass* project, const BoostBuildArgs& args)
    : Project(project), Args(args), Weights(args.Weights)
{
  const int rows = project->RowCount > 0 ? project->RowCount : 1;
  Targets.resize(rows);
  SortWork.resize(rows);
  for (int row = 0; row < project->RowCount; row++)
    Targets[row] = project->GetTargetValue(row);
  if (!Weights)
  {
    const double* given = project->TargetBalancing == 3 && project->BalancedRowWeights
                              ? project->BalancedRowWeights
                              : project->RowWeights;
    OwnWeights.assign(rows, 1.0);
    if (given)
      for (int row = 0; row < project->RowCount; row++)
        OwnWeights[row] = given[row];
    Weights = OwnWeights.data();
  }
}

int BoostWork::SubsampleCount(int N) const
{
  const double s = Project->BoostRowProportion;
  if (s >= 1.0)
    return N;
  const int n = static_cast<int>(s * N);
  return n > 0 ? n : 1;
}

bool BoostWork::Stopped() const
{
  return Project->CheckStop();
}

TreeClass* BoostWork::GrowTreeOn(const BitSet& rows, double* targets) const
{
  TreeClass* tree = MakeBoostTree(Project, rows, targets, Weights, Args.PredictorsPerSplit);
  if (tree && GrowBoostTree(Project, tree, Args.Mode) && !Stopped())
    return tree;
  delete tree;
  return nullptr;
}

void BoostWork::AddTreeToScores(TreeClass* tree, const BitSet& treeRows, double* F) const
{
  std::vector<GroupClass*> leaves(CountTerminalGroups(tree->Root) + 1);
  const int count = ListTerminalGroups(tree, leaves.data());
  for (int i = 0; i < count; i++)
  {
    const double value = BoostGroupValue(leaves[i]);
    for (int row : leaves[i]->Rows)
      F[row] += value;
  }
  const BitSet& R = *Args.Rows;
  for (int row = R.NextSetBit(-1); row >= 0; row = R.NextSetBit(row))
    if (!treeRows.TestBit(row))
      F[row] += BoostLeafValue(Project, tree, row);
  if (Args.Validation)
    for (int row = Args.Validation->NextSetBit(-1); row >= 0;
         row = Args.Validation->NextSetBit(row))
      F[row] += BoostLeafValue(Project, tree, row);
}

void ClassFigures::Add(ProjectClass* project, int actual, int predicted, double weight)
{
  if (actual < 0)
    return;
  Total += weight;
  if (actual != predicted)
    Misclassified += weight;
  Cost += weight * project->MisclassificationCost(actual, predicted);
  const int focus = FocusReportCategory(project);
  if (focus < 0)
    return;
  if (predicted == focus)
  {
    PredictedFocus += weight;
    if (actual != focus)
      PredictedFocusWrong += weight;
  }
  if (actual == focus)
  {
    ActualFocus += weight;
    if (predicted != focus)
      ActualFocusMissed += weight;
  }
}

void ClassFigures::Store(TreeStatsEntry* entry, int base) const
{
  entry->Value[base + STAT_MISCLASSIFIED] = MisclassifiedRate();
  entry->Value[base + STAT_COST] = CostRate();
  entry->Value[base + STAT_FOCUS_IMPURITY] =
      PredictedFocusWrong / (PredictedFocus != 0.0 ? PredictedFocus : 1.0);
  entry->Value[base + STAT_FOCUS_LOSS] =
      ActualFocusMissed / (ActualFocus != 0.0 ? ActualFocus : 1.0);
}

void ClassFigures::AddTo(TreeStatsEntry* entry) const
{
  TreeStatsEntry own = {};
  Store(&own, 0);
  for (int i : {STAT_MISCLASSIFIED, STAT_COST, STAT_FOCUS_IMPURITY, STAT_FOCUS_LOSS})
    entry->Value[i] += own.Value[i];
}
