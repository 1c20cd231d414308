#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "TableTestSupport.h"
#include "project/RowPredictors.h"

namespace
{

// Predicts the category stored in data column 1.
double PredictStoredCategory(ProjectClass* project, void*, double* values, double* probabilities)
{
  // The caller may pass null when it wants no probabilities, and the loop is then skipped.
  // Otherwise the stored category gets 1 and the others 0, so a stored 1 among three categories
  // gives 0, 1, 0.
  for (int c = 0; probabilities && c < project->TargetCategoryCount; c++)
    probabilities[c] = c == static_cast<int>(values[1]) ? 1.0 : 0.0;
  return values[1];
}

// A project whose rows come from a fixture of "actual predicted ... weight"
// lines; predictions are made through the one-row dispatch.
struct FixtureRows
{
  // The weight's position differs between fixture files, so the caller names it by its zero-based
  // index. Each line must have more fields than that index, as the fields are read without a
  // check.
  FixtureRows(const std::string& name, const std::vector<std::string>& categories,
              int weightField)
      : lines(ReadFixtureLines(name)), data(static_cast<int>(lines.size()), categories)
  {
    for (size_t r = 0; r < lines.size(); r++)
    {
      std::istringstream in(lines[r]);
      std::vector<double> fields;
      double value;
      // Reading stops at the end of the line or at the first text that is not a number.
      while (in >> value)
        fields.push_back(value);
      data.SetTarget(static_cast<int>(r), fields[0]);
      // Each row holds two values, so r * 2 + 1 is the row's column 1, the one
      // PredictStoredCategory returns.
      data.project.DataMatrix[r * 2 + 1] = fields[1];
      data.SetWeight(static_cast<int>(r), fields[weightField]);
    }
    SetRowPredictor(ROW_PREDICTOR_LDA, PredictStoredCategory);
    data.project.ModelType = MODEL_LDA;
    // The predictor ignores its model argument, so the address merely stands for a model that is
    // present. It must not be used as a real LdaModel.
    data.project.Lda = reinterpret_cast<LdaModel*>(&data);
  }
  ~FixtureRows()
  {
    // This runs before the members are destroyed, so the project no longer holds the false model
    // address when its own destructor starts. Clearing the registration keeps the predictor from
    // serving later tests.
    data.project.Lda = nullptr;
    SetRowPredictor(ROW_PREDICTOR_LDA, nullptr);
  }

  // The order of these two members matters: data is sized from lines.size(), and members are
  // initialised in the order of declaration.
  std::vector<std::string> lines;
  TableProject data;
};

// The values of every <tag>...</tag> of an XML text, in order.
std::vector<double> XmlValues(const std::string& xml, const std::string& tag)
{
  std::vector<double> values;
  std::string open = "<" + tag + ">";
  // The next search starts one character after the last hit, so no element is found twice. Number
  // parsing ends at the closing tag. A tag that does not occur gives an empty vector.
  for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1))
    values.push_back(atof(xml.c_str() + at + open.size()));
  return values;
}

// A two-category matrix (categories No and Yes, focus Yes) with the four counts.
void FillBinary(ConfusionMatrix& m, double tp, double fn, double fp, double tn)
{
  // Cell takes the actual category first and the predicted one second, so a false negative is
  // Cell(1, 0). The total is set by hand because no rows are tallied. The caller must call Free on
  // the matrix.
  m.Init(1);
  m.Resize(2, 1);
  m.Cell(1, 1) = tp;
  m.Cell(1, 0) = fn;
  m.Cell(0, 1) = fp;
  m.Cell(0, 0) = tn;
  m.totalWeight = tp + fn + fp + tn;
}

} // namespace

TEST(ClassificationStatisticsTest, TwoCategoryFiguresIntoReportAndText)
{
  TableProject data(1, {"No", "Yes"});
  data.project.FocusCategory = 1;
  ConfusionMatrix m;
  // Accuracy is 85/100, sensitivity 40/50, specificity 45/50, PPV 40/45 and NPV 45/55. The
  // F-measure is 2 * 40 / (2 * 40 + 5 + 10) = 0.8421.
  FillBinary(m, 40, 10, 5, 45);
  // An area of -1 means that there is none, so no AUC line or element appears.
  data.project.WriteClassificationStatistics(&m, -1, "Sensitivity and Specificity", nullptr);
  const char* expected = "\n--------  Sensitivity and Specificity  --------\n\n"
                         "  Total records = 100\n"
                         "  Positive/Negative ratio = 1.0000\n"
                         "  Accuracy = 85.00%\n"
                         "  True positive (TP) = 40  (40.00%)\n"
                         "  True negative (TN) = 45  (45.00%)\n"
                         "  False positive (FP) = 5  (5.00%)\n"
                         "  False negative (FN) = 10  (10.00%)\n"
                         "  Sensitivity = 80.00%\n"
                         "  Specificity = 90.00%\n"
                         "  Geometric mean of sensitivity and specificity = 84.85%\n"
                         "  Positive Predictive Value (PPV) = 88.89%\n"
                         "  Negative Predictive Value (NPV) = 81.82%\n"
                         "  Geometric mean of PPV and NPV = 85.28%\n"
                         "  Precision = 88.89%\n"
                         "  Recall = 80.00%\n"
                         "  F-Measure = 0.8421\n";
  EXPECT_EQ(data.Report(), expected);
  std::string xml = data.Xml();
  EXPECT_NE(xml.find("<accuracypercent>85.000000</accuracypercent>\n<truepositive>40</truepositive>"),
            std::string::npos);
  EXPECT_NE(xml.find("<fmeasure>0.842105</fmeasure>"), std::string::npos);
  EXPECT_EQ(xml.find("<auc>"), std::string::npos);

  // Into a text: short PPV and NPV lines, no XML, and no AUC line even when
  // an area is given.
  char text[4000] = "";
  // Taken before the call, so that the later comparison shows that nothing was added to the XML.
  size_t xmlLength = data.Xml().size();
  // The returned pointer stands on the terminating zero, where a caller can go on appending.
  char* end = data.project.WriteBinaryClassificationStats(&m, 0.9, "Scored", text);
  EXPECT_EQ(end, text + strlen(text));
  std::string written = text;
  EXPECT_NE(written.find("  PPV = 88.89%\n  NPV = 81.82%\n"), std::string::npos);
  EXPECT_EQ(written.find("Area under"), std::string::npos);
  EXPECT_EQ(data.Xml().size(), xmlLength);

  // The same area does appear once the output goes to the report.
  data.project.WriteBinaryClassificationStats(&m, 0.9, "With area", nullptr);
  EXPECT_NE(data.Report().find("  F-Measure = 0.8421\n  Area under ROC curve (AUC, C-Statistic) "
                               "= 0.900000\n"),
            std::string::npos);
  m.Free();
}

TEST(ClassificationStatisticsTest, NoActualNegativesOmitsTheRatioAndZeroDenominatorsGiveZero)
{
  TableProject data(1, {"No", "Yes"});
  data.project.FocusCategory = 1;
  ConfusionMatrix m;
  // Six actual positives, each predicted negative. Specificity is 0/0 and precision is 0/0 as
  // well; both must print as zero instead of a non-number, and the F-measure built on them too.
  // The ratio would be 6/0, so its line is left out.
  FillBinary(m, 0, 6, 0, 0);
  char text[4000] = "";
  data.project.WriteBinaryClassificationStats(&m, -1, "T", text);
  std::string written = text;
  EXPECT_EQ(written.find("ratio"), std::string::npos);
  EXPECT_NE(written.find("  Specificity = 0.00%\n"), std::string::npos);
  EXPECT_NE(written.find("  F-Measure = 0.0000\n"), std::string::npos);
  m.Free();
}

// Weighted rows predicted through the dispatch; the matrix and the figures
// agree with scikit-learn (fixtures/STATISTICS-FIXTURES.md).
TEST(ClassificationStatisticsTest, WeightedTwoCategoryFiguresAgreeWithScikitLearn)
{
  FixtureRows rows("binary_weighted.txt", {"No", "Yes"}, 3);
  ProjectClass& project = rows.data.project;
  project.FocusCategory = 1;
  std::vector<std::string> reference = ReadFixtureLines("binary_weighted_sklearn.txt");
  ConfusionMatrix m;
  m.Init(1);
  m.Resize(2, 1);
  // Fills the matrix and returns one row of figures per category, which the caller frees.
  MisclassificationRow* figures = project.PredictAndTallyRows(&rows.data.all, &m);
  ASSERT_NE(figures, nullptr);
  // scikit-learn's matrix is row-major by actual category; ours has the
  // actual category varying fastest.
  std::vector<double> cm = FixtureFigures(reference, "cm");
  ASSERT_EQ(cm.size(), 4u);
  for (int a = 0; a < 2; a++)
    for (int p = 0; p < 2; p++)
    {
      EXPECT_NEAR(m.Cell(a, p), cm[a * 2 + p], 1e-9);
      // Checks the storage order directly: actual 1, predicted 0 lies at cells[1], while the
      // reference has it at cm[2].
      EXPECT_NEAR(m.cells[a + p * 2], cm[a * 2 + p], 1e-9);
    }
  project.WriteBinaryClassificationStats(&m, -1, "Training Data", nullptr);
  std::string xml = rows.data.Xml();
  // The XML holds percentages and the reference holds fractions, hence the division by 100.
  EXPECT_NEAR(XmlValues(xml, "sensitivity").at(0) / 100,
              FixtureFigures(reference, "sensitivity").at(0), 1e-6);
  EXPECT_NEAR(XmlValues(xml, "specificity").at(0) / 100,
              FixtureFigures(reference, "specificity").at(0), 1e-6);
  EXPECT_NEAR(XmlValues(xml, "precision").at(0) / 100,
              FixtureFigures(reference, "precision").at(0), 1e-6);
  // The errors of an actual Yes are those predicted No, cm[2]; the errors of an actual No are
  // cm[1].
  EXPECT_NEAR(figures[1].misclassifiedWeight, cm[2], 1e-9);
  EXPECT_NEAR(figures[0].misclassifiedWeight, cm[1], 1e-9);
  free(figures);
  m.Free();
}

// Each category in turn is taken as the positive one, with the other two pooled as negatives, so
// the report has three blocks.
TEST(ClassificationStatisticsTest, EachOfThreeCategoriesAgainstTheRestAgreesWithScikitLearn)
{
  // Texts whose report order differs from the index order.
  FixtureRows rows("three_weighted.txt", {"red", "Blue", "green"}, 2);
  ProjectClass& project = rows.data.project;
  std::vector<std::string> reference = ReadFixtureLines("three_weighted_sklearn.txt");
  ConfusionMatrix m;
  m.Init(1);
  m.Resize(3, 1);
  // Only the matrix is wanted here, so the returned figures are freed at once.
  free(project.PredictAndTallyRows(&rows.data.all, &m));
  // Counts the "cm" lines met so far; each holds one actual category, in index order.
  int a = 0;
  for (const std::string& line : reference)
    if (line.rfind("cm ", 0) == 0)
    {
      std::vector<double> row = FixtureFigures({line}, "cm");
      for (int p = 0; p < 3; p++)
        EXPECT_NEAR(m.Cell(a, p), row[p], 1e-9);
      a++;
    }
  project.WriteClassificationStatistics(&m, -1, "Sensitivity and Specificity", nullptr);
  std::string report = rows.data.Report();
  EXPECT_EQ(report.find("\n--------  Sensitivity and Specificity  --------\n\nTarget category "
                        "of Class = Blue\n\n  Total records"),
            0u);
  size_t blue = report.find("= Blue\n"), green = report.find("= green\n"),
         red = report.find("= red\n");
  EXPECT_LT(blue, green);
  EXPECT_LT(green, red);
  // The positive/negative ratio is not printed when there are more than two categories.
  EXPECT_EQ(report.find("ratio"), std::string::npos);
  std::string xml = rows.data.Xml();
  std::vector<double> sensitivity = XmlValues(xml, "sensitivity");
  std::vector<double> specificity = XmlValues(xml, "specificity");
  std::vector<double> precision = XmlValues(xml, "precision");
  ASSERT_EQ(sensitivity.size(), 3u);
  // Maps the printed position to the category index, because the XML blocks follow report order
  // while the reference lines carry indexes.
  int displayed[3] = {1, 2, 0}; // Blue, green, red
  for (int k = 0; k < 3; k++)
  {
    std::vector<double> expected;
    for (const std::string& line : reference)
    {
      std::istringstream in(line);
      std::string word;
      int category;
      in >> word >> category;
      // Other lines of the file, such as the matrix rows, start with a different word and are
      // passed over. The rest of a matching line gives sensitivity, specificity and precision, in
      // that order.
      if (word == "category" && category == displayed[k])
        for (double v; in >> v;)
          expected.push_back(v);
    }
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_NEAR(sensitivity[k] / 100, expected[0], 1e-6) << k;
    EXPECT_NEAR(specificity[k] / 100, expected[1], 1e-6) << k;
    EXPECT_NEAR(precision[k] / 100, expected[2], 1e-6) << k;
  }
  m.Free();
}

TEST(ConfusionMatrixTextTest, PrintsCentredTableInReportOrder)
{
  TableProject data(1, {"Yes", "No"});
  ConfusionMatrix m;
  m.Init(1);
  // The second argument is the number of passes summed in the cells. Printing divides by it, so 80
  // appears as 40 and 14 as 7.
  m.Resize(2, 2);
  m.Cell(0, 0) = 80; // Yes predicted Yes, summed over two passes
  m.Cell(0, 1) = 20;
  m.Cell(1, 0) = 14;
  m.Cell(1, 1) = 90;
  m.totalWeight = 204;
  data.project.FormatConfusionMatrix(&m, "Confusion Matrix", nullptr);
  const char* expected = "\n\n"
                         " --------  Confusion Matrix  -------- \n\n"
                         " Actual : ---Predicted Category----\n"
                         "Category:      No           Yes    \n"
                         "--------: ------------ ------------\n"
                         "      No:      45            7     \n"
                         "     Yes:      10           40     \n";
  EXPECT_EQ(data.Report(), expected);
  // The division has been settled in the matrix itself: its count is back to 1.
  EXPECT_EQ(m.tallyCount, 1);
  std::string xml = data.Xml();
  EXPECT_NE(xml.find("<row>\n<actualcategory><categoryname>No</categoryname></actualcategory>\n"
                     "<predictedcategory><categoryname>No</categoryname><count>45</count>"
                     "</predictedcategory>\n"),
            std::string::npos);

  // With a total weight of zero there is nothing to tabulate, and a message takes the table's
  // place.
  ConfusionMatrix empty;
  empty.Init(1);
  empty.Resize(2, 1);
  char text[200] = "";
  data.project.FormatConfusionMatrix(&empty, "T", text);
  EXPECT_STREQ(text, "\n--> No values could be predicted by the model.\n\n");
  empty.Free();
  m.Free();
}

TEST(ConfusionMatrixTextTest, ARowLabelLongerThanANumberKeepsItsWholeName)
{
  // The label column is as wide as the longest category name (70
  // characters here, wider than a number's text); one category keeps the
  // table within the printable width.
  const std::string longName(70, 'L');
  TableProject data(1, {longName});
  ConfusionMatrix m;
  m.Init(1);
  m.Resize(1, 1);
  m.Cell(0, 0) = 5;
  m.totalWeight = 5;
  data.project.FormatConfusionMatrix(&m, "T", nullptr);
  const std::string report = data.Report();
  // The line break before the name and the colon right after it show that the label is neither cut
  // nor padded.
  EXPECT_NE(report.find("\n" + longName + ":"), std::string::npos) << report;
  m.Free();
}

TEST(ConfusionMatrixTextTest, TwentyLongLabelsAreTooLargeToPrint)
{
  std::vector<std::string> labels;
  for (int c = 0; c < 20; c++)
  {
    char text[16];
    snprintf(text, sizeof(text), "Category%02d", c);
    labels.push_back(text);
  }
  TableProject data(1, labels);
  ConfusionMatrix m;
  m.Init(1);
  m.Resize(20, 1);
  // Some weight is needed, as a matrix without any would give the message about no predicted
  // values instead.
  m.Cell(0, 0) = 1;
  m.totalWeight = 1;
  char text[200] = "";
  // The short buffer is enough because the message replaces the whole table.
  data.project.FormatConfusionMatrix(&m, "T", text);
  EXPECT_STREQ(text, "The confusion matrix is too large to print.\n");
  m.Free();
}

TEST(MisclassificationTableTextTest, PrintsCategoriesTotalsAndAccuracy)
{
  TableProject data(1, {"10", "9", "alpha"});
  // Priors must exist before printing, since the print call copies each category's prior into its
  // row.
  data.project.Priors = static_cast<double*>(malloc(3 * sizeof(double)));
  for (int c = 0; c < 3; c++)
    data.project.Priors[c] = 1.0 / 3;
  MisclassificationRow rows[3] = {};
  // Percent and cost are taken relative to the actual weight, not the count: 3.0 / 12.5 = 24% and
  // 6.0 / 12.5 = 0.48. The totals work alike, with 4.0 / 16.5 = 24.242% and 7.0 / 16.5 = 0.424,
  // and the accuracy is 12.5 / 16.5 = 75.76%.
  rows[0] = {0, 0, 10, 12.5, 2, 3.0, 0, 6.0};
  rows[1] = {1, 0, 4, 4.0, 1, 1.0, 0, 1.0};
  // A division by its zero weight must come out as 0 in the table.
  rows[2] = {2, 0, 0, 0.0, 0, 0.0, 0, 0.0}; // a category without weight
  data.project.PrintMisclassificationRows(rows);
  const char* expected =
      "            --------Actual--------  -------------Misclassified-------------\n"
      "  Category    Count      Weight       Count      Weight     Percent   Cost\n"
      "  --------  --------  ------------  --------  ------------  -------  ------\n"
      "         9         4           4.0         1           1.0   25.000   0.250\n"
      "        10        10          12.5         2           3.0   24.000   0.480\n"
      "     alpha         0           0.0         0           0.0    0.000   0.000\n"
      "  --------  --------  ------------  --------  ------------  -------  ------\n"
      "     Total        14          16.5         3           4.0   24.242   0.424\n"
      "\n  Overall accuracy = 75.76%\n";
  EXPECT_EQ(data.Report(), expected);
  // The caller's array itself is rearranged, so rows[0] no longer belongs to category 0. Numeric
  // texts sort by value, which puts 9 ahead of 10.
  EXPECT_EQ(rows[0].category, 1); // sorted into report order
  EXPECT_DOUBLE_EQ(rows[0].prior, 1.0 / 3);
  std::string xml = data.Xml();
  EXPECT_NE(xml.find("<total>\n<actualcount>14</actualcount>\n<actualweight>16.500000"
                     "</actualweight>"),
            std::string::npos);
}
