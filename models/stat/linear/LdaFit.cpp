// The discriminant analysis model: its design (one row per data row with
// its group and weight), the fit, and the one-row classifier.
//
// The fit whitens the within-group deviations by the singular value
// decomposition of their scaled matrix, then decomposes the prior-weighted
// group means in the whitened space; the right singular vectors give the
// discriminant functions and the singular values their strengths.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/MatrixHelpers.h"
#include "platform/MessagePump.h"
#include "models/stat/linear/LdaModel.h"
#include "models/stat/linear/LinearModel.h"
#include "models/stat/linear/StatDesign.h"
#include "models/common/SurrogateVariables.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// Singular values and spreads at or below this count as zero.
const double LdaTolerance = 1e-5;

// A term's name in the fit's messages: the variable, with the category in
// parentheses for a variable of more than two categories.
std::string TermName(const ModelInput& term)
{
  char name[300];
  term.Variable->GetName(name, sizeof(name), false);
  std::string text = name;
  // A negative CategoryCode marks a term that carries the variable's own value. Such a term, and a
  // term of a two-category variable, keeps the bare name. With three categories, the term for Red
  // of a variable Color reads Color(Red).
  if (term.CategoryCode >= 0 && term.Variable->CategoryCount > 2)
  {
    char category[300];
    term.Variable->GetCategoryText(term.CategoryCode, category, sizeof(category), true, false);
    text += std::string("(") + category + ")";
  }
  return text;
}

} // namespace

// An unfilled model has null Terms, which the destructor can free and which PredictLda answers
// with the missing code. Prepared starts false so that the first PrepareLdaScoring does its work.
LdaModel::LdaModel()
    : Variant(1), SecondCode(1), GroupCount(0), FunctionCount(0), Terms(nullptr), TermCount(0),
      Prepared(false)
{
}

LdaModel::~LdaModel()
{
  free(Terms);
}

// Rows are excluded before the terms are built, so the terms and the row list come from the rows
// that remain. On success the caller owns the returned array. On failure termCount and designRows
// stay 0.
ModelInput* SetupLdaData(ProjectClass* project, BitSet* rows, int* rowMap, NEWMAT::Matrix& design,
                         NEWMAT::ColumnVector& groups, NEWMAT::ColumnVector& weights,
                         int* usedVariables, int* termCount, int* designRows)
{
  *usedVariables = *termCount = *designRows = 0;
  const int method = project->LdaMissingValues;
  RowExclusions counts = {0, 0, 0};
  ExcludeUnusableRows(project, rows, method, 0, true, &counts);
  int p = 0;
  ModelInput* terms = BuildModelTerms(project, rows, method, false, &p, usedVariables);
  if (!terms)
    return nullptr;
  std::vector<int> list;
  try
  {
    ListDesignRows(project, rows, terms, p, method, false, &counts, &list);
    // Design rows count from 1 because FitLdaModel reads a rowMap entry above 0 as "has a design
    // row". A list of rows 4 and 7 gives rowMap[4] = 1 and rowMap[7] = 2. Entries of unlisted rows
    // stay as the caller left them.
    for (size_t i = 0; i < list.size(); i++)
      rowMap[list[i]] = static_cast<int>(i) + 1;
    const int n = static_cast<int>(list.size());
    // The matrices keep at least one row and column even without data, so designRows and
    // termCount, not the matrix sizes, tell how much was filled.
    design.ReSize(n > 0 ? n : 1, p > 0 ? p : 1);
    groups.ReSize(n > 0 ? n : 1);
    weights.ReSize(n > 0 ? n : 1);
    design = 0.0;
    groups = 0.0;
    weights = 0.0;
    for (int i = 0; i < n; i++)
    {
      const int r = list[i];
      for (int t = 0; t < p; t++)
        design(i + 1, t + 1) = DesignTermValue(project, terms[t], r, method, true);
      // Category code 2 is stored as group 3; FitLdaModel takes the 1 off again.
      groups(i + 1) = project->GetTargetValue(r) + 1;
      weights(i + 1) = project->GetCategoryRowWeight(r);
    }
    *designRows = n;
  }
  catch (...)
  {
    free(terms);
    return nullptr;
  }
  ReportRowExclusions(project, counts);
  *termCount = p;
  return terms;
}

// With z = U S V', the product of scaling, V and 1/S maps terms to a space where the within-group
// spread is the identity. The result has one row per term and one column per unit of rank; it is
// not written when the rank is 0.
bool WhitenWithinGroups(ProjectClass* project, const char* name, const NEWMAT::Matrix& z,
                        const NEWMAT::Matrix& scaling, double floor, bool warnCollinear,
                        NEWMAT::Matrix& whitened)
{
  NEWMAT::DiagonalMatrix s;
  NEWMAT::Matrix u, v;
  ComputeSvd(z, s, u, v, false, true);
  int rank = 0;
  // The count is used as a rank, which relies on singular values ordered from the largest down, so
  // that the leading columns of v are the ones to keep. Values 3.0, 0.8 and 1e-7 with a floor of
  // 1e-5 give rank 2.
  for (int j = 1; j <= s.Nrows(); j++)
    if (s(j) > floor)
      rank++;
  if (rank == 0)
  {
    ReportPrintf(project, "%s -- Error: The rank is 0.  The variables are constant.\n", name);
    return false;
  }
  // Collinear terms do not stop the fit: the directions at or below the floor are dropped and the
  // work goes on in fewer dimensions, which also avoids dividing by values near 0.
  if (rank < scaling.Ncols() && warnCollinear)
  {
    ReportPrintf(project, "\nWarning: Some variables are collinear.\n");
    ReportPrintf(project, "This means that one or more variables are redundant.\n");
  }
  NEWMAT::DiagonalMatrix inverse(rank);
  for (int j = 1; j <= rank; j++)
    inverse(j) = 1.0 / s(j);
  whitened = scaling * v.Columns(1, rank) * inverse;
  return true;
}

// The steps are group means, deviations from them, whitening of those deviations, and the
// decomposition of the means in the whitened space. The terms are copied, so the caller keeps its
// own array and also owns the returned model.
LdaModel* FitLdaModel(ProjectClass* project, bool warnCollinear, const char* name,
                      const ModelInput* terms, int termCount, BitSet* rows, const int* rowMap,
                      const NEWMAT::Matrix& design, const NEWMAT::ColumnVector& groups,
                      const NEWMAT::ColumnVector& weights, int variant, int secondCode)
{
  LdaModel* model = new (std::nothrow) LdaModel;
  if (!model)
    return nullptr;
  const int p = termCount;
  const int g = project->TargetCategoryCount;
  try
  {
    model->Variant = variant;
    model->SecondCode = secondCode;
    model->TermCount = p;
    model->GroupCount = g;
    model->Terms = static_cast<ModelInput*>(malloc(sizeof(ModelInput) * (p > 0 ? p : 1)));
    // Fewer than two groups or no terms leaves nothing to separate. Throwing sends these cases
    // through the handler below, which reports the failure and deletes the model along with its
    // term array.
    if (!model->Terms || g < 2 || p < 1)
      throw std::bad_alloc();
    memcpy(model->Terms, terms, sizeof(ModelInput) * p);

    // The design rows of the set, in row order.
    std::vector<int> index;
    // The set may be a part of the rows the design was built from, so one design can serve several
    // fits. Rows without a design row are passed over.
    for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
      if (rowMap[r] > 0)
        index.push_back(rowMap[r]);
    const int n = static_cast<int>(index.size());
    NEWMAT::Matrix x(n, p);
    NEWMAT::ColumnVector w(n);
    std::vector<int> group(n);
    for (int i = 0; i < n; i++)
    {
      for (int j = 1; j <= p; j++)
        x(i + 1, j) = design(index[i], j);
      w(i + 1) = weights(index[i]);
      group[i] = static_cast<int>(groups(index[i])) - 1;
    }

    // Priors and weighted group means.
    GetPriorVector(project, model->Priors);
    NEWMAT::Matrix& means = model->GroupMeans;
    means.ReSize(g, p);
    means = 0.0;
    std::vector<double> groupWeight(g, 0.0);
    for (int i = 0; i < n; i++)
    {
      if (group[i] < 0 || group[i] >= g)
        continue;
      groupWeight[group[i]] += w(i + 1);
      for (int j = 1; j <= p; j++)
        means(group[i] + 1, j) += w(i + 1) * x(i + 1, j);
    }
    // A group without weight keeps means of 0 instead of dividing by 0.
    for (int k = 0; k < g; k++)
      if (groupWeight[k] > 0)
        for (int j = 1; j <= p; j++)
          means(k + 1, j) /= groupWeight[k];

    // Within-group deviations and their spreads.
    NEWMAT::Matrix d(n, p);
    // Taking off the group's own mean leaves just the spread inside groups: values 2 and 4 of
    // equal weight become -1 and 1.
    for (int i = 0; i < n; i++)
      for (int j = 1; j <= p; j++)
        d(i + 1, j) = x(i + 1, j) - (group[i] >= 0 && group[i] < g ? means(group[i] + 1, j) : 0);
    NEWMAT::RowVector variances = WeightedColumnVariances(d, w);
    bool constant = false;
    // The negated comparison also catches a NaN spread. The loop runs through the terms before
    // giving up, so the report names each constant one, and the reciprocals taken further down
    // never see a spread near 0.
    for (int j = 1; j <= p; j++)
      if (!(sqrt(variances(j)) >= LdaTolerance))
      {
        ReportPrintf(project, "%s: Variable %s is constant for group.\n", name,
                     TermName(terms[j - 1]).c_str());
        constant = true;
      }
    if (constant)
    {
      delete model;
      return nullptr;
    }
    PumpUiMessages();

    // Whitening of the within-group spread.
    NEWMAT::Matrix scaling(p, p);
    scaling = 0.0;
    // Unit spreads let one tolerance serve terms of different scales. A variance of 4 gives the
    // factor 0.5.
    for (int j = 1; j <= p; j++)
      scaling(j, j) = 1.0 / sqrt(variances(j));
    // The divisor gives up one degree of freedom per group mean: 53 rows in 3 groups divide by 50.
    NEWMAT::Matrix z = sqrt(1.0 / (n - g)) * (d * scaling);
    NEWMAT::Matrix whitened;
    if (!WhitenWithinGroups(project, name, z, scaling, LdaTolerance, warnCollinear, whitened))
    {
      delete model;
      return nullptr;
    }
    PumpUiMessages();

    // Between groups: the prior-weighted means in the whitened space.
    NEWMAT::RowVector centre = model->Priors * means;
    NEWMAT::Matrix b(g, p);
    for (int k = 1; k <= g; k++)
    {
      // Squaring the rows of b puts the prior and the n / (g - 1) divisor into the between-group
      // spread. A prior of 0.5 with n = 50 and g = 3 gives sqrt(12.5), about 3.54.
      const double factor = sqrt(model->Priors(k) * n / (g - 1));
      for (int j = 1; j <= p; j++)
        b(k, j) = (means(k, j) - centre(j)) * factor;
    }
    NEWMAT::Matrix y = b * whitened;
    NEWMAT::DiagonalMatrix s2;
    NEWMAT::Matrix u2, v2;
    ComputeSvd(y, s2, u2, v2, false, true);
    int q = 0;
    // When the priors sum to 1, the centred means span at most g - 1 dimensions, so at least one
    // of g directions is zero up to rounding. The tolerance drops such directions; two groups
    // leave one function at most.
    for (int j = 1; j <= s2.Nrows(); j++)
      if (s2(j) > LdaTolerance)
        q++;
    if (q == 0)
    {
      ReportPrintf(project, "%s -- Error: The group means are the same.\n", name);
      delete model;
      return nullptr;
    }
    // Multiplying by whitened brings the directions back to the terms' own units, which is why
    // PredictLda can apply the coefficients to centred values directly.
    SetLdaFunctions(model, s2, q, whitened * v2.Columns(1, q));
    return model;
  }
  catch (...)
  {
    ReportPrintf(project, "%s -- Error: The matrix computations failed (insufficient memory or "
                          "invalid values).\n",
                 name);
    delete model;
    return nullptr;
  }
}

// Keeps the first q discriminant functions: their singular values and the
// coefficients on the data's scale, and readies the model for scoring.
void SetLdaFunctions(LdaModel* model, const NEWMAT::DiagonalMatrix& s2, int q,
                     const NEWMAT::Matrix& coefficients)
{
  // Priors and GroupMeans must be filled before this call, since it ends by deriving the scoring
  // constants from them. The count q must match the columns of coefficients, because scoring loops
  // by FunctionCount.
  model->FunctionCount = q;
  model->Singular.ReSize(q);
  for (int j = 1; j <= q; j++)
    model->Singular(j) = s2(j);
  model->Coefficients = coefficients;
  PrepareLdaScoring(model);
}

void PrepareLdaScoring(LdaModel* model)
{
  // After the first call a change to the priors, means or coefficients no longer reaches the
  // constants unless Prepared is cleared.
  if (model->Prepared)
    return;
  const int g = model->GroupCount, p = model->TermCount, f = model->FunctionCount;
  model->Centre = model->Priors * model->GroupMeans;
  NEWMAT::Matrix centred(g, p);
  for (int k = 1; k <= g; k++)
    for (int j = 1; j <= p; j++)
      centred(k, j) = model->GroupMeans(k, j) - model->Centre(j);
  model->Centroids = centred * model->Coefficients;
  model->Constants.ReSize(g);
  for (int k = 1; k <= g; k++)
  {
    double squares = 0;
    for (int j = 1; j <= f; j++)
      squares += model->Centroids(k, j) * model->Centroids(k, j);
    // A constant minus the dot product of scores and centroid is half the squared distance to the
    // centroid, less a part common to the groups, so smaller means likelier. The prior shifts it:
    // 0.5 adds 0.69 and 0.1 adds 2.30. A prior of 0 gives infinity, which ends as probability 0
    // beside a group with a finite value.
    model->Constants(k) = 0.5 * squares - log(model->Priors(k));
  }
  model->Prepared = true;
}

// Centred terms become discriminant scores, the scores become one value per group, and these
// become probabilities from which the category is chosen. An early return with the missing code
// leaves probabilities unwritten; that pointer may be null.
double PredictLda(ProjectClass* project, LdaModel* model, const double* values,
                  double* probabilities)
{
  const double missing = project->MissingValueCode;
  if (!model || !model->Terms || model->GroupCount < 1)
    return missing;
  PrepareLdaScoring(model);
  const int g = model->GroupCount, p = model->TermCount, f = model->FunctionCount;
  double stack[300];
  std::vector<double> heap;
  double* scores = stack;
  // One block holds four arrays in turn: f scores, p centred terms, g group values and g
  // probabilities. With f = 2, p = 10 and g = 3 it takes 18 places, and the parts start at 0, 2,
  // 12 and 15.
  if (p + f + 2 * g > 300)
  {
    heap.resize(p + f + 2 * g);
    scores = heap.data();
  }
  double* centred = scores + f;
  double* z = centred + p;
  double* q = z + g;
  for (int t = 0; t < p; t++)
  {
    const ModelInput& term = model->Terms[t];
    VarClass* v = term.Column >= 0 && term.Column < project->ColumnCount && project->VariableArray
                      ? project->VariableArray[term.Column]
                      : nullptr;
    if (!v)
      return missing;
    double x = values[term.Column];
    // A replacement is used just when its setting is chosen and its values have been computed.
    // Otherwise x stays missing and the row gets no prediction.
    if (x == missing && project->LdaMissingValues == 2 && project->SurrogatesComputed)
      x = ComputeSurrogateValueFromRow(v, values);
    else if (x == missing && project->LdaMissingValues == 1 && project->MediansComputed)
      x = v->DefaultValue;
    if (x == missing)
      return missing;
    // Replacement comes first so that a replaced category is coded too. A value of 2 gives 1 for
    // the term of category 2 and 0 for the variable's other terms.
    if (term.CategoryCode >= 0)
      x = static_cast<int>(x) == term.CategoryCode ? 1.0 : 0.0;
    centred[t] = x - model->Centre(t + 1);
  }
  for (int j = 0; j < f; j++)
  {
    double sum = 0;
    for (int t = 0; t < p; t++)
      sum += centred[t] * model->Coefficients(t + 1, j + 1);
    scores[j] = sum;
  }
  double smallest = 0;
  for (int k = 0; k < g; k++)
  {
    double dot = 0;
    for (int j = 0; j < f; j++)
      dot += scores[j] * model->Centroids(k + 1, j + 1);
    z[k] = model->Constants(k + 1) - dot;
    if (k == 0 || z[k] < smallest)
      smallest = z[k];
  }
  double total = 0;
  for (int k = 0; k < g; k++)
  {
    // Subtracting the smallest value makes the largest exponent 0, so total is at least 1 for
    // finite values and large values cannot make every term underflow. Values 5 and 6 give 1 and
    // 0.368, which become 0.731 and 0.269.
    q[k] = exp(smallest - z[k]);
    total += q[k];
  }
  for (int k = 0; k < g; k++)
    q[k] /= total;
  if (probabilities)
    for (int k = 0; k < g; k++)
      probabilities[k] = q[k];
  return ChooseCategoryByCost(project, q, g);
}
