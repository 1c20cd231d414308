// The diagram's measures that no drawing step calls: centring a printed
// page in a width, the step between lines of node text, and the half-width
// at which a split text would break.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <string>

#include "charts/model/ChartClass.h"
#include "models/trees/core/GroupClass.h"
#include "tests/charts/ChartTestSupport.h"

// A root with two children on page 1 and a grandchild on page 2; the right
// child is placed, so it moves at its saved position.
TEST(TreeMeasures, CentringMovesOnePageByHalfTheRoomLeft)
{
  auto* root = new GroupClass();
  root->Left = new GroupClass();
  root->Right = new GroupClass();
  root->Right->Left = new GroupClass();
  root->Right->Right = new GroupClass();
  GroupClass* left = root->Left;
  GroupClass* right = root->Right;
  GroupClass* other = right->Left;
  for (GroupClass* g : {root, left, right})
    g->DiagramPage = 1;
  other->DiagramPage = 2;
  right->Right->DiagramPage = 2;
  root->DiagramX = 100, root->DiagramY = 0;
  left->DiagramX = 50, left->DiagramY = 60;
  right->DiagramX = 150, right->DiagramY = 60;
  right->SetDiagramPlaced(true); // saves (150, 60)
  right->DiagramX = 900;         // a later layout's position, not used while placed
  other->DiagramX = 10;

  ChartClass chart;
  chart.BoxWidth = 40;
  chart.BoxHeight = 30;
  chart.CentrePage(root, 1, 300);
  // Boxes span x 50 - 20 = 30 to 150 + 20 = 170: 140 across; y 0 to 60 +
  // 30 = 90 down. Each group of page 1 moves (300 - 140) / 2 = 80.
  EXPECT_EQ(chart.CentredSpanX, 140);
  EXPECT_EQ(chart.CentredSpanY, 90);
  EXPECT_EQ(root->DiagramX, 180);
  EXPECT_EQ(left->DiagramX, 130);
  EXPECT_EQ(right->SavedDiagramX, 230);
  EXPECT_EQ(right->DiagramX, 900);
  EXPECT_EQ(right->GetDiagramX(), 230);
  EXPECT_EQ(other->DiagramX, 10); // page 2 stays
  EXPECT_EQ(root->DiagramY, 0);   // nothing moves down

  // A width narrower than the span moves the page left: (100 - 140) / 2 = -20.
  chart.CentrePage(root, 1, 100);
  EXPECT_EQ(root->DiagramX, 160);
  // A page without groups records no span.
  chart.CentrePage(root, 7, 300);
  EXPECT_EQ(chart.CentredSpanX, 0);
  delete root;
}

TEST(TreeMeasures, LineHeightAndHalfWidthOfSplitTexts)
{
  EnsureGuiApplication();
  ChartClass chart;
  // The node font: DejaVu Sans of 14 pixels at scale 1.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(14);
  EXPECT_EQ(chart.NodeLineHeight(), QFontMetrics(font).height() + 1);

  const QFontMetrics metrics(font);
  auto width = [&metrics](const char* text) {
    return metrics.horizontalAdvance(QString::fromUtf8(text));
  };
  // Four equal words w with spaces s: the whole is 4w + 3s, so half is
  // 2w + 1.5s. "xxx xxx" (2w + s) falls short; "xxx xxx xxx" (3w + 2s) is
  // the first to reach it.
  EXPECT_EQ(chart.SplitTextHalfWidth("xxx xxx xxx xxx"), width("xxx xxx xxx"));
  // A first word wider than the rest together is the answer on its own.
  EXPECT_EQ(chart.SplitTextHalfWidth("Wwwwwwwwwwww < 1"), width("Wwwwwwwwwwww"));
  // No space reaches half: the whole text.
  EXPECT_EQ(chart.SplitTextHalfWidth("a b Wwwwwwwwwwww"), width("a b Wwwwwwwwwwww"));
  EXPECT_EQ(chart.SplitTextHalfWidth("single"), width("single"));
}
