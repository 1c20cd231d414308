// The importance chart with long variable names: every name shows whole,
// inside the chart and clear of the other labels and of the leader lines.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "charts/model/ChartClass.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"
#include "tests/charts/ChartPixels.h"
#include "tests/charts/ChartTestSupport.h"
#include "tests/charts/ExampleTree.h"

namespace
{
// The columns of R's MASS::biopsy, lengthened to 30 characters each, in
// falling order of importance.
const char* const LongNames[] = {
    "clump_thickness_in_the_sample_", "uniformity_of_cell_size_in_the",
    "uniformity_of_cell_shape_in_th", "marginal_adhesion_in_the_sampl",
    "single_epithelial_cell_size_in", "bare_nuclei_in_the_sample_____",
    "bland_chromatin_in_the_sample_", "mitoses_in_the_sample_________",
    "normal_nucleoli_in_the_sample_"};

// Draws the importance chart of a project whose first predictors carry the
// given names and importances 0.9, 0.8, ...; the others none.
void DrawImportance(ExampleTree* tree, const std::vector<std::string>& names, int width,
                    ChartClass* chart)
{
  size_t next = 0;
  for (VarClass* v = tree->Project.Variables; v; v = v->Next)
  {
    v->Importance = 0;
    if (v == tree->Project.TargetVariable || next >= names.size())
      continue;
    snprintf(v->Name, sizeof v->Name, "%s", names[next].c_str());
    v->Importance = 0.9 - 0.05 * static_cast<double>(next);
    next++;
  }
  ChartRequest request;
  request.Code = VariableImportance;
  request.Project = &tree->Project;
  request.Width = width;
  request.Height = 700;
  ASSERT_TRUE(chart->Draw(&request)) << chart->FailureText;
}

// Every label inside the bitmap, with ink in it, apart from the other
// labels, and no leader line crossing a label but its own.
void ExpectLabelsClear(const ChartClass& chart, size_t count)
{
  const QImage& bitmap = chart.Bitmap();
  ASSERT_EQ(chart.LabelBoxes.size(), count);
  ASSERT_EQ(chart.LabelLeaders.size(), count);
  const QRect whole(0, 0, bitmap.width(), bitmap.height());
  for (size_t i = 0; i < count; i++)
  {
    const QRect& box = chart.LabelBoxes[i];
    EXPECT_TRUE(whole.contains(box)) << "label " << i;
    bool ink = false;
    for (int y = box.top(); y <= box.bottom() && !ink; y++)
      for (int x = box.left(); x <= box.right() && !ink; x++)
        ink = whole.contains(x, y) && IsInk(PixelAt(bitmap, x, y));
    EXPECT_TRUE(ink) << "label " << i;
    for (size_t j = 0; j < count; j++)
    {
      if (j == i)
        continue;
      EXPECT_FALSE(box.adjusted(-1, -1, 1, 1).intersects(chart.LabelBoxes[j]))
          << "labels " << i << " and " << j;
      EXPECT_FALSE(box.adjusted(-1, -1, 1, 1).intersects(chart.LabelLeaders[j]))
          << "label " << i << " and the leader of " << j;
    }
  }
}
} // namespace

TEST(ImportanceLabels, LongNamesShowWholeAndClearOfTheLeaders)
{
  EnsureGuiApplication();
  ExampleTree tree("breast_cancer.csv", "diagnosis", nullptr);
  const std::vector<std::string> names(std::begin(LongNames), std::end(LongNames));
  for (int width : {850, 600, 1400})
  {
    SCOPED_TRACE(width);
    ChartClass chart;
    DrawImportance(&tree, names, width, &chart);
    ASSERT_EQ(chart.Bars.size(), names.size());
    for (size_t i = 0; i < names.size(); i++)
      EXPECT_EQ(chart.Bars[i].first, names[i]);
    ExpectLabelsClear(chart, names.size());
  }
  // Short names keep their one row of level text under the bars.
  ChartClass chart;
  DrawImportance(&tree, {"radius", "texture", "area"}, 850, &chart);
  ExpectLabelsClear(chart, 3);
  ASSERT_EQ(chart.LabelBoxes.size(), 3u);
  EXPECT_EQ(chart.LabelBoxes[0].top(), chart.LabelBoxes[1].top());
  EXPECT_GT(chart.LabelBoxes[1].width(), chart.LabelBoxes[1].height());
}
