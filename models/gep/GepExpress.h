// Expression of GEP genes and chromosomes as trees.
#pragma once

#include "models/gep/GepChromosome.h"
#include "models/gep/GepNode.h"

// Decodes a gene breadth-first into a new tree; null when memory ran out.
GepNode* ExpressGene(const GepGene& gene);
// Replaces every gene reference of tree by a copy of the gene's tree; null
// when memory ran out (the tree is then freed).
GepNode* LinkGeneTrees(GepNode* tree, const GeneSlot* genes);
// Decodes every gene into its slot and the linking gene, optionally linking
// and simplifying them. Null when memory ran out (the slots are then empty).
GepNode* ExpressChromosome(bool simplify, bool link, const Chromosome& chromosome,
                           int geneCount, GeneSlot* genes, bool sizesWanted, double* size,
                           const unsigned char* functionFlags,
                           const unsigned char* linkingFlags);
