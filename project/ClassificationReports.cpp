// Report sections every classifier shares: sensitivity and specificity
// figures of a confusion matrix, the printed confusion matrix and the
// misclassification table by category.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/NumberFormat.h"
#include "project/ProjectClass.h"
#include "project/ReportText.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"

namespace
{

const int CategoryTextSize = 160;

// The four counts of one category against the rest.
struct BinaryCounts
{
  double tp; // actual and predicted the category
  double fp; // predicted the category, actually another
  double tn; // neither actual nor predicted the category
  double fn; // actually the category, predicted another
};

// Gives 0 for an empty denominator, so a category without rows or predictions prints as 0 instead
// of a not-a-number value.
double Ratio(double numerator, double denominator)
{
  return denominator > 0 ? numerator / denominator : 0;
}

// Lines 2 and 4 to 8 of the statistics (the ratio line is the caller's).
void WriteCountFigures(ProjectClass* project, ReportText& text, const BinaryCounts& k,
                       bool withRatio)
{
  // The four counts cover all cells of the matrix, so their sum is the record total. For TP 40, FP
  // 10, TN 45 and FN 5, sensitivity is 40 / 45 = 0.889, specificity 45 / 55 = 0.818, PPV 40 / 50 =
  // 0.8, NPV 45 / 50 = 0.9 and accuracy 85 / 100.
  double total = k.tp + k.fp + k.tn + k.fn;
  double sensitivity = Ratio(k.tp, k.tp + k.fn);
  double specificity = Ratio(k.tn, k.tn + k.fp);
  double ppv = Ratio(k.tp, k.tp + k.fp);
  double npv = Ratio(k.tn, k.tn + k.fn);
  double accuracy = Ratio(k.tp + k.tn, total);
  // Harmonic mean of PPV and sensitivity. With 0.8 and 0.889 it is 0.842; when both are 0 the
  // ratio gives 0.
  double fmeasure = Ratio(2 * ppv * sensitivity, ppv + sensitivity);
  bool xml = text.ToReport();
  text.Printf("  Total records = %.0lf\n", total);
  // The line is left out when there are no actual negatives, as the ratio then has no value.
  if (withRatio && k.tn + k.fp > 0)
    text.Printf("  Positive/Negative ratio = %.4lf\n", (k.tp + k.fn) / (k.tn + k.fp));
  text.Printf("  Accuracy = %.2lf%%\n", 100 * accuracy);
  if (xml)
    XmlPrintf(project, "<accuracypercent>%lf</accuracypercent>\n", 100 * accuracy);
  // Pairs each printed line with its XML element. The line format takes the count and its
  // percentage of the total, the XML format the count alone, so both must keep those arguments.
  const struct
  {
    const char* line;
    const char* xml;
    double count;
  } counts[] = {
      {"  True positive (TP) = %.0lf  (%.2lf%%)\n", "<truepositive>%.0lf</truepositive>\n", k.tp},
      {"  True negative (TN) = %.0lf  (%.2lf%%)\n", "<truenegative>%.0lf</truenegative>\n", k.tn},
      {"  False positive (FP) = %.0lf  (%.2lf%%)\n", "<falsepositive>%.0lf</falsepositive>\n",
       k.fp},
      {"  False negative (FN) = %.0lf  (%.2lf%%)\n", "<falsenegative>%.0lf</falsenegative>\n",
       k.fn},
  };
  for (const auto& count : counts)
  {
    text.Printf(count.line, count.count, 100 * Ratio(count.count, total));
    if (xml)
      XmlPrintf(project, count.xml, count.count);
  }
  // A geometric mean drops to 0 as soon as either figure is 0, so a model that puts all rows in
  // one category scores 0 here however high its accuracy.
  double sensSpec = sqrt(sensitivity * specificity);
  double ppvNpv = sqrt(ppv * npv);
  text.Printf("  Sensitivity = %.2lf%%\n", 100 * sensitivity);
  text.Printf("  Specificity = %.2lf%%\n", 100 * specificity);
  text.Printf("  Geometric mean of sensitivity and specificity = %.2lf%%\n", 100 * sensSpec);
  if (xml)
  {
    // XML percentages carry the same factor of 100 as the printed ones; the F-measure further down
    // stays a fraction in both.
    XmlPrintf(project, "<sensitivity>%lf</sensitivity>\n", 100 * sensitivity);
    XmlPrintf(project, "<specificity>%lf</specificity>\n", 100 * specificity);
    XmlPrintf(project,
              "<sensitivityspecificitygeometricmean>%lf</sensitivityspecificitygeometricmean>\n",
              100 * sensSpec);
    text.Printf("  Positive Predictive Value (PPV) = %.2lf%%\n", 100 * ppv);
    text.Printf("  Negative Predictive Value (NPV) = %.2lf%%\n", 100 * npv);
    XmlPrintf(project, "<ppv>%lf</ppv>\n", 100 * ppv);
    XmlPrintf(project, "<npv>%lf</npv>\n", 100 * npv);
  }
  else
  {
    text.Printf("  PPV = %.2lf%%\n", 100 * ppv);
    text.Printf("  NPV = %.2lf%%\n", 100 * npv);
  }
  text.Printf("  Geometric mean of PPV and NPV = %.2lf%%\n", 100 * ppvNpv);
  text.Printf("  Precision = %.2lf%%\n", 100 * ppv);
  text.Printf("  Recall = %.2lf%%\n", 100 * sensitivity);
  text.Printf("  F-Measure = %.4lf\n", fmeasure);
  if (xml)
  {
    XmlPrintf(project, "<ppvnpvgeometricmean>%lf</ppvnpvgeometricmean>\n", 100 * ppvNpv);
    XmlPrintf(project, "<precision>%lf</precision>\n", 100 * ppv);
    XmlPrintf(project, "<recall>%lf</recall>\n", 100 * sensitivity);
    XmlPrintf(project, "<fmeasure>%lf</fmeasure>\n", fmeasure);
  }
}

// `text` centred in `width` columns: (width - length + 1) / 2 fill
// characters before it and the rest after it.
std::string Centred(const std::string& text, int width, char fill = ' ')
{
  // An odd spare column goes before the text: "abc" in 8 columns gets 3 fill characters before and
  // 2 after. Text longer than the width is returned whole, not cut.
  int length = static_cast<int>(text.size());
  int before = width > length ? (width - length + 1) / 2 : 0;
  int after = width - length - before;
  return std::string(before, fill) + text + std::string(after > 0 ? after : 0, fill);
}

// The longest category text with labels, at least 8.
int CategoryLabelWidth(ProjectClass* project)
{
  // The floor of 8 is the length of "Category". The callers subtract up to 8 from this width to
  // get a string length, so a smaller result would make that length negative.
  int width = 8;
  char text[CategoryTextSize];
  for (int c = 0; c < project->TargetCategoryCount; c++)
  {
    project->GetTargetCategoryText(c, text, sizeof(text), true);
    int length = static_cast<int>(strlen(text));
    if (length > width)
      width = length;
  }
  return width;
}

} // namespace

void ProjectClass::WriteClassificationStatistics(ConfusionMatrix* matrix, double auc,
                                                 const char* title, char* out)
{
  if (!matrix)
    return;
  // Two categories get one block seen from the focus category; any other number gets a block per
  // category. The AUC belongs to the two-category form and is not passed on otherwise.
  if (TargetCategoryCount == 2)
    WriteBinaryClassificationStats(matrix, auc, title, out);
  else
    WriteCategoryClassificationStats(matrix, title, out);
}

char* ProjectClass::WriteBinaryClassificationStats(ConfusionMatrix* matrix, double auc,
                                                   const char* title, char* out)
{
  ReportText text(this, out);
  if (!matrix || matrix->size < 2)
    return text.End();
  matrix->Normalize();
  // The positive category is 1 only when the focus is exactly 1. With no focus set, category 0 is
  // the positive one.
  int f = FocusCategory == 1 ? 1 : 0;
  int o = 1 - f;
  // Cell takes the actual category first and the predicted one second, so Cell(o, f) is a false
  // positive and Cell(f, o) a false negative.
  BinaryCounts k = {matrix->Cell(f, f), matrix->Cell(o, f), matrix->Cell(o, o),
                    matrix->Cell(f, o)};
  text.Printf("\n--------  %s  --------\n\n", title ? title : "");
  WriteCountFigures(this, text, k, true);
  // A negative AUC means there is none to print.
  if (text.ToReport() && auc >= 0)
  {
    text.Printf("  Area under ROC curve (AUC, C-Statistic) = %lf\n", auc);
    XmlPrintf(this, "<auc>%lf</auc>\n", auc);
  }
  return text.End();
}

char* ProjectClass::WriteCategoryClassificationStats(ConfusionMatrix* matrix, const char* title,
                                                     char* out)
{
  ReportText text(this, out);
  if (!matrix)
    return text.End();
  text.Printf("\n--------  %s  --------\n", title ? title : "");
  // The order array is owned by this method and freed after the loop. Without it the output ends
  // after the title.
  int* order = GetTargetCategoryOrder(false);
  if (!order)
    return text.End();
  // Each category's block starts at the position the previous one returned, so the blocks follow
  // one another in the caller's buffer.
  char* end = text.End();
  for (int k = 0; k < TargetCategoryCount; k++)
    end = WriteTargetCategoryStats(order[k], matrix, end);
  free(order);
  return end;
}

char* ProjectClass::WriteTargetCategoryStats(int category, ConfusionMatrix* matrix, char* out)
{
  ReportText text(this, out);
  if (!matrix || category < 0 || category >= matrix->size)
    return text.End();
  matrix->Normalize();
  // Folds the matrix into category against the rest: its row holds the misses and its column the
  // false alarms. For rows {5,1,0}, {2,6,1}, {0,3,7} and category 1, TP is 6, FP 1 + 3 = 4, FN 2 +
  // 1 = 3 and TN 12, together the matrix total of 25.
  BinaryCounts k = {0, 0, 0, 0};
  for (int a = 0; a < matrix->size; a++)
    for (int p = 0; p < matrix->size; p++)
    {
      double cell = matrix->Cell(a, p);
      if (a == category && p == category)
        k.tp += cell;
      else if (p == category)
        k.fp += cell;
      else if (a == category)
        k.fn += cell;
      else
        k.tn += cell;
    }
  char name[CategoryTextSize];
  GetTargetCategoryValueAndLabel(category, name, sizeof(name));
  text.Printf("\nTarget category of %s = %s\n\n", TargetVariable ? TargetVariable->Name : "",
              name);
  // The element is opened before WriteCountFigures and closed after it, so the figures written
  // there nest inside this category.
  if (text.ToReport())
  {
    XmlPrintf(this, "<targetcategory>\n");
    XmlPrintf(this, "<categoryname>%s</categoryname>\n", name);
  }
  WriteCountFigures(this, text, k, false);
  if (text.ToReport())
    XmlPrintf(this, "</targetcategory>\n");
  return text.End();
}

// Lays the matrix out as fixed-width text with actual categories down and predicted ones across,
// then writes the same cells as XML. All widths are settled before the first line, because
// heading, rule and rows must agree on them.
char* ProjectClass::FormatConfusionMatrix(ConfusionMatrix* matrix, const char* title, char* out)
{
  ReportText text(this, out);
  if (!matrix)
    return text.End();
  if (matrix->totalWeight == 0)
  {
    text.Printf("\n--> No values could be predicted by the model.\n\n");
    return text.End();
  }
  matrix->Normalize();
  int n = matrix->size;
  // Starting at 9 gives at least one digit and keeps the logarithm away from 0. A largest cell of
  // 250 gives floor(2.39) + 1 = 3 digits.
  double largest = 9;
  for (int i = 0; i < n * n; i++)
    if (matrix->cells[i] > largest)
      largest = matrix->cells[i];
  int d = static_cast<int>(floor(log10(largest))) + 1;
  int labelWidth = CategoryLabelWidth(this);
  int longest = 0;
  char name[CategoryTextSize];
  for (int c = 0; c < n; c++)
  {
    GetTargetCategoryText(c, name, sizeof(name), true);
    longest = std::max(longest, static_cast<int>(strlen(name)));
  }
  int column = std::max(d, longest);
  // Columns widen until the span holds the 18 characters of "Predicted Category" with at least 3
  // dashes on either side. Two categories need a column of 12, as 2 * 13 - 1 = 25 while 11 gives
  // only 23.
  while (n * (column + 1) - 1 < 24)
    column++;
  int span = n * (column + 1) - 1;
  // The limit is 150 characters a line. Labels of 20 and ten columns of 12 need 20 + 130 + 2 = 152
  // and are refused. The test stands before the order array is fetched, so there is nothing to
  // free here.
  if (labelWidth + n * (column + 1) + 2 > 150)
  {
    text.Printf("The confusion matrix is too large to print.\n");
    return text.End();
  }
  int* order = GetTargetCategoryOrder(true);
  if (!order)
    return text.End();
  std::string heading = std::string("--------  ") + (title ? title : "") + "  --------";
  int headingWidth = std::max(labelWidth + n * (column + 1) + 2,
                              static_cast<int>(heading.size()) + 2);
  text.Printf("\n\n%s\n\n", Centred(heading, headingWidth).c_str());

  // The 5 is the length of "Actual" less one, which rounds the indent up. A label width of 8 gives
  // 1 blank, the word and 1 blank before the colon.
  std::string line = std::string((labelWidth - 5) / 2, ' ') + "Actual";
  line += std::string(std::max(0, labelWidth - static_cast<int>(line.size())), ' ') + ": ";
  // A span of 25 leaves 7 dashes, 3 before the heading and 4 after it.
  int dashesBefore = (span - 18) / 2;
  line += std::string(std::max(0, dashesBefore), '-') + "Predicted Category";
  line += std::string(std::max(0, span - dashesBefore - 18), '-');
  text.Printf("%s\n", line.c_str());

  line = std::string((labelWidth - 7) / 2, ' ') + "Category";
  line += std::string(std::max(0, labelWidth - static_cast<int>(line.size())), ' ') + ":";
  for (int k = 0; k < n; k++)
  {
    GetTargetCategoryText(order[k], name, sizeof(name), true);
    int length = static_cast<int>(strlen(name));
    // The column is at least as wide as the longest name, so this blank count cannot be negative.
    std::string cell = std::string((column - length + 1) / 2, ' ') + name;
    cell += std::string(std::max(0, column - static_cast<int>(cell.size())), ' ');
    line += " " + cell;
  }
  text.Printf("%s\n", line.c_str());

  line = std::string(labelWidth, '-') + ":";
  for (int k = 0; k < n; k++)
    line += " " + std::string(column, '-');
  text.Printf("%s\n", line.c_str());

  // The number's own format adds one separating blank, so a cell fills column + 1 characters like
  // the headings. With column 12 and 3 digits that is 5 + 1 + 3 + 4 = 13.
  int before = (column - d + 1) / 2;
  int after = column - d - before;
  char number[NUMBER_TEXT_SIZE];
  for (int r = 0; r < n; r++)
  {
    GetTargetCategoryText(order[r], name, sizeof(name), true);
    // Right-aligned in the label column; a category name may be longer than
    // a number's buffer.
    line = std::string(std::max(0, labelWidth - static_cast<int>(strlen(name))), ' ') + name + ":";
    for (int k = 0; k < n; k++)
    {
      snprintf(number, sizeof(number), " %*.0lf", d, matrix->Cell(order[r], order[k]));
      line += std::string(before, ' ') + number + std::string(std::max(0, after), ' ');
    }
    text.Printf("%s\n", line.c_str());
  }

  // The XML repeats the printed order of categories, with cells rounded to whole counts.
  for (int r = 0; r < n; r++)
  {
    GetTargetCategoryText(order[r], name, sizeof(name), true);
    XmlPrintf(this, "<row>\n");
    XmlPrintf(this, "<actualcategory><categoryname>%s</categoryname></actualcategory>\n", name);
    for (int k = 0; k < n; k++)
    {
      char predicted[CategoryTextSize];
      GetTargetCategoryText(order[k], predicted, sizeof(predicted), true);
      XmlPrintf(this,
                "<predictedcategory><categoryname>%s</categoryname><count>%d</count>"
                "</predictedcategory>\n",
                predicted, static_cast<int>(lround(matrix->Cell(order[r], order[k]))));
    }
    XmlPrintf(this, "</row>\n");
  }
  free(order);
  return text.End();
}

// Finishes the collected rows in place: adds the prior, turns sums into a percentage and an
// average cost, and sorts them into the target's category order. The array must hold
// TargetCategoryCount rows. Cost is overwritten by its average, so a second call on the same rows
// would divide it again.
void ProjectClass::PrepareMisclassificationRows(MisclassificationRow* rows)
{
  int n = TargetCategoryCount;
  for (int c = 0; c < n; c++)
  {
    MisclassificationRow& row = rows[c];
    // The prior is looked up by the row's own category, not its position, because the rows are not
    // yet sorted.
    row.prior = Priors && row.category >= 0 && row.category < n ? Priors[row.category] : 0;
    if (row.weight > 0)
    {
      // A weight of 50 with 10 misclassified and a summed cost of 20 gives 20 percent and an
      // average cost of 0.4.
      row.percent = row.misclassifiedWeight * 100 / row.weight;
      row.cost = row.cost / row.weight;
    }
    else
    {
      row.percent = 0;
      row.cost = 0;
    }
  }
  int* order = GetTargetCategoryOrder(true);
  MisclassificationRow* copy =
      static_cast<MisclassificationRow*>(malloc(sizeof(MisclassificationRow) * (n > 0 ? n : 1)));
  if (order && copy)
  {
    // Rows are found by their category, wherever they stand now.
    int placed = 0;
    for (int k = 0; k < n; k++)
      for (int c = 0; c < n; c++)
        if (rows[c].category == order[k])
        {
          copy[placed++] = rows[c];
          break;
        }
    // The sorted copy replaces the rows only when all n categories were found. Otherwise the rows
    // keep their present order, so none is lost or doubled.
    if (placed == n)
      memcpy(rows, copy, sizeof(MisclassificationRow) * n);
  }
  free(order);
  free(copy);
}

// Prints the table and its total line, with XML alongside. The rows must come with summed costs,
// since the preparation step averages them and leaves the caller's array changed.
void ProjectClass::PrintMisclassificationRows(MisclassificationRow* rows)
{
  PrepareMisclassificationRows(rows);
  int n = TargetCategoryCount;
  int width = CategoryLabelWidth(this);
  double count = 0, weight = 0, missCount = 0, missWeight = 0, costWeight = 0;
  for (int c = 0; c < n; c++)
  {
    // Adding 0.49 and cutting rounds 2.6 to 3 but 2.5 to 2. Rounding each row before summing makes
    // the total equal the sum of the counts printed above it.
    count += static_cast<int>(rows[c].count + 0.49);
    missCount += static_cast<int>(rows[c].misclassifiedCount + 0.49);
    weight += rows[c].weight;
    missWeight += rows[c].misclassifiedWeight;
    // The row's cost is an average by now, so multiplying by its weight restores the sum needed
    // for the overall average.
    costWeight += rows[c].cost * rows[c].weight;
  }
  // Holds both weights of each row and the two totals, so that one number format is chosen to suit
  // them all. If the allocation fails, the format set above stays in use.
  double* values = static_cast<double*>(malloc(sizeof(double) * (2 * n + 2)));
  char format[NUMBER_FORMAT_SIZE] = "%13.4lf";
  if (values)
  {
    for (int c = 0; c < n; c++)
    {
      values[2 * c] = rows[c].weight;
      values[2 * c + 1] = rows[c].misclassifiedWeight;
    }
    values[2 * n] = weight;
    values[2 * n + 1] = missWeight;
    ChooseCommonNumberFormat(format, values, 2 * n + 2, 8, true, 13, false);
    free(values);
  }
  ReportPrintf(this, "  %*s  --------Actual--------  -------------Misclassified-------------\n",
               width, "");
  // The width is at least 8, so the indent is never negative.
  std::string category = std::string((width - 8) / 2, ' ') + "Category";
  category += std::string(std::max(0, width - static_cast<int>(category.size())), ' ');
  ReportPrintf(this, "  %s    Count      Weight       Count      Weight     Percent   Cost\n",
               category.c_str());
  std::string rule = "  " + std::string(width, '-') +
                     "  --------  ------------  --------  ------------  -------  ------\n";
  ReportPrintf(this, "%s", rule.c_str());
  char weightText[NUMBER_TEXT_SIZE];
  char missText[NUMBER_TEXT_SIZE];
  char name[CategoryTextSize];
  // Used for category rows and the total alike, which keeps their columns equal. The weights are
  // turned into text first because their format is chosen at run time. It writes the inner XML
  // elements only; the caller opens and closes the one around them.
  auto writeLine = [&](const char* label, int lineCount, double lineWeight, int lineMissCount,
                       double lineMissWeight, double percent, double cost) {
    snprintf(weightText, sizeof(weightText), format, lineWeight);
    snprintf(missText, sizeof(missText), format, lineMissWeight);
    ReportPrintf(this, "  %*s%10d %13s%10d %13s%9.3lf%8.3lf\n", width, label, lineCount,
                 weightText, lineMissCount, missText, percent, cost);
    XmlPrintf(this, "<actualcount>%d</actualcount>\n", lineCount);
    XmlPrintf(this, "<actualweight>%lf</actualweight>\n", lineWeight);
    XmlPrintf(this, "<misclassifiedcount>%d</misclassifiedcount>\n", lineMissCount);
    XmlPrintf(this, "<misclassifiedweight>%lf</misclassifiedweight>\n", lineMissWeight);
    XmlPrintf(this, "<misclassifiedpercent>%lf</misclassifiedpercent>\n", percent);
    XmlPrintf(this, "<misclassifiedcost>%lf</misclassifiedcost>\n", cost);
  };
  for (int c = 0; c < n; c++)
  {
    const MisclassificationRow& row = rows[c];
    GetTargetCategoryText(row.category, name, sizeof(name), true);
    XmlPrintf(this, "<targetcategory>\n");
    XmlPrintf(this, "<categoryname>%s</categoryname>\n", name);
    writeLine(name, static_cast<int>(row.count + 0.49), row.weight,
              static_cast<int>(row.misclassifiedCount + 0.49), row.misclassifiedWeight,
              row.percent, row.cost);
    XmlPrintf(this, "</targetcategory>\n");
  }
  ReportPrintf(this, "%s", rule.c_str());
  // Taken over the summed weights, not as a mean of the row percentages. Misses of 10 in 50 and 5
  // in 150 give 15 * 100 / 200 = 7.5, and the accuracy line below then shows 92.5.
  double percent = weight > 0 ? missWeight * 100 / weight : 0;
  double cost = weight > 0 ? costWeight / weight : 0;
  XmlPrintf(this, "<total>\n");
  writeLine("Total", static_cast<int>(count), weight, static_cast<int>(missCount), missWeight,
            percent, cost);
  XmlPrintf(this, "</total>\n");
  // Without any weight there is no accuracy to state, so the line is left out.
  if (weight > 0)
    ReportPrintf(this, "\n  Overall accuracy = %.2lf%%\n", (weight - missWeight) * 100 / weight);
}
