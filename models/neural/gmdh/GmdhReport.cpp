// The "GMDH Model" report section (every neuron as a formula with its
// fitted coefficients) and the permutation importance of the predictors.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/NumberFormat.h"
#include "models/neural/gmdh/GmdhModel.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "models/common/NeuralData.h"
#include "project/ProjectClass.h"
#include "project/ModelSizeTable.h"
#include "project/ReportWriter.h"
#include "project/ValidationMethods.h"

namespace
{

// Prints GMDH networks as readable formulas, writes the model size table and measures how much
// each predictor matters. Formulas are written by walking from the output node down to the inputs,
// so each neuron appears after those it uses; marks on the nodes keep a shared neuron from being
// printed twice and must be cleared before each walk. Importance is the model's weighted error
// with one predictor's values taken from other rows. This constant marks a missing value or error
// in the data, the predictions and the size rows.
const double Missing = -1e35;

// The text that stands for input k of a node in a formula.
std::string InputName(ProjectClass* p, GmdhModel* model, GmdhNode* input)
{
  char text[400];
  // A neuron is named by its index, such as N(7), which matches the head of its own formula line.
  // Only input nodes carry a variable's name.
  if (input->functionId != 1)
  {
    snprintf(text, sizeof(text), "N(%d)", input->index);
    return text;
  }
  // The text stays empty when the column is out of range or no variable is found.
  text[0] = '\0';
  if (input->inputColumn >= 0 && input->inputColumn < model->inputCount)
  {
    const ModelInput& in = model->inputs[input->inputColumn];
    // The project's variable for the column is preferred; the one bound to the input serves when
    // the array or its entry is absent.
    VarClass* v = p->VariableArray && in.Column >= 0 && in.Column < p->ColumnCount &&
                          p->VariableArray[in.Column]
                      ? p->VariableArray[in.Column]
                      : in.Variable;
    // A negative category code means a continuous variable. Otherwise the input stands for one
    // category, and the name must say which.
    if (v && in.CategoryCode < 0)
      v->GetName(text, 61, true);
    else if (v)
      v->GetNameWithCategory(in.CategoryCode, text, sizeof(text), true, true);
  }
  return text;
}

void WriteNetworkFormulas(ProjectClass* p, GmdhModel* model, GmdhNetwork* net, const char* name);

// Writes the node's inputs, then the node's own line.
void WriteNodeFormula(ProjectClass* p, GmdhModel* model, GmdhNetwork* net, const char* name,
                      GmdhNode* node)
{
  // Input nodes have no formula, and a neuron feeding several others is written at its first use
  // only.
  if (!node || node->written || node->functionId == 1)
    return;
  for (int k = 0; k < node->inputCount; k++)
    WriteNodeFormula(p, model, net, name, node->inputs[k]);
  std::vector<char> line(8192);
  FormatGmdhNodeFormula(p, model, net, name, node, line.data(), static_cast<int>(line.size()));
  ReportPrintf(p, "\n%s\n", line.data());
  node->written = 1;
}

void WriteNetworkFormulas(ProjectClass* p, GmdhModel* model, GmdhNetwork* net, const char* name)
{
  if (!net || !net->outputNode)
    return;
  // Without this, a second report on the same network would find the marks of the first and print
  // no formulas.
  ClearGmdhNodeMarks(net->outputNode);
  WriteNodeFormula(p, model, net, name, net->outputNode);
  ReportPrintf(p, "\n  ---  Functions used by network  ---\n\n");
  // The first pass finds the longest name among the functions in use, the second prints them. Bit
  // n of functionsUsed stands for function id n, and an entry without a name ends the table.
  int width = 0;
  for (const GmdhFunction* f = GmdhFunctions; f->name; f++)
    if ((net->functionsUsed & (1 << f->id)) && static_cast<int>(strlen(f->name)) > width)
      width = static_cast<int>(strlen(f->name));
  // A negative field width makes printf align to the left, so the formulas line up after the
  // names.
  for (const GmdhFunction* f = GmdhFunctions; f->name; f++)
    if (net->functionsUsed & (1 << f->id))
      ReportPrintf(p, "    %*s    %s\n", -width, f->name, f->display);
}

} // namespace

// Builds the line from the function's display text after its equals sign: x1 becomes the first
// input's name, p1 the first coefficient, and other characters are copied. With inputs Age and
// coefficients 3 and -2, the text p1+p2*x1 gives 3-2*Age. A result longer than size is cut off,
// and an unknown function leaves just the head.
void FormatGmdhNodeFormula(ProjectClass* p, GmdhModel* model, GmdhNetwork* net,
                           const char* outputName, GmdhNode* node, char* out, int size)
{
  std::string s;
  char head[400];
  // Index 0 is the output node, which is shown under the target's name.
  if (node->index == 0)
    snprintf(head, sizeof(head), "%s = ", outputName);
  else
    snprintf(head, sizeof(head), "N(%d) = ", node->index);
  s = head;
  const GmdhFunction* f = FindGmdhFunction(node->functionId);
  const char* text = f ? strchr(f->display, '=') : nullptr;
  for (const char* c = text ? text + 1 : ""; *c; c++)
  {
    // A digit must follow, so the letters x and p inside a word such as exp are copied unchanged.
    if ((*c == 'x' || *c == 'p') && c[1] >= '0' && c[1] <= '9')
    {
      const char kind = *c;
      int k = 0;
      // Leaves c on the last digit, and the loop's own step then moves past it. For p12, k goes
      // from 1 to 12.
      while (c[1] >= '0' && c[1] <= '9')
        k = 10 * k + (*++c - '0');
      if (kind == 'x')
      {
        if (k >= 1 && k <= node->inputCount && node->inputs[k - 1])
          s += InputName(p, model, node->inputs[k - 1]);
        continue;
      }
      char number[NUMBER_TEXT_SIZE];
      // Coefficients count from 1 like the numbers in the text. A number beyond the vector prints
      // as 0.
      const double value = k >= 1 && k <= node->coefficients.Ncols() ? node->coefficients(k) : 0;
      FormatNumber(value, number, 7, 20, true);
      // Leading blanks from the number's fixed width would otherwise end up inside the formula.
      const char* digits = number;
      while (*digits == ' ')
        digits++;
      if (*digits != '-')
      {
        s += digits;
        continue;
      }
      // Fold the coefficient's sign into the sign written before it.
      const size_t n = s.size();
      const char before = n > 0 ? s[n - 1] : '\0';
      // A plus before a negative coefficient becomes a minus: 3+ followed by -2 reads 3-2. After
      // any character other than a plus or minus, the coefficient keeps its own sign.
      if (before == '+')
      {
        s[n - 1] = '-';
        s += digits + 1;
      }
      else if (before == '-')
      {
        // Two minus signs cancel. After an opening bracket, * or / the first one is a sign and is
        // dropped, so (- followed by -2 gives (2. Elsewhere it is a subtraction and turns into a
        // plus, so 3- followed by -2 gives 3+2.
        const char earlier = n > 1 ? s[n - 2] : '\0';
        if (earlier == '(' || earlier == '*' || earlier == '/')
          s.erase(n - 1);
        else
          s[n - 1] = '+';
        s += digits + 1;
      }
      else
        s += digits;
      continue;
    }
    s += *c;
  }
  snprintf(out, size, "%s", s.c_str());
}

void WriteGmdhModelReport(ProjectClass* p, GmdhModel* model)
{
  if (!model)
    return;
  ReportPrintf(p, "\n  %s\n", "============  GMDH Model  ============");
  VarClass* target = p->TargetVariable;
  char name[400];
  name[0] = '\0';
  if (model->networkCount == 1)
  {
    // A single network for a categorical target describes one category. The formula carries the
    // lift and gain category's name, or category 1 when none is set.
    if (target && model->categorical)
      target->GetNameWithCategory(p->LiftGainCategory >= 0 ? p->LiftGainCategory : 1, name, 300,
                                  true, true);
    else if (target)
      target->GetName(name, 300, false);
    WriteNetworkFormulas(p, model, model->networks[0], name);
    return;
  }
  // With several networks, network i belongs to target category i.
  for (int i = 0; i < model->networkCount; i++)
  {
    char targetName[80], category[400];
    targetName[0] = category[0] = '\0';
    if (target)
    {
      target->GetName(targetName, 61, false);
      target->GetCategoryValueAndLabel(i, category, sizeof(category));
      target->GetNameWithCategory(i, name, 300, true, true);
    }
    ReportPrintf(p, "\n  ------  Network for %s = %s  ------\n", targetName, category);
    WriteNetworkFormulas(p, model, model->networks[i], name);
  }
}

// The weighted error of the model over the rows when the permuted
// variable's values come from the permuted rows.
static double GmdhImportanceError(ProjectClass* p, GmdhModel* model, VarClass* permuted, int n,
                                  const int* list, const int* shuffled)
{
  const int categories = p->TargetCategoryCount > 2 ? p->TargetCategoryCount : 2;
  std::vector<double> values(p->ColumnCount + 1), probs(categories);
  double W = 0, E = 0;
  for (int k = 0; k < n; k++)
  {
    p->SetActivityText("Predicting value for rows (%.0lf%%)", k * 100.0 / n);
    const int m = list[k];
    bool skip = false;
    // Starts from the row's raw values. The loop below then replaces the predictors, taking care
    // of missing values and of the permuted column.
    for (int c = 0; c < p->ColumnCount; c++)
      values[c] = NeuralDataValue(p, m, c);
    for (VarClass* v = p->Variables; v && !skip; v = v->Next)
    {
      if (!v->IsPredictor() || v->CategoryCount < 2 || v->Column < 0 || v->Column >= p->ColumnCount)
        continue;
      // Only the permuted predictor comes from the other row; the target and the weight stay with
      // row m. When permuted is null no variable matches, and the result is the error on unchanged
      // data.
      const int source = v == permuted ? shuffled[k] : m;
      double x = NeuralDataValue(p, source, v->Column);
      if (x == Missing)
      {
        // Mode 1 takes the variable's default and mode 2 a surrogate, looked up in the row the
        // value came from. Under other modes the row is left out.
        if (p->GmdhMissingValues == 1)
          x = v->DefaultValue;
        else if (p->GmdhMissingValues == 2)
          x = p->GetSurrogateValue(source, v, true);
        else
          skip = true;
      }
      values[v->Column] = x;
    }
    // Leaves before the weight is added, so a skipped row affects neither the error nor the
    // divisor.
    if (skip)
      continue;
    const double w = p->GetCategoryRowWeight(m);
    W += w;
    const double predicted = PredictGmdh(p, model, values.data(), probs.data());
    if (model->categorical)
    {
      const int actual = static_cast<int>(p->GetTargetValue(m));
      const int K = p->TargetCategoryCount > 0 ? p->TargetCategoryCount : 2;
      // Sums the squared distance between the probabilities and the true outcome. With
      // probabilities 0.8 and 0.2 and actual category 0, the sum is 0.04 + 0.04 = 0.08.
      double sum = 0;
      for (int c = 0; c < K && c < categories; c++)
        sum += c == actual ? (1 - probs[c]) * (1 - probs[c]) : probs[c] * probs[c];
      E += w * sum;
    }
    else if (predicted != Missing)
    {
      const double d = p->GetTargetValue(m) - predicted;
      E += w * d * d;
    }
  }
  // Avoids a division by zero when no row carried weight.
  return W > 0 ? E / W : E;
}

void ComputeGmdhImportance(ProjectClass* p, GmdhModel* model, BitSet* rows)
{
  // The shared routine chooses the rows and their permutation; the callback supplies only this
  // model's error for them.
  ComputePermutationImportance(p, rows, [p, model](VarClass* variable, int n, const int* list,
                                                   const int* permuted) {
    return GmdhImportanceError(p, model, variable, n, list, permuted);
  });
}

namespace
{

// The size table of either kind: percent of residual variance, or of
// misclassified rows.
void WriteSizeSummary(ProjectClass* p, int optimalSize, bool categorical)
{
  ReportPrintf(p, "\n\n  %s\n\n", "============  Model Size Summary Report  ============");
  ReportPrintf(p, "Network size evaluation was performed using a %d%% hold-back sample.\n\n",
               p->GmdhValidationPercent);
  const bool validation = p->GmdhValidationMethod != VALIDATION_NONE;
  const char* header;
  const char* rule;
  if (categorical)
  {
    header = validation ? "Layers   % Training Misclassifications  % Validation Misclassifications\n"
                        : "Layers   % Training Misclassifications\n";
    rule = validation ? "------  -----------------------------  -------------------------------\n"
                      : "------  -----------------------------\n";
  }
  else
  {
    header = validation ? "Layers   % Training residual  % Validation residual\n"
                        : "Layers   % Training residual\n";
    rule = validation ? "------  -------------------  ---------------------\n"
                      : "------  -------------------\n";
  }
  ReportPrintf(p, "%s", header);
  for (int i = 0; p->ModelSizeRows && i < p->ModelSizeRowCount; i++)
  {
    const ModelSizeRow& row = p->ModelSizeRows[i];
    const bool noTraining = row.trainingError == Missing;
    // The first row without usable errors ends the table. With validation on, a missing training
    // error is enough, so the dot for it below appears only without validation.
    if ((noTraining && row.validationError == Missing) || (noTraining && validation))
      break;
    // Each row starts with the line break that ends the one before, which leaves the line open for
    // the optimal size mark.
    ReportPrintf(p, "%s", i == 0 ? rule : "\n");
    if (noTraining)
      ReportPrintf(p, categorical ? "%5d                ." : "%5d             .      ", i);
    else
      ReportPrintf(p, categorical ? "%5d             %8.4lf" : "%5d %18.6lf", i, row.trainingError);
    if (validation)
    {
      if (row.validationError == Missing)
        ReportPrintf(p, categorical ? "                          ." : "                .      ");
      else
        ReportPrintf(p, categorical ? "                       %8.4lf" : "  %20.6lf",
                     row.validationError);
    }
    if (i == optimalSize)
      ReportPrintf(p, " <-- Optimal size");
  }
}

} // namespace

void WriteGmdhSizeSummary(ProjectClass* p, int optimalSize)
{
  WriteSizeSummary(p, optimalSize, false);
}

void WriteGmdhSizeSummaryCategorical(ProjectClass* p, int optimalSize)
{
  WriteSizeSummary(p, optimalSize, true);
}

namespace
{
void CollectGmdhNodesFrom(GmdhNode** nodes, int count, GmdhNode* node)
{
  // A filled slot doubles as the visited mark, so shared neurons are followed once. Input nodes
  // are not collected.
  if (!node || node->layer == 0 || node->index < 0 || node->index >= count || nodes[node->index])
    return;
  nodes[node->index] = node;
  for (int k = 0; k < node->inputCount && k < 3; k++)
    CollectGmdhNodesFrom(nodes, count, node->inputs[k]);
}
} // namespace

// Returns an array indexed by node index that the caller must release with free, or null when
// memory runs out. Slots of input nodes stay null, so callers must test each entry.
GmdhNode** CollectGmdhNodes(GmdhNetwork* net)
{
  const int count = net->nodeCount > 0 ? net->nodeCount : 1;
  GmdhNode** nodes = static_cast<GmdhNode**>(calloc(count, sizeof(GmdhNode*)));
  if (nodes)
    CollectGmdhNodesFrom(nodes, net->nodeCount, net->outputNode);
  return nodes;
}
