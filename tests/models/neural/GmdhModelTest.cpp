// The GMDH model objects: the guards of node evaluation, the category
// choice and the formula lines of the report.
#include "GmdhTestSupport.h"
#include "project/ModelSizeTable.h"

namespace
{

// The tests compare against this constant with ==, so an expected missing result must be this very
// value and never a computed one.
const double Missing = -1e35;

// A node of a function on the given input nodes with its coefficients.
GmdhNode* MakeNode(int id, std::vector<GmdhNode*> inputs, std::vector<double> p)
{
  // The caller owns the returned node. Its inputs are only pointed to, so one input node can serve
  // several nodes, and the tests delete each node separately.
  GmdhNode* n = new GmdhNode();
  n->functionId = id;
  // Layer 0 is for input neurons, so a node with a formula starts one above it; a test that stacks
  // nodes sets the layer again itself.
  n->layer = 1;
  n->inputCount = static_cast<int>(inputs.size());
  for (size_t k = 0; k < inputs.size(); k++)
    n->inputs[k] = inputs[k];
  n->paramCount = static_cast<int>(p.size());
  n->coefficients.ReSize(static_cast<int>(p.size()));
  // Coefficients count from 1 while the vector counts from 0: p[0] becomes coefficients(1), the
  // constant term. The ReSize above has to come first, as it makes the room written to here.
  for (size_t k = 0; k < p.size(); k++)
    n->coefficients(static_cast<int>(k) + 1) = p[k];
  return n;
}

// The column counts the model's predictors, not the columns of the data file: in
// FormulaLinesFoldSigns column 0 prints as Age although y comes first in the file. Evaluation
// reads the same position of the value vector. The caller deletes the node.
GmdhNode* MakeInput(int column)
{
  GmdhNode* n = new GmdhNode();
  n->functionId = 1;
  n->inputCount = 1;
  n->inputColumn = column;
  return n;
}

} // namespace

// Each guard gives the missing value, which every neuron above passes on;
// values beside the guards are the formulas' (hand-computed).
TEST(GmdhModel, EvaluationGuardsGiveMissingValues)
{
  // No data is loaded and nothing is built: the nodes are made by hand and take their inputs from
  // the vector passed to EvaluateNode, so a bare project, model and network are enough.
  ProjectClass project;
  GmdhModel model(&project);
  GmdhNetwork net(&model);
  GmdhNode* x = MakeInput(0);
  GmdhNode* z = MakeInput(1);
  struct Case
  {
    int id;
    std::vector<double> p;
    double x, z, expected;
  };
  // The coefficients stand in the order p1, p2 and so on. The cases with u = 501 and u = 529 (23
  // squared) test a limit on the exponent itself, since exp of either is still a finite double. In
  // the last case 1e200 * 1e200 does overflow, so there the result is caught and not the exponent.
  const Case cases[] = {
      {9, {1, 2}, 3, 0, Missing},               // ratio, second input 0
      {9, {1, 2}, 3, 4, 2.5},                   // 1 + 2*3/4
      {14, {1, 2, -2}, 2, 0, Missing},          // log(x1 + p3) with x1 + p3 = 0
      {14, {1, 2, -1}, 2, 0, 1},                // 1 + 2 log 1
      {10, {1, 2, -2}, 2, 0, Missing},          // asymptotic pole
      {10, {1, 2, 0}, 2, 0, 2},                 // 1 + 2/2
      {11, {1, 2, -1, 0}, 501, 0, Missing},     // logistic, u = 501
      {11, {1, 2, -1, 0}, 0, 0, 2},             // 1 + 2/(1 + 1)
      {12, {0, 1, 0, -1}, 23, 0, Missing},      // Gaussian, u = 529
      {13, {0, 1, 1, 7}, 501, 0, Missing},      // exponential, u = p3*x1 = 501
      {13, {1, 2, 0.5, 7}, 2, 0, 1 + 2 * exp(1.0)}, // the fourth coefficient plays no part
      {5, {1e200, 1e200, 1e200}, 1e200, 0, Missing}, // not finite
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.id);
    std::vector<GmdhNode*> inputs = {x};
    // Of the functions listed only the ratio takes a second input; for the others the z of the
    // case is in the vector but no node reads it.
    if (c.id == 9)
      inputs.push_back(z);
    GmdhNode* node = MakeNode(c.id, inputs, c.p);
    GmdhNode* above = MakeNode(2, {node}, {1, 1});
    const double vector[2] = {c.x, c.z};
    const double value = net.EvaluateNode(node, false, vector);
    // The missing value has to come back exactly, from the node and from the one above it;
    // ordinary results are allowed rounding differences.
    if (c.expected == Missing)
    {
      EXPECT_EQ(value, Missing);
      EXPECT_EQ(net.EvaluateNode(above, false, vector), Missing);
    }
    else
      EXPECT_NEAR(value, c.expected, 1e-12);
    // The input nodes x and z are shared by all cases, so only the two nodes of this case go here
    // and the inputs after the last use.
    delete above;
    delete node;
  }
  // Here the missing value comes from the data row and not from a guard in a formula.
  const double missingInput[2] = {Missing, 1};
  GmdhNode* linear = MakeNode(2, {x}, {1, 1});
  EXPECT_EQ(net.EvaluateNode(linear, false, missingInput), Missing);
  delete linear;
  delete x;
  delete z;
}

// With one network the output is the probability of category 1, cut to the range 0 to 1, and an
// even 0.5 goes to category 0. With several networks the largest output wins, the first one on a
// tie, and the outputs are scaled to sum to 1: 0.8, 0.8, 0.4 add up to 2 and give 0.4, 0.4, 0.2.
// In the case 1.5, 1, 2 the winner takes the whole probability instead of a share of 4.5.
TEST(GmdhModel, CategoryChoiceAndProbabilities)
{
  ProjectClass project;
  GmdhModel model(&project);
  struct Case
  {
    std::vector<double> outputs;
    int category;
    std::vector<double> probabilities;
  };
  const Case cases[] = {
      {{0.5}, 0, {0.5, 0.5}},
      {{1.7}, 1, {0, 1}},
      {{-0.2}, 0, {1, 0}},
      {{0.2, 0.6, 0.2}, 1, {0.2, 0.6, 0.2}},
      {{0.4, 0.4, 0.2}, 0, {0.4, 0.4, 0.2}},
      {{0.8, 0.8, 0.4}, 0, {0.4, 0.4, 0.2}},
      // All at or below 0: the default category (2 here).
      {{0, -1, -0.5}, 2, {0, 0, 1}},
      {{1.5, 1, 2}, 2, {0, 0, 1}},
  };
  // The default is stored as a double and cut to a whole number: 2.7 means category 2, where
  // rounding would give 3.
  model.targetDefault = 2.7;
  for (const Case& c : cases)
  {
    // One output stands for two categories, so the probability array may be longer than the
    // network count; otherwise the two are equal.
    model.networkCount = static_cast<int>(c.outputs.size());
    // No expected probability is -1, so an entry that ChooseCategory leaves unwritten fails the
    // comparison.
    std::vector<double> p(c.probabilities.size(), -1);
    EXPECT_EQ(model.ChooseCategory(c.outputs.data(), p.data()), c.category);
    for (size_t k = 0; k < p.size(); k++)
      EXPECT_NEAR(p[k], c.probabilities[k], 1e-15);
  }
  // A fixed threshold moves the two-category cut. The threshold belongs to
  // the focus category: category 0 is compared with its own form of it.
  struct ThresholdCase
  {
    int focus;
    double output; // P1
    int category;
  };
  const ThresholdCase thresholds[] = {
      {0, 0.75, 1}, // P0 = 0.25 < 0.3
      {0, 0.65, 0},
      {1, 0.35, 1}, // P1 = 0.35 > 0.3: P0 = 0.65 < 0.7
      {1, 0.25, 0},
  };
  // These three settings together put the fixed threshold in force; the cases above ran without
  // them, with the cut at 0.5.
  project.TargetIsCategorical = true;
  project.MisclassificationMode = 3;
  project.ProbabilityThreshold = 0.3;
  model.networkCount = 1;
  for (const ThresholdCase& c : thresholds)
  {
    project.FocusCategory = c.focus;
    // For focus 1, P1 > 0.3 is the same as P0 < 0.7, so category 0 gets 1 - 0.3. Output 0.35 then
    // gives P0 = 0.65, below 0.7, and category 1, where the plain cut at 0.5 would give category
    // 0.
    project.FirstCategoryThreshold = c.focus != 0 ? 1.0 - 0.3 : 0.3;
    EXPECT_EQ(model.ChooseCategory(&c.output, nullptr), c.category)
        << "focus " << c.focus << " output " << c.output;
  }
}

// The report's formula lines fold the coefficients' signs into the
// formula's operators.
TEST(GmdhModel, FormulaLinesFoldSigns)
{
  ScratchFolder folder;
  std::string path = folder.Path("ages.csv");
  std::ofstream(path, std::ios::binary)
      << "y{T},Age{P},Weight{P}\n1,20,60\n2,30,65\n3,35,80\n5,50,70\n4,45,75\n6,60,90\n"
      << "2,25,62\n3,40,71\n5,55,85\n1,22,68\n4,48,66\n6,58,79\n";
  ProjectClass project;
  // The build is run for the variable names and for a real network to pass to the formatter. The
  // nodes formatted below are made by hand and never join that network.
  ASSERT_EQ(RunGmdh(project, path, 1, [](ProjectClass& p) { p.GmdhFunctionMask = 1 << 3; }),
            RESULT_SUCCESS);
  GmdhModel* model = project.Gmdh;
  ASSERT_NE(model, nullptr);
  GmdhNetwork* net = model->networks[0];
  GmdhNode* age = MakeInput(0);
  GmdhNode* n5 = MakeNode(2, {age}, {0, 1});
  // A node used as an input is printed by its number, hence N(5) in the expected lines.
  n5->index = 5;
  struct Case
  {
    int id;
    std::vector<GmdhNode*> inputs;
    std::vector<double> p;
    // Index 0 is the output neuron and is printed under the target name passed in, "y"; any other
    // index prints as N(index).
    int index;
    const char* line;
  };
  // In the logistic line p3 is printed negated and p4 is subtracted, so -2 and -0.5 come out as
  // 2*(Age+0.5). The exponential's fourth coefficient, 9, does not appear in its line.
  const Case cases[] = {
      {6, {age, n5}, {1.5, -2, 0.25, 3, -0.5, 0.1}, 3,
       "N(3) = 1.5-2*Age+0.25*Age^2+3*N(5)-0.5*N(5)^2+0.1*Age*N(5)"},
      {11, {age}, {1, 2, -2, -0.5}, 0, "y = 1+2/(1+exp(2*(Age+0.5)))"},
      {10, {n5}, {-1, -3, -4}, 2, "N(2) = -1-3/(N(5)-4)"},
      {13, {age}, {1, -2, 0.5, 9}, 4, "N(4) = 1-2*exp(0.5*Age)"},
  };
  for (const Case& c : cases)
  {
    GmdhNode* node = MakeNode(c.id, c.inputs, c.p);
    node->index = c.index;
    char line[2000];
    FormatGmdhNodeFormula(&project, model, net, "y", node, line, sizeof(line));
    EXPECT_STREQ(line, c.line);
    delete node;
  }
  delete n5;
  delete age;
}

// The size summary of the layers, as written by hand from the format lines:
// rows up to the first without a training figure, the optimal size marked;
// without validation the validation column is left out. The node array
// holds the nodes above layer 0 by number.
TEST(GmdhModel, SizeSummaryAndNodeArray)
{
  ProjectClass project;
  project.GmdhValidationPercent = 25;
  // Only the two error fields are filled below and the rest stay 0, so the layer numbers in the
  // expected text are the positions of the rows.
  project.ModelSizeRows = static_cast<ModelSizeRow*>(calloc(4, sizeof(ModelSizeRow)));
  project.ModelSizeRowCount = 4;
  // Row 2 lacks just its validation figure and is printed with a dot; row 3 lacks the training
  // figure, which ends the table before it.
  const double figures[4][2] = {{80, 82.5}, {40.25, 45}, {30, Missing}, {Missing, Missing}};
  for (int i = 0; i < 4; i++)
  {
    project.ModelSizeRows[i].trainingError = figures[i][0];
    project.ModelSizeRows[i].validationError = figures[i][1];
  }
  // The three summaries go into one report, one after the other. The second argument is the row to
  // be marked as optimal, and validation method 1 is the one that drops the validation column.
  project.GmdhValidationMethod = 3;
  WriteGmdhSizeSummary(&project, 1);
  project.GmdhValidationMethod = 1;
  WriteGmdhSizeSummaryCategorical(&project, 2);
  project.GmdhValidationMethod = 3;
  WriteGmdhSizeSummaryCategorical(&project, 0);
  // A table's last row has no line end of its own; the blank lines before the next title supply
  // it. Residuals are printed with six decimals, misclassifications with four.
  const std::string expected =
      "\n\n  ============  Model Size Summary Report  ============\n\n"
      "Network size evaluation was performed using a 25% hold-back sample.\n\n"
      "Layers   % Training residual  % Validation residual\n"
      "------  -------------------  ---------------------\n"
      "    0          80.000000             82.500000\n"
      "    1          40.250000             45.000000 <-- Optimal size\n"
      "    2          30.000000                .      "
      "\n\n  ============  Model Size Summary Report  ============\n\n"
      "Network size evaluation was performed using a 25% hold-back sample.\n\n"
      "Layers   % Training Misclassifications\n"
      "------  -----------------------------\n"
      "    0              80.0000\n"
      "    1              40.2500\n"
      "    2              30.0000 <-- Optimal size"
      "\n\n  ============  Model Size Summary Report  ============\n\n"
      "Network size evaluation was performed using a 25% hold-back sample.\n\n"
      "Layers   % Training Misclassifications  % Validation Misclassifications\n"
      "------  -----------------------------  -------------------------------\n"
      "    0              80.0000                        82.5000 <-- Optimal size\n"
      "    1              40.2500                        45.0000\n"
      "    2              30.0000                          .";
  // The caller frees the report text. Carriage returns are dropped so that the expected text needs
  // plain line feeds only.
  char* text = project.GetReportText();
  std::string report;
  for (const char* c = text; c && *c; c++)
    if (*c != '\r')
      report += *c;
  free(text);
  EXPECT_EQ(report, expected);

  GmdhModel model(&project);
  GmdhNetwork net(&model);
  GmdhNode* age = MakeInput(0);
  GmdhNode* n1 = MakeNode(2, {age}, {0, 1});
  // The output node takes both n1 and the input itself, so the collector meets nodes of different
  // layers among its inputs.
  GmdhNode* n0 = MakeNode(6, {n1, age}, {1, 1, 1, 1, 1, 1});
  n1->layer = 1;
  n1->index = 1;
  n0->layer = 2;
  n0->index = 0;
  net.outputNode = n0;
  // The input neuron is not counted: the array has room for the numbered nodes 0 and 1 only.
  net.nodeCount = 2;
  GmdhNode** nodes = CollectGmdhNodes(&net);
  ASSERT_NE(nodes, nullptr);
  EXPECT_EQ(nodes[0], n0);
  EXPECT_EQ(nodes[1], n1);
  // Only the array is freed here; the nodes it points to still belong to the test.
  free(nodes);
  // The network outlives the nodes deleted below, so it must let go of its output node before they
  // are gone.
  net.outputNode = nullptr;
  delete n0;
  delete n1;
  delete age;
}

namespace
{

// Size tables of n networks with rows numbered 0..rows-1, values 0.
void AllocateSizeTablesForTest(ProjectClass* project, GmdhModel* model, int networks, int rows)
{
  // The network pointers stay null, because the size tables need only the number of networks and
  // rows. Both counts are set before the tables are allocated.
  model->networkCount = networks;
  model->networks = static_cast<GmdhNetwork**>(calloc(networks, sizeof(GmdhNetwork*)));
  model->sizeRowCount = rows;
  ASSERT_TRUE(AllocateGmdhSizeTables(project, model, rows));
}

} // namespace

// Clearing puts every row of every network back as allocated (its size
// kept, contributions and figures 0); copying takes the rows of another
// model of the same shape, and refuses one of another shape untouched.
TEST(GmdhModel, SizeTablesClearAndCopy)
{
  ProjectClass project;
  GmdhModel source(&project), target(&project), narrow(&project);
  AllocateSizeTablesForTest(&project, &source, 2, 3);
  AllocateSizeTablesForTest(&project, &target, 2, 3);
  AllocateSizeTablesForTest(&project, &narrow, 2, 2);
  for (int n = 0; n < 2; n++)
    for (int i = 0; i < 3; i++)
    {
      // Each figure encodes its place: the tens give the network, the units the row and the
      // fraction the field, so 12.5 is the training error of row 2 in network 1. A mixed-up copy
      // would show, and the fractions are exact in binary, which allows comparison without a
      // tolerance.
      ModelSizeRow& row = source.sizeTables[n][i];
      row.contributions = n + 1;
      row.trainingError = 10 * n + i + 0.5;
      row.trainingMeasure2 = 10 * n + i + 0.25;
      row.validationError = Missing;
      row.validationMeasure2 = 10 * n + i + 0.75;
      row.extra = 7;
    }

  ASSERT_TRUE(CopyGmdhSizeTables(&source, &target));
  for (int n = 0; n < 2; n++)
    for (int i = 0; i < 3; i++)
    {
      const ModelSizeRow& row = target.sizeTables[n][i];
      // The loop above never set the size; the row numbers come from the allocation.
      EXPECT_EQ(i, row.size);
      EXPECT_EQ(n + 1, row.contributions);
      EXPECT_EQ(10 * n + i + 0.5, row.trainingError);
      EXPECT_EQ(10 * n + i + 0.25, row.trainingMeasure2);
      EXPECT_EQ(Missing, row.validationError);
      EXPECT_EQ(10 * n + i + 0.75, row.validationMeasure2);
      EXPECT_EQ(7, row.extra);
    }
  // The 3 is a mark that a refused copy must leave in place. Row 0 of network 0 is checked too, as
  // a copy that began before noticing the shape would have put 0.5 there.
  narrow.sizeTables[1][1].trainingError = 3;
  EXPECT_FALSE(CopyGmdhSizeTables(&source, &narrow));
  EXPECT_EQ(3, narrow.sizeTables[1][1].trainingError);
  EXPECT_EQ(0, narrow.sizeTables[0][0].trainingError);

  ClearGmdhSizeTables(&target);
  for (int n = 0; n < 2; n++)
    for (int i = 0; i < 3; i++)
    {
      const ModelSizeRow& row = target.sizeTables[n][i];
      EXPECT_EQ(i, row.size);
      EXPECT_EQ(0, row.contributions);
      EXPECT_EQ(0, row.trainingError);
      EXPECT_EQ(0, row.trainingMeasure2);
      EXPECT_EQ(0, row.validationError);
      EXPECT_EQ(0, row.validationMeasure2);
      EXPECT_EQ(0, row.extra);
    }
  // The source is a set of its own.
  EXPECT_EQ(1.5, source.sizeTables[0][1].trainingError);
  // A null model is allowed and counts as having no networks.
  EXPECT_EQ(2, GmdhNetworkCount(&source));
  EXPECT_EQ(0, GmdhNetworkCount(nullptr));
}

// The build's size-table arithmetic by hand: two networks' rows added
// (rows without contributions skipped), averaged where more than one
// network contributed, and rows nobody reached marked missing.
TEST(GmdhModel, SizeRowsAddAverageAndMarkEmpty)
{
  ProjectClass project;
  GmdhModel model(&project);
  AllocateSizeTablesForTest(&project, &model, 2, 4);
  // The 9s and 7s stand in rows with 0 contributions, so they would spoil the sums if such rows
  // were added.
  const struct { int contributions; double figures[4]; } rows[2][4] = {
      {{1, {40, 41, 42, 43}}, {1, {20, 21, 22, 23}}, {0, {9, 9, 9, 9}}, {0, {0, 0, 0, 0}}},
      {{1, {60, 61, 62, 63}}, {0, {7, 7, 7, 7}}, {2, {10, 12, 14, 16}}, {0, {0, 0, 0, 0}}}};
  ModelSizeRow* total = project.AllocateModelSizeTable(4, true, nullptr, nullptr);
  ASSERT_NE(total, nullptr);
  for (int n = 0; n < 2; n++)
  {
    for (int i = 0; i < 4; i++)
    {
      ModelSizeRow& r = model.sizeTables[n][i];
      r.contributions = rows[n][i].contributions;
      r.trainingError = rows[n][i].figures[0];
      r.trainingMeasure2 = rows[n][i].figures[1];
      r.validationError = rows[n][i].figures[2];
      r.validationMeasure2 = rows[n][i].figures[3];
    }
    // Figures are added as they are and not weighted by contributions: row 0 becomes 40 + 60 = 100
    // with 2 contributions, and row 2 takes 10 along with its count of 2.
    AddModelSizeRows(model.sizeTables[n], total, 4);
  }
  const int contributions[4] = {2, 1, 2, 0};
  const double added[4][4] = {{100, 102, 104, 106}, {20, 21, 22, 23}, {10, 12, 14, 16}, {0, 0, 0, 0}};
  for (int i = 0; i < 4; i++)
  {
    EXPECT_EQ(total[i].size, i);
    EXPECT_EQ(total[i].contributions, contributions[i]) << i;
    EXPECT_EQ(total[i].trainingError, added[i][0]) << i;
    EXPECT_EQ(total[i].trainingMeasure2, added[i][1]) << i;
    EXPECT_EQ(total[i].validationError, added[i][2]) << i;
    EXPECT_EQ(total[i].validationMeasure2, added[i][3]) << i;
  }
  // Each sum is divided by its contributions, which then drop to 1: row 0 gives 100 / 2 = 50 and
  // row 2 gives 10 / 2 = 5, while row 1 with one contribution keeps its 20.
  AverageModelSizeRows(total, 4);
  MarkEmptyModelSizeRows(&project, total, 4);
  const double averaged[3][4] = {{50, 51, 52, 53}, {20, 21, 22, 23}, {5, 6, 7, 8}};
  for (int i = 0; i < 3; i++)
  {
    EXPECT_EQ(total[i].contributions, 1) << i;
    EXPECT_EQ(total[i].trainingError, averaged[i][0]) << i;
    EXPECT_EQ(total[i].trainingMeasure2, averaged[i][1]) << i;
    EXPECT_EQ(total[i].validationError, averaged[i][2]) << i;
    EXPECT_EQ(total[i].validationMeasure2, averaged[i][3]) << i;
  }
  // Row 3 keeps its count of 0, and only its figures change from 0 to missing, so an unreached
  // size cannot pass for one with no error.
  EXPECT_EQ(total[3].contributions, 0);
  EXPECT_EQ(total[3].trainingError, Missing);
  EXPECT_EQ(total[3].trainingMeasure2, Missing);
  EXPECT_EQ(total[3].validationError, Missing);
  EXPECT_EQ(total[3].validationMeasure2, Missing);
  free(total);
}
