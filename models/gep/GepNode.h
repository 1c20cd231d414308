// Expression-tree nodes of gene expression programming and their pool.
//
// Every GEP tree (gene trees, linking trees, model expressions, parsed text)
// is made of GepNode records taken from one process-wide free list, so that
// the millions of small trees built during evolution cost no heap call per
// node. Trees are never shared between threads; only the free list is, under
// GepNodePoolLock.
#pragma once

#include <cstdint>

// Node types.
enum GepNodeType
{
  GEP_NODE_VARIABLE = 1,       // the value of model input Index
  GEP_NODE_CONSTANT = 2,       // Value, a random constant of a gene
  GEP_NODE_FIXED_CONSTANT = 3, // Value, a fixed constant; treated as type 2
  GEP_NODE_FUNCTION = 5,       // function table row Index applied to Args
  GEP_NODE_GENE = 6,           // the value of gene Index (linking trees only)
  GEP_NODE_ROOT = 11,          // wrapper of one expression, made by the simplifier
  GEP_NODE_COMMA = 12          // a link of a parsed comma list: Args[0] an expression,
                               // Args[1] the rest of the list (parser only)
};

const int GepMaxArgs = 7;

struct GepNode
{
  uint16_t Type;
  uint16_t Index;  // function row, input index or gene number
  double Value;    // constant value
  int16_t ArgCount;
  GepNode* Parent;
  GepNode* Next;   // free-list link, also a scratch chain of tree walks
  GepNode* Args[GepMaxArgs];
};

// One gene of an expressed chromosome.
struct GeneSlot
{
  GepNode* Tree;
  unsigned char Valid; // whether the last evaluation was valid
  double Value;        // the last value
  double Size;         // program size estimate
};

// Result code of a failed allocation and the report line that goes with it.
const int GepOutOfMemoryResult = 18;

// A zeroed node from the pool. Returns null only when memory is exhausted;
// the thread's allocation-failure flag is then set (GepNodeAllocationFailed),
// and the caller discards what it built so that no tree holds a null node.
GepNode* GetGepNode();
// True once GetGepNode failed on this thread since the flag was last cleared.
bool GepNodeAllocationFailed();
void ClearGepNodeAllocationFailure();
// Lets this thread take only `nodes` more nodes before GetGepNode fails as if
// memory were exhausted (-1: no limit); how the failure paths are exercised.
void SetGepNodeAllocationBudget(long long nodes);

// Pushes one node onto the free list; its arguments are not touched.
void FreeGepNode(GepNode* node);
// Returns a whole subtree to the pool; lock holds the pool lock for the walk.
void FreeGepTree(GepNode* node, bool lock);
// Releases the memory of every node on the free list.
void GepFreeAllNodes();
// Nodes now on the free list (for tests and diagnostics).
int CountFreeGepNodes();

int CountGepTreeNodes(const GepNode* node);
// Deep copy; gene references are replaced by copies of the genes' trees when
// genes is given. Parent links are not maintained. Null when memory ran out
// (nothing of the partial copy is kept).
GepNode* CopyGepTreeExpandingGenes(const GepNode* node, const GeneSlot* genes);
double EstimateGepProgramSize(const GepNode* node, const GeneSlot* genes);

// Convenience builders used by the decoder, the parser, the simplifier and
// tests; null when memory ran out.
GepNode* NewGepConstant(double value);
GepNode* NewGepVariable(int index);
// A function node of the row with this id; the arguments are attached in order
// and get their Parent set. On failure the given arguments are freed.
GepNode* NewGepFunction(int id, GepNode* a0 = nullptr, GepNode* a1 = nullptr,
                        GepNode* a2 = nullptr);
