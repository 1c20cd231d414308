// The GMDH model objects: the function table, nodes and their lists, node
// evaluation, the input vector of a row, prediction and the category choice.
#include "models/neural/gmdh/GmdhModel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/MatrixHelpers.h"
#include "models/common/NeuralData.h"
#include "models/common/ClassifierRuns.h"
#include "models/common/SurrogateVariables.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

// Turns trained networks into predictions and manages the nodes they are made of. Predict fills
// each network's inputVector from the row's values, evaluates recursively from outputNode down to
// the input neurons, and hands the outputs to the category choice when the target is categorical.
// A missing value travels through all of this as one sentinel number. Nodes pass between the free
// list, the network list and the layer lists under nodeLock. The ids in the table below select the
// cases of EvaluateNode, so a table row and its case have to change together.
const GmdhFunction GmdhFunctions[] = {
    {"Linear: 1 variable", 2, 1, 2, "y=p1+p2*x1", "p1+p2*x1"},
    {"Linear: 2 variables", 3, 2, 3, "y=p1+p2*x1+p3*x2", "p1+p2*x1+p3*x2"},
    {"Linear: 3 variables", 4, 3, 4, "y=p1+p2*x1+p3*x2+p4*x3", "p1+p2*x1+p3*x2+p4*x3"},
    {"Quadratic: 1 variable", 5, 1, 3, "y=p1+p2*x1+p3*x1^2", "p1+p2*x1+p3*x1*x1"},
    {"Quadratic: 2 variables", 6, 2, 6, "y=p1+p2*x1+p3*x1^2+p4*x2+p5*x2^2+p6*x1*x2",
     "p1+p2*x1+p3*x1*x1+p4*x2+p5*x2*x2+p6*x1*x2"},
    {"Cubic: 1 variable", 7, 1, 4, "y=p1+p2*x1+p3*x1^2+p4*x1^3", "p1+p2*x1+p3*x1*x1+p4*x1*x1*x1"},
    {"Double: 2 variables", 15, 2, 10,
     "y=p1+p2*x1+p3*x2+p4*x1^2+p5*x2^2+p6*x1*x2+p7*x1^3+p8*x2^3+p9*x1^2*x2+p10*x1*x2^2",
     "p1+p2*x1+p3*x2+p4*x1*x1+p5*x2*x2+p6*x1*x2+p7*x1*x1*x1+p8*x2*x2*x2+p9*x1*x1*x2+p10*x1*x2*x2"},
    {"Triple: 3 variables", 16, 3, 20,
     "y=p1+p2*x1+p3*x2+p4*x3+p5*x1^2+p6*x2^2+p7*x3^2+p8*x1*x2+p9*x1*x3+p10*x2*x3+p11*x1*x2*x3+"
     "p12*x1^3+p13*x2^3+p14*x3^3+p15*x1*x2^2+p16*x1*x3^2+p17*x2*x1^2+p18*x2*x3^2+p19*x1^2*x3+"
     "p20*x2^2*x3",
     "p1+p2*x1+p3*x2+p4*x3+p5*x1*x1+p6*x2*x2+p7*x3*x3+p8*x1*x2+p9*x1*x3+p10*x2*x3+p11*x1*x2*x3+"
     "p12*x1*x1*x1+p13*x2*x2*x2+p14*x3*x3*x3+p15*x1*x2*x2+p16*x1*x3*x3+p17*x2*x1*x1+p18*x2*x3*x3+"
     "p19*x1*x1*x3+p20*x2*x2*x3"},
    {"Product: 2 variables", 8, 2, 2, "y=p1+p2*x1*x2", "p1+p2*x1*x2"},
    {"Ratio: 2 variables", 9, 2, 2, "y=p1+p2*x1/x2", "p1+p2*x1/x2"},
    {"Asymptotic: 1 variable", 10, 1, 3, "y=p1+p2/(x1+p3)", "p1+p2/(x1+p3)"},
    {"Logistic: 1 variable", 11, 1, 4, "y=p1+p2/(1+exp(-p3*(x1-p4)))",
     "p1+p2/(1.0+exp(-p3*(x1-p4)))"},
    {"Gaussian: 1 variable", 12, 1, 4, "y=p1+p2*exp(-((x1-p3)^2)/p4)",
     "p1+p2*exp(-((x1-p3)*(x1-p3))/p4)"},
    {"Log: 1 variable", 14, 1, 3, "y=p1+p2*log(x1+p3)", "p1+p2*log(x1+p3)"},
    // The fourth coefficient is fitted but does not enter the value; the
    // texts show what the neuron computes.
    {"Exponential: 1 variable", 13, 1, 4, "y=p1+p2*exp(p3*x1)", "p1+p2*exp(p3*x1)"},
    {nullptr, 0, 0, 0, nullptr, nullptr},
};

// Scans up to the row whose name is null, because ids are not row positions: id 15, for example,
// stands in the seventh row.
const GmdhFunction* FindGmdhFunction(int id)
{
  for (const GmdhFunction* f = GmdhFunctions; f->name; f++)
    if (f->id == id)
      return f;
  return nullptr;
}

namespace
{

// Compared with == throughout, which works because the value is assigned as it stands and not
// calculated. EvaluateNode also turns results that are not finite into it.
const double Missing = -1e35;

// The variable of a model input as the project holds it now.
VarClass* InputVariable(ProjectClass* project, const ModelInput& in)
{
  // Prefers the project's current variable for the column. The pointer stored in the input serves
  // when the column is out of range or has no entry.
  if (project->VariableArray && in.Column >= 0 && in.Column < project->ColumnCount &&
      project->VariableArray[in.Column])
    return project->VariableArray[in.Column];
  return in.Variable;
}

// Fills the entries of one variable from its value x, starting at `first`;
// the position after them.
int FillInputs(GmdhModel* model, VarClass* v, int first, double x, double* out)
{
  const ModelInput& in = model->inputs[first];
  // A negative CategoryCode marks a continuous input, which takes one position. Otherwise the
  // variable takes a run of neighbouring positions, one for each category code.
  if (in.CategoryCode < 0)
  {
    if (x != Missing && model->standardize && v)
    {
      // A deviation that is zero, negative or missing is replaced by 1, so the value is only
      // centred and never divided by zero. With mean 10 and deviation 4, the value 12 becomes 0.5.
      const double sd = v->StdDev > 0 && v->StdDev != Missing ? v->StdDev : 1.0;
      x = (x - v->Mean) / sd;
    }
    out[first] = x;
    return first + 1;
  }
  int i = first;
  const int code = x == Missing ? -1 : static_cast<int>(x);
  // The run ends where the column changes. For codes 1, 2, 3 the value 2 gives 0, 1, 0; a code not
  // in the run gives all zeros, while a missing value makes the whole run missing. The entry at
  // `first` meets the conditions itself, so the position returned always moves forward.
  for (; i < model->inputCount && model->inputs[i].Column == in.Column &&
         model->inputs[i].CategoryCode >= 0;
       i++)
    out[i] = x == Missing ? Missing : (model->inputs[i].CategoryCode == code ? 1.0 : 0.0);
  return i;
}

double Clamp01(double x)
{
  // The missing code is a large negative number and so comes out as 0.
  return x < 0 ? 0 : (x > 1 ? 1 : x);
}

} // namespace

// ---- Nodes

GmdhNode::GmdhNode() : coefficients(6)
{
  Reset();
}

// Runs for new nodes and again in GetNode for reused ones, so a field added to the node needs its
// starting value here or it keeps the one from its former use.
void GmdhNode::Reset()
{
  next = prev = nextInLayer = prevInLayer = nullptr;
  index = -1;
  layer = 0;
  order = 1;
  functionId = inputCount = paramCount = 0;
  for (int k = 0; k < 3; k++)
  {
    inputs[k] = nullptr;
    inputIndex[k] = -1;
  }
  inputColumn = -1;
  candidateNumber = 0;
  // A reused node may still have the coefficient count of its last function; the vector is resized
  // only when that differs from 6.
  if (coefficients.Ncols() != 6)
  {
    // Nodes are taken on fold workers too (foundation/MatrixHelpers.h).
    NewmatSection section;
    coefficients.ReSize(6);
  }
  coefficients = 0.0;
  evaluated = written = rangeKnown = 0;
  value = Missing;
  trainError = testError = 0;
  minInput = maxInput = minTarget = maxTarget = 0;
  targetAtMinInput = targetAtMaxInput = inputAtMinTarget = inputAtMaxTarget = 0;
}

bool GmdhStopRequested(ProjectClass* project)
{
  if (IsStatusThread(project))
    return project->CheckStop();
  // On other threads the flag is only read. A project without a status object counts as not
  // stopped.
  return project->Status && project->Status->IsStopped();
}

void ClearGmdhNodeMarks(GmdhNode* node)
{
  if (!node)
    return;
  node->written = 0;
  // Input neurons end the recursion. `written` is not used as a visited test, so a node shared by
  // several parents is reached once along each path.
  for (int k = 0; k < node->inputCount && node->functionId != 1; k++)
    ClearGmdhNodeMarks(node->inputs[k]);
}

// ---- Network

GmdhNetwork::GmdhNetwork(GmdhModel* owner)
    : model(owner), project(owner ? owner->project : nullptr), nodes(nullptr),
      freeNodes(nullptr), outputNode(nullptr), layers(nullptr), layerRecords(0), category(0),
      layerCount(0), neuronsPerLayer(0), nodeCount(0), functionsUsed(0), inputVector(nullptr),
      trainTotalSS(0), testTotalSS(0), trainRows(nullptr), testRows(nullptr), rowInputs(nullptr),
      inputWidth(1), trainCount(0), testCount(0), missingMode(1), sizeRows(nullptr), sizeRowCount(0), sizeStep(1),
      workMatrices(nullptr), dataBufs(nullptr), workerCount(1), failedMemory(false)
{
}

GmdhNetwork::~GmdhNetwork()
{
  Free();
}

// Each pointer is nulled and each count cleared after its release, so the destructor can run this
// again after an explicit call.
void GmdhNetwork::Free()
{
  free(inputVector);
  inputVector = nullptr;
  delete[] layers;
  layers = nullptr;
  layerRecords = 0;
  free(trainRows);
  free(testRows);
  trainRows = testRows = nullptr;
  free(rowInputs);
  rowInputs = nullptr;
  trainCount = testCount = 0;
  free(sizeRows);
  sizeRows = nullptr;
  // The nodes are deleted through the network list alone; the layer records dropped above only
  // pointed to them. The link is read before the node that holds it is deleted.
  while (nodes)
  {
    GmdhNode* n = nodes;
    nodes = n->next;
    delete n;
  }
  while (freeNodes)
  {
    GmdhNode* n = freeNodes;
    freeNodes = n->next;
    delete n;
  }
  // The output node was one of the nodes just deleted, so the pointer must not outlive them.
  outputNode = nullptr;
  FreeAllWorkMatrix();
  FreeAllDataBufs();
  trainTargets.CleanUp();
  testTargets.CleanUp();
}

GmdhNode* GmdhNetwork::GetNode()
{
  nodeLock.Enter("GetNode");
  GmdhNode* node = freeNodes;
  if (node)
    freeNodes = node->next;
  // The lock covers only the unlinking. From here the node belongs to this caller, so allocating
  // and resetting it need no lock.
  nodeLock.Leave();
  if (!node)
    node = new GmdhNode();
  node->Reset();
  return node;
}

void GmdhNetwork::AddNode(GmdhNode* node, int layer)
{
  nodeLock.Enter("AddNode");
  node->layer = layer;
  node->prev = nullptr;
  node->next = nodes;
  if (nodes)
    nodes->prev = node;
  nodes = node;
  // Layer records exist only while a network is being trained; without them the node joins the
  // network list alone.
  if (layers && layer < layerRecords)
  {
    GmdhLayer& l = layers[layer];
    node->prevInLayer = nullptr;
    node->nextInLayer = l.nodes;
    if (l.nodes)
      l.nodes->prevInLayer = node;
    l.nodes = node;
    l.nodeCount++;
  }
  nodeLock.Leave();
}

// Unlinks the node from both lists but does not delete it. The caller then owns it and either
// deletes it, as PruneUnusedNodes does, or passes it to FreeNode.
void GmdhNetwork::RemoveNode(GmdhNode* node)
{
  nodeLock.Enter("RemoveNode");
  if (node->prev)
    node->prev->next = node->next;
  else if (nodes == node)
    nodes = node->next;
  if (node->next)
    node->next->prev = node->prev;
  if (layers && node->layer < layerRecords)
  {
    GmdhLayer& l = layers[node->layer];
    if (node->prevInLayer)
      node->prevInLayer->nextInLayer = node->nextInLayer;
    else if (l.nodes == node)
      l.nodes = node->nextInLayer;
    if (node->nextInLayer)
      node->nextInLayer->prevInLayer = node->prevInLayer;
    l.nodeCount--;
  }
  node->next = node->prev = node->nextInLayer = node->prevInLayer = nullptr;
  nodeLock.Leave();
}

void GmdhNetwork::FreeNode(GmdhNode* node)
{
  nodeLock.Enter("FreeNode");
  // Overwrites the link of the network list, so a node that was added there must go through
  // RemoveNode first or the rest of that list is lost.
  node->next = freeNodes;
  freeNodes = node;
  nodeLock.Leave();
}

void GmdhNetwork::ClearNodeMarks()
{
  // Needed before each new row when evaluating with the cache, since a marked node returns the
  // value of the earlier row.
  for (GmdhNode* n = nodes; n; n = n->next)
    n->evaluated = 0;
}

void GmdhNetwork::NumberNodes(GmdhNode* node, int* next, int* count, int* bits)
{
  // An index of 0 or more means already visited, so a shared node is numbered and counted once.
  // The nodes must therefore start at -1, as Reset leaves them.
  if (!node || node->index >= 0)
    return;
  (*count)++;
  // The number is given before the inputs are visited. Starting from 0, an output with inputs A
  // and B becomes 0, A becomes 1, and B follows everything first reached through A.
  node->index = (*next)++;
  // Input neurons are numbered and counted but set no function bit. For the others, function 6,
  // for example, sets the bit worth 64.
  if (node->functionId == 1)
    return;
  *bits |= 1 << node->functionId;
  for (int k = 0; k < node->inputCount; k++)
    NumberNodes(node->inputs[k], next, count, bits);
}

// Marks every node the output reaches (the evaluation of one row walks
// exactly those).
static void MarkReached(GmdhNode* node)
{
  // Borrows the cache flag as a visited mark, so that a shared subtree is walked once.
  if (!node || node->evaluated)
    return;
  node->evaluated = 1;
  if (node->functionId != 1)
    for (int k = 0; k < node->inputCount; k++)
      MarkReached(node->inputs[k]);
}

// Expects the network list to be at rest, as it walks it without holding nodeLock throughout. A
// null output marks nothing, so every node is deleted.
void GmdhNetwork::PruneUnusedNodes(GmdhNode* output)
{
  ClearNodeMarks();
  // Walking the links marks the same nodes as evaluating one row would,
  // without depending on that row's values (a missing input stops an
  // evaluation early).
  MarkReached(output);
  for (GmdhNode* n = nodes; n;)
  {
    // Saved first because the node may be deleted below, and RemoveNode nulls its links.
    GmdhNode* following = n->next;
    if (!n->evaluated)
    {
      RemoveNode(n);
      delete n;
    }
    n = following;
  }
  while (freeNodes)
  {
    GmdhNode* n = freeNodes;
    freeNodes = n->next;
    delete n;
  }
  // The marks left by the walk would otherwise tell a cached evaluation that `value` is already
  // valid.
  ClearNodeMarks();
}

// Works depth first: the inputs are evaluated before the node's own function. One missing input
// makes the node missing, and this carries up to the output.
double GmdhNetwork::EvaluateNode(GmdhNode* node, bool useCache, const double* vector)
{
  if (useCache && node->evaluated)
    return node->value;
  const double* source = vector ? vector : inputVector;
  double x[3] = {0, 0, 0};
  double result = Missing;
  bool missing = false;
  if (node->functionId == 1)
  {
    x[0] = source[node->inputColumn];
    missing = x[0] == Missing;
  }
  else
    for (int k = 0; k < node->inputCount && k < 3; k++)
    {
      x[k] = node->inputs[k] ? EvaluateNode(node->inputs[k], useCache, vector) : Missing;
      if (x[k] == Missing)
      {
        missing = true;
        // Later inputs are not evaluated once one is missing, so with the cache they may stay
        // unmarked.
        break;
      }
    }
  if (!missing)
  {
    // p[k] is coefficient k.
    const int have = node->coefficients.Ncols() < 20 ? node->coefficients.Ncols() : 20;
    // One entry more than the 20 coefficients of the largest function, so that the indices match
    // p1 to p20 in the table's formulas; p[0] is unused. The vector's own store counts from 0.
    double p[21];
    const double* store = have > 0 ? node->coefficients.Store() : nullptr;
    for (int k = 1; k <= have; k++)
      p[k] = store[k - 1];
    const double x1 = x[0], x2 = x[1], x3 = x[2];
    // Only the first `have` entries of p are filled, so each case checks its count before reading
    // them. Too few coefficients leave the result missing.
    auto enough = [&](int n) { return have >= n; };
    switch (node->functionId)
    {
    case 1:
      result = x1;
      break;
    case 2:
    case 3:
    case 4:
      // The three linear functions differ only in their number of inputs. Coefficients 1, 2, 3
      // with inputs 4 and 5 give 1 + 8 + 15 = 24.
      if (enough(node->inputCount + 1))
      {
        result = p[1];
        for (int k = 0; k < node->inputCount; k++)
          result += p[k + 2] * x[k];
      }
      break;
    case 5:
      if (enough(3))
        result = p[1] + p[2] * x1 + p[3] * x1 * x1;
      break;
    case 6:
      if (enough(6))
        result = p[1] + p[2] * x1 + p[3] * x1 * x1 + p[4] * x2 + p[5] * x2 * x2 + p[6] * x1 * x2;
      break;
    case 7:
      if (enough(4))
        result = p[1] + p[2] * x1 + p[3] * x1 * x1 + p[4] * x1 * x1 * x1;
      break;
    case 8:
      if (enough(2))
        result = p[1] + p[2] * x1 * x2;
      break;
    case 9:
      // A zero divisor leaves the result missing.
      if (enough(2) && x2 != 0)
        result = p[1] + p[2] * x1 / x2;
      break;
    case 10:
      if (enough(3) && x1 + p[3] != 0)
        result = p[1] + p[2] / (x1 + p[3]);
      break;
    case 11:
      if (enough(4))
      {
        // Negated exponent of the logistic curve. At x1 = p4 it is 0 and the result is p1 + p2/2.
        // Above 500 the neuron gives missing, which keeps exp well below overflow.
        const double u = -(x1 - p[4]) * p[3];
        if (!(u > 500))
          result = p[1] + p[2] / (exp(u) + 1);
      }
      break;
    case 12:
      if (enough(4))
      {
        // Positive only when p4 is negative, and the limit matters then. If x1 equals p3 and p4 is
        // 0, this is not a number; it passes the negated comparison and is turned into missing
        // after the switch.
        const double u = -((x1 - p[3]) * (x1 - p[3]) / p[4]);
        if (!(u > 500))
          result = p[1] + p[2] * exp(u);
      }
      break;
    case 13:
      if (enough(4))
      {
        const double u = p[3] * x1;
        if (!(u > 500))
          result = p[1] + p[2] * exp(u);
      }
      break;
    case 14:
      // The logarithm needs a positive argument; zero or less gives missing.
      if (enough(3) && x1 + p[3] > 0)
        result = p[1] + p[2] * log(x1 + p[3]);
      break;
    case 15:
      if (enough(10))
        result = p[1] + p[2] * x1 + p[3] * x2 + p[4] * x1 * x1 + p[5] * x2 * x2 + p[6] * x1 * x2 +
                 p[7] * x1 * x1 * x1 + p[8] * x2 * x2 * x2 + p[9] * x1 * x1 * x2 +
                 p[10] * x1 * x2 * x2;
      break;
    case 16:
      if (enough(20))
        result = p[1] + p[2] * x1 + p[3] * x2 + p[4] * x3 + p[5] * x1 * x1 + p[6] * x2 * x2 +
                 p[7] * x3 * x3 + p[8] * x1 * x2 + p[9] * x1 * x3 + p[10] * x2 * x3 +
                 p[11] * x1 * x2 * x3 + p[12] * x1 * x1 * x1 + p[13] * x2 * x2 * x2 +
                 p[14] * x3 * x3 * x3 + p[15] * x1 * x2 * x2 + p[16] * x1 * x3 * x3 +
                 p[17] * x2 * x1 * x1 + p[18] * x2 * x3 * x3 + p[19] * x1 * x1 * x3 +
                 p[20] * x2 * x2 * x3;
      break;
    default:
      break;
    }
    // Catches what the guards let through, such as cubes of large inputs that overflow, so callers
    // need to test for the missing code only.
    if (!std::isfinite(result))
      result = Missing;
  }
  // Without the cache several workers may be evaluating the same earlier
  // node at once: only the serial walk keeps its value.
  if (useCache)
  {
    node->value = result;
    node->evaluated = 1;
  }
  return result;
}

void GmdhNetwork::SetInputsFromValues(const double* values)
{
  for (int i = 0; i < model->inputCount;)
  {
    const ModelInput& in = model->inputs[i];
    VarClass* v = InputVariable(project, in);
    double x = values[in.Column];
    if (x == Missing && v)
    {
      // Replacement happens once per variable, before the value is spread over its category
      // positions. In any other mode, or without a variable object, the missing code goes on into
      // the network.
      if (missingMode == 1)
        x = v->DefaultValue;
      else if (missingMode == 2)
        x = ComputeSurrogateValueFromRow(v, values);
    }
    // Moves past all positions of the variable. A continuous input followed by one with three
    // categories takes i through 0, 1 and 4.
    i = FillInputs(model, v, i, x, inputVector);
  }
}

void GmdhNetwork::GetRowInputs(int row, double* buffer)
{
  // With a buffer of its own, a caller leaves the shared inputVector untouched.
  double* out = buffer ? buffer : inputVector;
  for (int i = 0; i < model->inputCount;)
  {
    const ModelInput& in = model->inputs[i];
    VarClass* v = InputVariable(project, in);
    double x = NeuralDataValue(project, row, in.Column);
    if (x == Missing && v)
      x = v->DefaultValue;
    i = FillInputs(model, v, i, x, out);
  }
}

// ---- Model

GmdhModel::GmdhModel(ProjectClass* owner)
    : project(owner), networks(nullptr), networkCount(0), maxOrder(10), maxLayers(nullptr),
      fixedNeurons(0), neuronMode(2), tolerance(1e-5), connectionMode(0), categorical(0),
      standardize(0), inputs(nullptr), inputCount(0), sizeTables(nullptr), sizeRowCount(0),
      targetDefault(0), functionMask(64)
{
}

GmdhModel::~GmdhModel()
{
  Free();
}

void GmdhModel::Free()
{
  free(inputs);
  inputs = nullptr;
  inputCount = 0;
  if (sizeTables)
  {
    for (int i = 0; i < networkCount; i++)
      free(sizeTables[i]);
    free(sizeTables);
    sizeTables = nullptr;
  }
  if (networks)
  {
    for (int i = 0; i < networkCount; i++)
      delete networks[i];
    free(networks);
    networks = nullptr;
  }
  // Cleared last because both loops above use it as their bound. The arrays come from malloc and
  // are freed, while the networks are objects and are deleted.
  networkCount = 0;
}

double GmdhModel::Predict(const double* values, double* probabilities)
{
  double local[300];
  double* outputs = networkCount <= 300 ? local
                                        : static_cast<double*>(malloc(sizeof(double) * networkCount));
  if (!outputs)
    return Missing;
  for (int k = 0; k < networkCount; k++)
  {
    GmdhNetwork* net = networks[k];
    // A network without an output node or input vector gives a missing output, and the remaining
    // networks are still evaluated.
    if (!net || !net->outputNode || !net->inputVector)
    {
      outputs[k] = Missing;
      continue;
    }
    net->SetInputsFromValues(values);
    // Evaluated without the cache, so no marks need clearing between rows. The inputs are held in
    // the network itself, so one model handles one Predict call at a time.
    outputs[k] = net->EvaluateNode(net->outputNode, false, net->inputVector);
  }
  double result;
  if (!categorical)
    result = networkCount > 0 ? outputs[0] : Missing;
  else
    // A missing output counts as 0 (below every category's indicator).
    result = networkCount > 0 ? ChooseCategory(outputs, probabilities) : Missing;
  if (outputs != local)
    free(outputs);
  return result;
}

int GmdhModel::ChooseBinaryCategory(const double* outputs, double* probabilities)
{
  // The single output is taken as the probability of category 1, and category 0 receives the
  // remainder.
  const double p1 = Clamp01(outputs[0]);
  const double p0 = 1 - p1;
  if (probabilities)
  {
    probabilities[0] = p0;
    probabilities[1] = p1;
  }
  const int mode = project->MisclassificationMode;
  if (mode == 2)
  {
    // Under a cost matrix the category of least expected cost, as with
    // more categories.
    const double cost0 =
        project->MisclassificationCost(0, 0) * p0 + project->MisclassificationCost(1, 0) * p1;
    // The first argument is the actual category, the second the predicted one. With p1 = 0.3, no
    // cost for correct choices, cost(1,0) = 5 and cost(0,1) = 1, the sums are 1.5 and 0.7, so
    // category 1 is chosen although it is less likely. Equal costs give category 0.
    const double cost1 =
        project->MisclassificationCost(0, 1) * p0 + project->MisclassificationCost(1, 1) * p1;
    return cost1 < cost0 ? 1 : 0;
  }
  // The user's threshold belongs to the focus category; category 0 is
  // compared with its own form of it, as the other predictors and the
  // generated code do.
  const double t = project->UsesProbabilityThreshold() ? project->FirstCategoryThreshold : 0.5;
  // With t = 0.5, an output of 0.7 leaves p0 = 0.3 and gives category 1. An output of exactly 0.5
  // gives category 0, as the comparison is strict.
  return p0 < t ? 1 : 0;
}

int GmdhModel::ChooseCategory(const double* outputs, double* probabilities)
{
  const int K = networkCount;
  if (K == 1)
    return ChooseBinaryCategory(outputs, probabilities);
  double local[300];
  double* p = K <= 300 ? local : static_cast<double*>(malloc(sizeof(double) * K));
  // Without memory the default category is returned and `probabilities` stays unfilled.
  if (!p)
    return static_cast<int>(targetDefault);
  int high = 0, low = 0;
  double sum = 0;
  for (int k = 0; k < K; k++)
  {
    p[k] = Clamp01(outputs[k]);
    if (outputs[k] >= 1)
      high++;
    if (outputs[k] <= 0)
      low++;
    sum += p[k];
  }
  // If all outputs are at least 1, or all are at most 0, they are equal after clamping and rank
  // nothing, so the default category takes probability 1. Otherwise they are scaled to sum to 1:
  // 0.8, 0.6 and -0.2 become about 0.57, 0.43 and 0.
  if (high != K && low != K)
  {
    if (sum == 0)
      sum = 1;
    for (int k = 0; k < K; k++)
      p[k] /= sum;
  }
  else
    for (int k = 0; k < K; k++)
      p[k] = k == static_cast<int>(targetDefault) ? 1 : 0;
  int best = 0;
  double bestCost = 0;
  // Sums the expected cost of predicting c over the actual categories i. Without a cost matrix
  // this is 1 - p[c], so the most probable category wins.
  for (int c = 0; c < K; c++)
  {
    double cost = 0;
    for (int i = 0; i < K; i++)
      cost += (project->MisclassificationMode == 2 ? project->MisclassificationCost(i, c)
                                                    : (i == c ? 0.0 : 1.0)) *
              p[i];
    // The strict comparison keeps the lowest-numbered category when costs are equal.
    if (c == 0 || cost < bestCost)
    {
      best = c;
      bestCost = cost;
    }
  }
  // The caller receives the scaled probabilities without the costs, so under a cost matrix the
  // category returned need not be the one with the highest probability.
  if (probabilities)
    for (int k = 0; k < K; k++)
      probabilities[k] = p[k];
  if (p != local)
    free(p);
  return best;
}
