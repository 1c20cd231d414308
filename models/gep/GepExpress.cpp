// Decoding genes (Karva order: breadth-first) and joining a chromosome.
#include "models/gep/GepExpress.h"

#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepSimplifier.h"

namespace
{
// Turns the symbol arrays of a chromosome into trees of pooled nodes. ExpressGene reads one gene
// level by level, with NodeOfSymbol making a node from each symbol it consumes; LinkGeneTrees then
// puts copies of the gene trees in place of the references. ExpressChromosome runs these steps for
// the genes first and the linking gene after them, simplifies where asked, and hands back either a
// complete result or nothing.
GepNode* NodeOfSymbol(const GepGene& gene, GepSymbol symbol)
{
  GepNode* node = GetGepNode();
  if (!node)
    return nullptr;
  node->Index = symbol.index;
  switch (symbol.kind)
  {
  case GEP_SYMBOL_INPUT: node->Type = GEP_NODE_VARIABLE; break;
  case GEP_SYMBOL_RANDOM_CONSTANT:
  case GEP_SYMBOL_FIXED_CONSTANT:
    node->Type = symbol.kind == GEP_SYMBOL_RANDOM_CONSTANT ? GEP_NODE_CONSTANT
                                                           : GEP_NODE_FIXED_CONSTANT;
    // The constant is copied into the node, so later changes to the gene's constants do not reach
    // the tree; a gene without constants gives 0.
    node->Value = gene.Constants ? gene.Constants[symbol.index] : 0;
    break;
  case GEP_SYMBOL_FUNCTION:
    node->Type = GEP_NODE_FUNCTION;
    // This count decides how many symbols ExpressGene takes for the node's arguments.
    node->ArgCount = GepFunctions[symbol.index].ArgCount;
    break;
  case GEP_SYMBOL_GENE: node->Type = GEP_NODE_GENE; break;
  default: break;
  }
  return node;
}
} // namespace

GepNode* ExpressGene(const GepGene& gene)
{
  // One cursor runs through all levels. For the symbols + * a b c, the root + takes * and a, then
  // * takes b and c, which gives (b*c)+a. Only the argument counts end the walk, so the array must
  // hold enough symbols to complete the tree.
  int next = 0;
  GepNode* root = NodeOfSymbol(gene, gene.Symbols[next++]);
  if (!root)
    return nullptr;
  // The nodes of one level are chained through Next while the next level is
  // filled from the symbol array, left to right.
  root->Next = nullptr;
  GepNode* level = root;
  while (level)
  {
    GepNode* nextLevel = nullptr;
    GepNode** tail = &nextLevel;
    for (GepNode* node = level; node; node = node->Next)
    {
      if (node->Type != GEP_NODE_FUNCTION)
        continue;
      for (int i = 0; i < node->ArgCount; i++)
      {
        GepNode* child = NodeOfSymbol(gene, gene.Symbols[next++]);
        if (!child)
        {
          FreeGepTree(root, true);
          return nullptr;
        }
        // Attached before the next symbol is read, so a later failure can free it through root.
        child->Parent = node;
        node->Args[i] = child;
        *tail = child;
        tail = &child->Next;
      }
    }
    for (GepNode* node = level; node;)
    {
      // Next served only the level walk; the follower is saved before the link is cleared.
      GepNode* following = node->Next;
      node->Next = nullptr;
      node = following;
    }
    level = nextLevel;
  }
  return root;
}

GepNode* LinkGeneTrees(GepNode* tree, const GeneSlot* genes)
{
  if (!tree)
    return nullptr;
  if (tree->Type == GEP_NODE_GENE)
  {
    // Copied before the reference node is freed, since its Index selects the gene. Two references
    // to one gene get separate trees, and the slot keeps its own.
    GepNode* copy = CopyGepTreeExpandingGenes(genes[tree->Index].Tree, genes);
    FreeGepNode(tree);
    return copy;
  }
  if (tree->Type == GEP_NODE_ROOT)
  {
    GepNode* inner = tree->ArgCount > 0 ? tree->Args[0] : nullptr;
    FreeGepNode(tree);
    return LinkGeneTrees(inner, genes);
  }
  if (tree->Type == GEP_NODE_FUNCTION)
  {
    for (int i = 0; i < tree->ArgCount; i++)
    {
      GepNode* linked = LinkGeneTrees(tree->Args[i], genes);
      // Stored even when null: the old argument has already been freed, and FreeGepTree must not
      // meet it again.
      tree->Args[i] = linked;
      if (!linked)
      {
        FreeGepTree(tree, true);
        return nullptr;
      }
      linked->Parent = tree;
    }
  }
  return tree;
}

GepNode* ExpressChromosome(bool simplify, bool link, const Chromosome& chromosome,
                           int geneCount, GeneSlot* genes, bool sizesWanted, double* size,
                           const unsigned char* functionFlags,
                           const unsigned char* linkingFlags)
{
  bool failed = false;
  for (int g = 0; g < geneCount; g++)
  {
    genes[g].Tree = failed ? nullptr : ExpressGene(chromosome.Genes[g]);
    // Genes are simplified on their own only when they stay separate; when linked, the joined tree
    // is simplified once below.
    if (!genes[g].Tree)
      failed = true;
    else if (simplify && !link)
      genes[g].Tree = SimplifyGepTree(genes[g].Tree, functionFlags);
    genes[g].Size = sizesWanted && genes[g].Tree ? EstimateGepProgramSize(genes[g].Tree, nullptr) : 0;
  }
  GepNode* tree = failed ? nullptr : ExpressGene(chromosome.Linking);
  if (tree && simplify)
    tree = SimplifyGepTree(tree, linkingFlags);
  if (tree && link)
  {
    tree = LinkGeneTrees(tree, genes);
    if (tree && simplify)
      tree = SimplifyGepTree(tree, functionFlags);
  }
  // A failure noted by the node allocator also discards the result, even if a tree came back.
  if (!tree || GepNodeAllocationFailed())
  {
    FreeGepTree(tree, true);
    for (int g = 0; g < geneCount; g++)
    {
      FreeGepTree(genes[g].Tree, true);
      genes[g].Tree = nullptr;
    }
    tree = nullptr;
  }
  if (size)
    *size = tree && sizesWanted ? EstimateGepProgramSize(tree, genes) : 0;
  return tree;
}
