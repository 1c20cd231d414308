// The GEP model in the project file: item 431 of the main record, a list
// of the build's settings and results, one blob per expression (its nodes
// in preorder, 24 bytes each) and one nested list per input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "models/gep/GepBuild.h"
#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepModel.h"
#include "models/common/ModelInputLists.h"
#include "project/ProjectClass.h"
#include "projectfile/Tio.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Item tags are the base plus an index: expression 3 is item 1003 and input 3 is item 2003.
// Changing a base makes saved models unreadable.
const int ExpressionBase = 1000;
const int InputBase = 2000;
// Each record holds the type at byte 0, the code at 2, the value at 8 and the argument count at
// 16. WriteNodes and ReadNode must agree on these offsets.
const int NodeRecordSize = 24;
// Deeper expressions cannot come from a model the system built.
const int MaxDepth = 10000;
const int MaxInputs = 1000000;

VarClass* FindTarget(ProjectClass* project)
{
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (v->Role == ROLE_TARGET)
      return v;
  return nullptr;
}

// ---- Writing

int CountNodes(const GepNode* node)
{
  // Visits children of function nodes only, as WriteNodes does; the count sizes the buffer that
  // WriteNodes fills without a bounds check.
  if (!node)
    return 0;
  int count = 1;
  if (node->Type == GEP_NODE_FUNCTION)
    for (int i = 0; i < node->ArgCount; i++)
      count += CountNodes(node->Args[i]);
  return count;
}

// Returns the position after the subtree, which is where the next sibling goes. For a * (b + c)
// the records are mul, a, add, b, c: five records, 120 bytes.
unsigned char* WriteNodes(const GepNode* node, unsigned char* out)
{
  uint16_t type = node->Type;
  // A function is stored by its id, not its table row, so a saved model survives a reordering of
  // the table; ReadNode turns the id back into a row.
  uint16_t code = node->Type == GEP_NODE_FUNCTION ? static_cast<uint16_t>(GepFunctions[node->Index].Id)
                                                  : node->Index;
  const int32_t args = node->Type == GEP_NODE_FUNCTION ? node->ArgCount : 0;
  const double value = node->Value;
  // Clears the gaps at bytes 4 to 7 and 20 to 23, which would otherwise carry leftover memory into
  // the file.
  memset(out, 0, NodeRecordSize);
  memcpy(out, &type, 2);
  memcpy(out + 2, &code, 2);
  memcpy(out + 8, &value, 8);
  memcpy(out + 16, &args, 4);
  out += NodeRecordSize;
  for (int i = 0; i < args; i++)
    out = WriteNodes(node->Args[i], out);
  return out;
}

// ---- Reading

struct NodeReader
{
  // Borrowed from the caller, which must keep the blob until the whole tree is read.
  const unsigned char* Data;
  int Count;    // records in the blob
  int Next;     // next record
  int Inputs;   // input count of the model
  bool Damaged;
};

// Rebuilds one subtree from the preorder records: each record's argument count tells how many
// subtrees follow, so no lengths are stored. All levels share the reader's position. Null means
// the blob was refused or memory ran out, with Damaged set in either case.
GepNode* ReadNode(NodeReader* reader, int depth)
{
  // The depth limit keeps a damaged blob from exhausting the call stack, and the count check stops
  // a tree that claims more nodes than there are records.
  if (depth > MaxDepth || reader->Next >= reader->Count)
  {
    reader->Damaged = true;
    return nullptr;
  }
  const unsigned char* record = reader->Data + static_cast<size_t>(reader->Next++) * NodeRecordSize;
  uint16_t type, code;
  int32_t args;
  double value;
  memcpy(&type, record, 2);
  memcpy(&code, record + 2, 2);
  memcpy(&value, record + 8, 8);
  memcpy(&args, record + 16, 4);
  int row = 0;
  if (type == GEP_NODE_FUNCTION)
  {
    row = GepFunctionIndex(code);
    // The stored count must match the function's own, and the bound by GepMaxArgs protects the
    // Args array filled below.
    if (args != GepFunctions[row].ArgCount || args < 0 || args > GepMaxArgs)
    {
      reader->Damaged = true;
      return nullptr;
    }
  }
  else if (args != 0 || !(type == GEP_NODE_VARIABLE || type == GEP_NODE_CONSTANT ||
                          type == GEP_NODE_FIXED_CONSTANT) ||
           (type == GEP_NODE_VARIABLE && code >= reader->Inputs))
  {
    reader->Damaged = true;
    return nullptr;
  }
  GepNode* node = GetGepNode();
  if (!node)
  {
    reader->Damaged = true;
    return nullptr;
  }
  node->Type = type;
  node->Index = type == GEP_NODE_FUNCTION ? static_cast<uint16_t>(row) : code;
  node->Value = value;
  node->ArgCount = static_cast<int16_t>(args);
  for (int i = 0; i < args; i++)
  {
    GepNode* child = ReadNode(reader, depth + 1);
    if (!child)
    {
      // Only the first i children are attached, so the node must not claim more of them when it is
      // freed.
      node->ArgCount = static_cast<int16_t>(i);
      FreeGepTree(node, true);
      return nullptr;
    }
    // Parent links are not stored; they are restored here as each child is attached.
    child->Parent = node;
    node->Args[i] = child;
  }
  return node;
}

// 0 read, 1 absent or without all inputs (left out), 2 damaged.
int ReadGepModel(ProjectClass* project, const TioListView* body)
{
  TioListView list;
  if (!FindTioList(*body, GepModelItemTag, &list))
    return 1;
  // Indexed by item tag, so v[12] is item 12. The slots of tags read separately as flags or
  // doubles are not used.
  int32_t v[40] = {0};
  for (int t = 10; t <= 31; t++)
    ReadTioInt(list, t, &v[t]);
  bool flags[4] = {false, false, false, false};
  ReadTioBool(list, 15, &flags[0]);
  ReadTioBool(list, 23, &flags[1]);
  ReadTioBool(list, 26, &flags[2]);
  ReadTioBool(list, 27, &flags[3]);
  double precision = 0, threshold = 0.5, median = 0, before = 0, after = 0;
  ReadTioDouble(list, 18, &precision);
  ReadTioDouble(list, 19, &threshold);
  ReadTioDouble(list, 31, &median);
  ReadTioDouble(list, 28, &before);
  ReadTioDouble(list, 29, &after);
  const int expressions = v[22], inputCount = v[21];
  VarClass* target = FindTarget(project);
  // The model must suit the project's present target: a regression model is refused for a
  // categorical target, and the reverse.
  if (!target || flags[1] != target->IsCategorical)
    return 2;
  // A regression or two-category target has a single expression; with more categories there is one
  // for each, so four categories need four.
  const int expected =
      target->IsCategorical && target->CategoryCount > 2 ? target->CategoryCount : 1;
  if (expressions != expected || inputCount < 1 || inputCount > MaxInputs)
    return 2;
  GepModel* model = new (std::nothrow) GepModel;
  if (!model)
    return 2;
  model->Init();
  model->Project = project;
  model->OutputCount = expressions;
  model->Genes = v[11];
  model->HeadLength = v[12];
  model->SpareSetting = v[13];
  model->LinkFunction = v[14];
  model->EvolveLinking = flags[0];
  model->LinkHeadLength = v[16];
  model->FitnessFunction = v[17];
  model->Precision = precision;
  model->Threshold = threshold;
  model->FallbackValue = median;
  model->VariableCount = v[20];
  model->InputCount = inputCount;
  model->Categorical = flags[1];
  model->Generations = v[24];
  model->SimplifyGenerations = v[25];
  model->AlgebraicSimplify = flags[2];
  model->SimplifyAfterTraining = flags[3];
  model->ComplexityBefore = before;
  model->ComplexityAfter = after;
  // Zeroed, so expressions not yet read, or absent from the file, are null pointers.
  model->Trees = static_cast<GepNode**>(calloc(expressions, sizeof(GepNode*)));
  model->Inputs = static_cast<ModelInput*>(calloc(inputCount, sizeof(ModelInput)));
  // Every early exit from here on must go through this, or the partly built model leaks.
  auto fail = [&](int result) {
    model->Free();
    delete model;
    return result;
  };
  if (!model->Trees || !model->Inputs)
    return fail(2);
  // Result 1 leaves the model out, yet ReadGepItems still reports success and the rest of the
  // project can load.
  if (!ReadModelInputLists(list, InputBase, model->Inputs, inputCount))
    return fail(1);
  project->BindModelInputs(model->Inputs, inputCount);
  for (int i = 0; i < inputCount; i++)
  {
    ModelInput& in = model->Inputs[i];
    VarClass* var = in.Variable;
    // An input may not be the target, must have a category code exactly when its variable is
    // categorical, and that code must lie below the variable's category count.
    if (!var || var->Role == ROLE_TARGET || (in.CategoryCode >= 0) != var->IsCategorical ||
        in.CategoryCode >= var->CategoryCount)
      return fail(2);
  }
  for (int i = 0; i < inputCount;)
  {
    // Finds the run of inputs sharing a column and gives each the run's length. Columns 4, 4, 4, 7
    // get counts 3, 3, 3, 1.
    int j = i + 1;
    while (j < inputCount && model->Inputs[j].Column == model->Inputs[i].Column)
      j++;
    for (int k = i; k < j; k++)
      model->Inputs[k].CategoryCount = j - i;
    i = j;
  }
  for (int e = 0; e < expressions; e++)
  {
    int length = -1;
    unsigned char* bytes = ReadTioBlobAlloc(list, ExpressionBase + e, &length);
    if (length <= 0)
    {
      free(bytes);
      continue; // an expression that failed to evolve
    }
    if (!bytes)
      return fail(2);
    NodeReader reader{bytes, length / NodeRecordSize, 0, inputCount, false};
    // A length that is not a multiple of 24 is refused before any node is read: 120 bytes are five
    // records, 125 are damage.
    GepNode* tree = length % NodeRecordSize == 0 ? ReadNode(&reader, 0) : nullptr;
    free(bytes);
    // Records left over after a complete tree also count as damage.
    if (!tree || reader.Damaged || reader.Next != reader.Count)
    {
      FreeGepTree(tree, true);
      return fail(2);
    }
    model->Trees[e] = tree;
  }
  // The project's earlier model is replaced only now that the new one is complete; a failed read
  // leaves it in place.
  if (project->Gep)
  {
    project->Gep->Free();
    delete project->Gep;
  }
  project->Gep = model;
  return 0;
}

} // namespace

bool ReadGepItems(ProjectClass* project, const TioListView* body, FILE*, int*)
{
  // Only damage is a failure; a project without a GEP model reads successfully.
  return ReadGepModel(project, body) != 2;
}

bool AddGepItems(ProjectClass* project, TioItemList* items)
{
  GepModel* model = project->Gep;
  // Having no model to save is a success, not an error.
  if (!model || !model->Trees || !model->Inputs)
    return true;
  TioItemList list;
  // The chain stops at the first item that cannot be added. The output count goes in under both 10
  // and 22, and the reader takes it from 22.
  bool ok = list.AddInt(10, model->OutputCount) && list.AddInt(11, model->Genes) &&
            list.AddInt(12, model->HeadLength) && list.AddInt(13, model->SpareSetting) &&
            list.AddInt(14, model->LinkFunction) && list.AddFlag(15, model->EvolveLinking) &&
            list.AddInt(16, model->LinkHeadLength) && list.AddInt(17, model->FitnessFunction) &&
            list.AddDouble(18, model->Precision) && list.AddDouble(19, model->Threshold) &&
            list.AddDouble(31, model->FallbackValue) && list.AddInt(20, model->VariableCount) &&
            list.AddInt(21, model->InputCount) && list.AddInt(22, model->OutputCount) &&
            list.AddFlag(23, model->Categorical) && list.AddInt(24, model->Generations) &&
            list.AddInt(25, model->SimplifyGenerations) &&
            list.AddFlag(26, model->AlgebraicSimplify) &&
            list.AddFlag(27, model->SimplifyAfterTraining) &&
            list.AddDouble(28, model->ComplexityBefore) &&
            list.AddDouble(29, model->ComplexityAfter);
  int32_t* counts = static_cast<int32_t*>(calloc(model->OutputCount, sizeof(int32_t)));
  ok = ok && counts;
  for (int e = 0; ok && e < model->OutputCount; e++)
    counts[e] = CountNodes(model->Trees[e]);
  ok = ok && list.AddBlob(30, counts, sizeof(int32_t) * model->OutputCount, true);
  for (int e = 0; ok && e < model->OutputCount; e++)
  {
    // A missing tree gets no item, which the reader takes as an expression that failed to evolve.
    if (!model->Trees[e])
      continue;
    const size_t bytes = static_cast<size_t>(counts[e]) * NodeRecordSize;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(bytes));
    ok = buffer != nullptr;
    if (ok)
    {
      WriteNodes(model->Trees[e], buffer);
      ok = list.AddBlob(ExpressionBase + e, buffer, bytes, true);
    }
    free(buffer);
  }
  free(counts);
  // Only the column and category code are saved; the variable and the run length are worked out
  // again on reading.
  for (int i = 0; ok && i < model->InputCount; i++)
  {
    TioItemList in;
    ok = in.AddInt(10, model->Inputs[i].Column) && in.AddInt(11, model->Inputs[i].CategoryCode) &&
         AddSerialisedList(&list, InputBase + i, &in);
  }
  return ok && AddSerialisedList(items, GepModelItemTag, &list);
}
