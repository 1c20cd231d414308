// The project-file item of a support vector machine: the kernel settings,
// class constants and counts, probability information, every support
// vector with its target and coefficients, and the model's input terms.
#include <cstdlib>
#include <cstring>
#include <new>

#include "models/stat/svm/SvmRecords.h"
#include "models/stat/svm/SvmProject.h"
#include "project/ProjectClass.h"
#include "projectfile/Tio.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Single values in the model's list use tags 10 to 23; repeated ones use a base plus their
// position, so rho[2] is tag 200002 and the fourth support vector is tag 700003. Reader and writer
// share these bases, and changing one makes existing project files unreadable.
const int RhoBase = 200000;
const int LabelBase = 300000;
const int ProbABase = 400000;
const int ProbBBase = 500000;
const int NsvBase = 600000;
const int VectorBase = 700000;
const int TermBase = 100;
// Within a support vector's list.
const int NodeIndexBase = 100000;
// Node m of a vector takes two tags, 100000 + m for its index and 200000 + m for its value.
const int NodeValueBase = 200000;
const int CoefficientBase = 300000;
// Counts beyond these cannot come from a model the system built.
const int MaxClasses = MaxCategoryCount;
// ReadSvmItems tests these limits before it allocates, so a damaged count is refused instead of
// being turned into a huge memory request.
const int MaxVectors = 50000000;
const int MaxTerms = 10000000;

// A model with every array in place for its counts; null when memory runs out.
svm_model* AllocateSvmModel(int nr_class, int l, bool labels, bool probA, bool probB, bool nsv)
{
  // calloc starts every pointer at null, so a failure part way hands svm_release_model a record in
  // which the arrays not yet made are null.
  svm_model* model = static_cast<svm_model*>(calloc(1, sizeof(svm_model)));
  if (!model)
    return nullptr;
  // One entry per unordered pair of classes: 2 classes give 1, 3 give 3 and 4 give 6.
  const int pairs = nr_class * (nr_class - 1) / 2;
  model->nr_class = nr_class;
  // The l passed in only sizes the arrays; the caller sets the model's own count after filling
  // them.
  model->l = 0;
  // At least one entry is asked for, because calloc of zero bytes may return null and would look
  // like a lack of memory.
  model->SV = static_cast<svm_node**>(calloc(l > 0 ? l : 1, sizeof(svm_node*)));
  model->sv_target = static_cast<double*>(calloc(l > 0 ? l : 1, sizeof(double)));
  // Needs nr_class of 2 or more; the reader has checked that before it gets here.
  model->sv_coef = static_cast<double**>(calloc(nr_class - 1, sizeof(double*)));
  model->rho = static_cast<double*>(calloc(pairs > 0 ? pairs : 1, sizeof(double)));
  bool ok = model->SV && model->sv_target && model->sv_coef && model->rho;
  for (int i = 0; ok && i < nr_class - 1; i++)
    ok = (model->sv_coef[i] = static_cast<double*>(calloc(l > 0 ? l : 1, sizeof(double)))) != nullptr;
  // An array that is not wanted stays null, and AddSvmItems writes a null array as a count of 0.
  if (ok && labels)
    ok = (model->label = static_cast<int*>(calloc(nr_class, sizeof(int)))) != nullptr;
  if (ok && nsv)
    ok = (model->nSV = static_cast<int*>(calloc(nr_class, sizeof(int)))) != nullptr;
  if (ok && probA)
    ok = (model->probA = static_cast<double*>(calloc(pairs > 0 ? pairs : 1, sizeof(double)))) != nullptr;
  if (ok && probB)
    ok = (model->probB = static_cast<double*>(calloc(pairs > 0 ? pairs : 1, sizeof(double)))) != nullptr;
  if (!ok)
  {
    svm_release_model(model);
    return nullptr;
  }
  return model;
}

} // namespace

// Fills a separate model and term array and puts them in the project only after every check has
// passed, so a damaged item leaves the project's earlier SVM model in place. A main record without
// the item is not an error.
bool ReadSvmItems(ProjectClass* project, const TioListView* body, FILE*, int*)
{
  TioListView list;
  if (!FindTioList(*body, SvmModelItemTag, &list))
    return true;
  int32_t termCount = -1;
  if (!ReadTioInt(list, 23, &termCount))
    return true;  // a model without its terms is not loaded
  int32_t type = 0, kernel = 0, nr_class = 0, l = 0, labelCount = 0, probACount = 0,
          probBCount = 0, nsvCount = 0, l2 = 0, nodeTotal = 0;
  double degree = 0, gamma = 0, coef0 = 0;
  ReadTioInt(list, 10, &type);
  ReadTioInt(list, 11, &kernel);
  ReadTioDouble(list, 12, &degree);
  ReadTioDouble(list, 13, &gamma);
  ReadTioDouble(list, 14, &coef0);
  ReadTioInt(list, 15, &nr_class);
  ReadTioInt(list, 16, &l);
  ReadTioInt(list, 17, &labelCount);
  ReadTioInt(list, 18, &probACount);
  ReadTioInt(list, 19, &probBCount);
  ReadTioInt(list, 20, &nsvCount);
  ReadTioInt(list, 21, &l2);
  ReadTioInt(list, 22, &nodeTotal);
  // Classification needs labels and per-class vector counts; the other types must have exactly 2
  // classes.
  const bool classification = type == C_SVC || type == NU_SVC;
  const int pairs = nr_class * (nr_class - 1) / 2;
  // Counts that do not fit the class count are damage.
  if (type < C_SVC || type > NU_SVR || kernel < LINEAR || kernel > SIGMOID || nr_class < 2 ||
      nr_class > MaxClasses || l < 0 || l > MaxVectors || l2 != l || termCount < 0 ||
      termCount > MaxTerms || nodeTotal < l ||
      (labelCount != 0 && labelCount != nr_class) || (classification && labelCount != nr_class) ||
      (probACount != 0 && probACount != pairs) || (probBCount != 0 && probBCount != pairs) ||
      (nsvCount != 0 && nsvCount != nr_class) || (classification && nsvCount != nr_class) ||
      (!classification && nr_class != 2))
    return false;
  svm_model* model = AllocateSvmModel(nr_class, l, labelCount > 0, probACount > 0, probBCount > 0,
                                      nsvCount > 0);
  // One block takes the nodes of all vectors. nodeTotal includes each row's terminator, which is
  // why a total below l was refused above.
  svm_node* block = static_cast<svm_node*>(malloc(sizeof(svm_node) * (nodeTotal > 0 ? nodeTotal : 1)));
  ModelInput* terms = static_cast<ModelInput*>(calloc(termCount > 0 ? termCount : 1, sizeof(ModelInput)));
  if (!model || !block || !terms)
  {
    svm_release_model(model);
    free(block);
    free(terms);
    return false;
  }
  // Only these settings are in the file; the other parameter fields keep the zeros from calloc.
  model->param.svm_type = type;
  model->param.kernel_type = kernel;
  model->param.degree = degree;
  model->param.gamma = gamma;
  model->param.coef0 = coef0;
  model->param.project = project;
  bool ok = true;
  for (int i = 0; ok && i < pairs; i++)
    ok = ReadTioDouble(list, RhoBase + i, &model->rho[i]) != nullptr;
  for (int i = 0; ok && i < labelCount; i++)
    ok = ReadTioInt(list, LabelBase + i, &model->label[i]) != nullptr;
  for (int i = 0; ok && i < probACount; i++)
    ok = ReadTioDouble(list, ProbABase + i, &model->probA[i]) != nullptr;
  for (int i = 0; ok && i < probBCount; i++)
    ok = ReadTioDouble(list, ProbBBase + i, &model->probB[i]) != nullptr;
  int nsvSum = 0;
  for (int i = 0; ok && i < nsvCount; i++)
  {
    ok = ReadTioInt(list, NsvBase + i, &model->nSV[i]) != nullptr && model->nSV[i] >= 0 &&
         model->nSV[i] <= l;
    nsvSum += ok ? model->nSV[i] : 0;
  }
  // The per-class counts must divide up all the vectors: counts of 3 and 4 need l to be 7.
  if (ok && nsvCount > 0 && nsvSum != l)
    ok = false;
  // The support vectors into one block the model owns.
  int used = 0;
  // used is the number of block entries already filled. With nodeTotal 10 and used 8, a vector
  // that claims 3 nodes is refused before anything is written past the block.
  for (int s = 0; ok && s < l; s++)
  {
    TioListView vector;
    int32_t nodes = 0;
    ok = FindTioList(list, VectorBase + s, &vector) && ReadTioInt(vector, 10, &nodes) && nodes >= 1 &&
         nodes <= nodeTotal - used;
    ok = ok && ReadTioDouble(vector, 11, &model->sv_target[s]);
    for (int j = 0; ok && j < nr_class - 1; j++)
      ok = ReadTioDouble(vector, CoefficientBase + j, &model->sv_coef[j][s]) != nullptr;
    for (int m = 0; ok && m < nodes; m++)
    {
      int32_t index = 0;
      double value = 0;
      ok = ReadTioInt(vector, NodeIndexBase + m, &index) && ReadTioDouble(vector, NodeValueBase + m, &value);
      // Indexes rise to the terminator, which only the last node is.
      ok = ok && (m == nodes - 1 ? index == -1 : (index >= 0 && index < termCount &&
                                                  (m == 0 || index > block[used + m - 1].index)));
      // With 4 terms, the indexes 0, 3, -1 pass; 0, 0, -1 fails because indexes must rise, and a
      // -1 before the last node fails the range test.
      if (ok)
        block[used + m] = {index, value};
    }
    if (ok)
    {
      // The rows lie one after another, so SV[0] is the start of the block, which is what
      // owns_sv_rows relies on.
      model->SV[s] = block + used;
      used += nodes;
    }
  }
  for (int i = 0; ok && i < termCount; i++)
  {
    TioListView term;
    int32_t column = -1, category = -1;
    ok = FindTioList(list, TermBase + i, &term) && ReadTioInt(term, 10, &column) &&
         ReadTioInt(term, 11, &category);
    terms[i].Column = column;
    terms[i].CategoryCode = category;
  }
  if (ok)
  {
    // Variable is read only after this call; a term left without one counts as damage below.
    project->BindModelInputs(terms, termCount);
    for (int i = 0; ok && i < termCount; i++)
    {
      ModelInput& term = terms[i];
      ok = term.Variable && term.CategoryCode >= -1 && term.CategoryCode < term.Variable->CategoryCount;
      if (!ok)
        break;
      // An indicator term runs from 0 to 1. A continuous term (category -1) takes its range from
      // the variable, because the item stores no ranges, so the variables must already hold
      // theirs.
      term.CategoryCount = term.CategoryCode >= 0 ? term.Variable->CategoryCount : 1;
      term.RangeLow = term.CategoryCode >= 0 ? 0 : term.Variable->RangeLow;
      term.RangeHigh = term.CategoryCode >= 0 ? 1 : term.Variable->RangeHigh;
    }
  }
  model->l = l;
  model->owns_sv_rows = 1;
  if (!ok)
  {
    // Ownership is cleared before the release because the block is freed here; otherwise it could
    // be freed twice. SV[0] may also still be null when the first vector was the damaged one.
    model->owns_sv_rows = 0;
    free(block);
    svm_release_model(model);
    free(terms);
    return false;
  }
  if (l == 0)
  {
    // Without vectors SV[0] is null and nothing in the model leads to the block, so it is freed
    // now.
    free(block);
    model->owns_sv_rows = 0;
  }
  // From here nothing can fail, so the old model and terms can go.
  svm_release_model(project->Svm);
  project->Svm = model;
  free(project->SvmInputs);
  project->SvmInputs = terms;
  project->SvmInputCount = termCount;
  return true;
}

// Builds the whole item in a list of its own, with each vector and term as a nested list, and adds
// it to items only when every part went in.
bool AddSvmItems(ProjectClass* project, TioItemList* items)
{
  const svm_model* model = project->Svm;
  if (!model || !project->SvmInputs)
    return true;
  const int k = model->nr_class;
  const int pairs = k * (k - 1) / 2;
  int nodeTotal = 0;
  for (int s = 0; s < model->l; s++)
  {
    // The loop stops at the terminator without counting it, and the line after it adds that one:
    // indexes 0, 2, -1 give 3.
    const svm_node* p = model->SV[s];
    while ((p++)->index != -1)
      nodeTotal++;
    nodeTotal++;
  }
  TioItemList list;
  bool ok = list.AddInt(10, model->param.svm_type) && list.AddInt(11, model->param.kernel_type) &&
            list.AddDouble(12, model->param.degree) && list.AddDouble(13, model->param.gamma) &&
            list.AddDouble(14, model->param.coef0) && list.AddInt(15, k) && list.AddInt(16, model->l);
  for (int i = 0; ok && i < pairs; i++)
    ok = list.AddDouble(RhoBase + i, model->rho[i]);
  ok = ok && list.AddInt(17, model->label ? k : 0);
  for (int i = 0; ok && model->label && i < k; i++)
    ok = list.AddInt(LabelBase + i, model->label[i]);
  ok = ok && list.AddInt(18, model->probA ? pairs : 0);
  for (int i = 0; ok && model->probA && i < pairs; i++)
    ok = list.AddDouble(ProbABase + i, model->probA[i]);
  ok = ok && list.AddInt(19, model->probB ? pairs : 0);
  for (int i = 0; ok && model->probB && i < pairs; i++)
    ok = list.AddDouble(ProbBBase + i, model->probB[i]);
  ok = ok && list.AddInt(20, model->nSV ? k : 0);
  for (int i = 0; ok && model->nSV && i < k; i++)
    ok = list.AddInt(NsvBase + i, model->nSV[i]);
  // Tag 21 repeats the vector count of tag 16, and the reader refuses an item in which the two
  // differ.
  ok = ok && list.AddInt(21, model->l) && list.AddInt(22, nodeTotal);
  for (int s = 0; ok && s < model->l; s++)
  {
    TioItemList vector;
    int nodes = 0;
    // The terminator is counted and written like any other node, since the reader expects -1 as
    // the last index.
    for (const svm_node* p = model->SV[s];; p++)
    {
      nodes++;
      if (p->index == -1)
        break;
    }
    ok = vector.AddInt(10, nodes) && vector.AddDouble(11, model->sv_target[s]);
    for (int j = 0; ok && j < k - 1; j++)
      ok = vector.AddDouble(CoefficientBase + j, model->sv_coef[j][s]);
    for (int m = 0; ok && m < nodes; m++)
      ok = vector.AddInt(NodeIndexBase + m, model->SV[s][m].index) &&
           vector.AddDouble(NodeValueBase + m, model->SV[s][m].value);
    ok = ok && AddSerialisedList(&list, VectorBase + s, &vector);
  }
  // The reader looks for this count first and loads no model without it.
  ok = ok && list.AddInt(23, project->SvmInputCount);
  for (int i = 0; ok && i < project->SvmInputCount; i++)
  {
    TioItemList term;
    ok = term.AddInt(10, project->SvmInputs[i].Column) &&
         term.AddInt(11, project->SvmInputs[i].CategoryCode) && term.AddDouble(12, 0.0) &&
         AddSerialisedList(&list, TermBase + i, &term);
  }
  return ok && AddSerialisedList(items, SvmModelItemTag, &list);
}
