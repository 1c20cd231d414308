// The process-wide pool of GEP nodes and the tree utilities built on it.
#include <cstring>
#include <new>

#include "foundation/StaticObjects.h"
#include "foundation/NamedLock.h"
#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepNode.h"

namespace
{
// Guards the GEP node pool.
NamedLock GepNodePoolLock;
} // namespace

namespace
{
// Released nodes are chained through Next. FreeList and FreeCount change together under
// GepNodePoolLock, so the count can be read without walking the list.
GepNode* FreeList = nullptr;
int FreeCount = 0;
// Stays set on this thread until ClearGepNodeAllocationFailure, so a long build can run to its end
// and be checked once.
thread_local bool AllocationFailed = false;
thread_local long long AllocationBudget = -1; // nodes this thread may still take; -1 unlimited

// Pushes a subtree onto the free list; the caller holds the pool lock.
void PushTree(GepNode* node)
{
  if (!node)
    return;
  if (node->Type == GEP_NODE_FUNCTION || node->Type == GEP_NODE_ROOT ||
      node->Type == GEP_NODE_COMMA)
    for (int i = 0; i < node->ArgCount && i < GepMaxArgs; i++)
      PushTree(node->Args[i]);
  node->Next = FreeList;
  FreeList = node;
  FreeCount++;
}
} // namespace

GepNode* GetGepNode()
{
  // The budget is charged for recycled nodes as well as new ones. With a budget of 2, two calls
  // succeed and the third fails; -1 passes both tests and is not counted down.
  if (AllocationBudget == 0)
  {
    AllocationFailed = true;
    return nullptr;
  }
  if (AllocationBudget > 0)
    AllocationBudget--;
  GepNodePoolLock.Enter("GetGepNode");
  GepNode* node = FreeList;
  if (node)
  {
    FreeList = node->Next;
    FreeCount--;
  }
  GepNodePoolLock.Leave();
  if (!node)
    node = static_cast<GepNode*>(::operator new(sizeof(GepNode), std::nothrow));
  if (!node)
  {
    AllocationFailed = true;
    return nullptr;
  }
  // A recycled node still holds its old fields and list link. NewGepFunction relies on ArgCount
  // starting at 0.
  memset(node, 0, sizeof(GepNode));
  return node;
}

bool GepNodeAllocationFailed()
{
  return AllocationFailed;
}

void ClearGepNodeAllocationFailure()
{
  AllocationFailed = false;
}

void SetGepNodeAllocationBudget(long long nodes)
{
  AllocationBudget = nodes;
}

void FreeGepNode(GepNode* node)
{
  if (!node)
    return;
  GepNodePoolLock.Enter("FreeGepNode");
  node->Next = FreeList;
  FreeList = node;
  FreeCount++;
  GepNodePoolLock.Leave();
}

// Pass lock as false when the calling thread already holds GepNodePoolLock; the subtree is then
// pushed under that hold.
void FreeGepTree(GepNode* node, bool lock)
{
  if (!node)
    return;
  if (lock)
    GepNodePoolLock.Enter("FreeGepTree");
  PushTree(node);
  if (lock)
    GepNodePoolLock.Leave();
}

void GepFreeAllNodes()
{
  GepNodePoolLock.Enter("GepFreeAllNodes");
  while (FreeList)
  {
    // The link has to be read before the node that holds it is deleted.
    GepNode* next = FreeList->Next;
    ::operator delete(FreeList);
    FreeList = next;
  }
  FreeCount = 0;
  GepNodePoolLock.Leave();
}

int CountFreeGepNodes()
{
  GepNodePoolLock.Enter("CountFreeGepNodes");
  int count = FreeCount;
  GepNodePoolLock.Leave();
  return count;
}

int CountGepTreeNodes(const GepNode* node)
{
  if (!node)
    return 0;
  int count = 1;
  if (node->Type == GEP_NODE_FUNCTION || node->Type == GEP_NODE_ROOT ||
      node->Type == GEP_NODE_COMMA)
    for (int i = 0; i < node->ArgCount; i++)
      count += CountGepTreeNodes(node->Args[i]);
  return count;
}

GepNode* CopyGepTreeExpandingGenes(const GepNode* node, const GeneSlot* genes)
{
  // A gene's tree may itself be a bare reference to another gene, so the loop follows references
  // until it meets another kind of node. Without a gene table, gene nodes are copied as they are.
  while (node && node->Type == GEP_NODE_GENE && genes)
    node = genes[node->Index].Tree;
  if (!node)
    return nullptr;
  GepNode* copy = GetGepNode();
  if (!copy)
    return nullptr;
  *copy = *node;
  copy->Next = nullptr;
  if (node->Type == GEP_NODE_FUNCTION || node->Type == GEP_NODE_ROOT ||
      node->Type == GEP_NODE_COMMA)
  {
    for (int i = 0; i < node->ArgCount; i++)
    {
      copy->Args[i] = CopyGepTreeExpandingGenes(node->Args[i], genes);
      // A null source argument is copied as null and is not a failure. On a real failure ArgCount
      // is cut to i, because later slots still point into the source tree: failing at argument 1
      // of 3 leaves Args[2] borrowed, and freeing it would put live source nodes in the pool.
      if (node->Args[i] && !copy->Args[i])
      {
        // Out of memory: give back what was copied so far.
        copy->ArgCount = static_cast<int16_t>(i);
        FreeGepTree(copy, true);
        return nullptr;
      }
    }
  }
  return copy;
}

double EstimateGepProgramSize(const GepNode* node, const GeneSlot* genes)
{
  if (!node)
    return 0;
  switch (node->Type)
  {
  case GEP_NODE_FUNCTION:
  {
    double size = 1;
    for (int i = 0; i < node->ArgCount; i++)
      size += EstimateGepProgramSize(node->Args[i], genes);
    return size;
  }
  case GEP_NODE_GENE:
    // The stored size saves walking the gene's tree: a function of one variable and a gene of size
    // 5 counts 1 + 1 + 5 = 7.
    return genes ? genes[node->Index].Size : 1;
  case GEP_NODE_ROOT:
    return node->ArgCount > 0 ? EstimateGepProgramSize(node->Args[0], genes) : 0;
  default:
    return 1;
  }
}

GepNode* NewGepConstant(double value)
{
  GepNode* node = GetGepNode();
  if (node)
  {
    node->Type = GEP_NODE_CONSTANT;
    node->Value = value;
  }
  return node;
}

GepNode* NewGepVariable(int index)
{
  GepNode* node = GetGepNode();
  if (node)
  {
    node->Type = GEP_NODE_VARIABLE;
    node->Index = static_cast<uint16_t>(index);
  }
  return node;
}

// Takes over the arguments: if no node can be had they are freed here, so the caller must not use
// or free them afterwards.
GepNode* NewGepFunction(int id, GepNode* a0, GepNode* a1, GepNode* a2)
{
  GepNode* node = GetGepNode();
  if (!node)
  {
    FreeGepTree(a0, true);
    FreeGepTree(a1, true);
    FreeGepTree(a2, true);
    return nullptr;
  }
  node->Type = GEP_NODE_FUNCTION;
  node->Index = static_cast<uint16_t>(GepFunctionIndex(id));
  GepNode* args[3] = {a0, a1, a2};
  // Stops at the first null, so arguments have to be given without gaps.
  for (int i = 0; i < 3 && args[i]; i++)
  {
    node->Args[i] = args[i];
    args[i]->Parent = node;
    node->ArgCount = static_cast<int16_t>(i + 1);
  }
  return node;
}
