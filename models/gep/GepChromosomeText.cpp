// Diagnostic texts of chromosomes and their expressions: a chromosome as a
// line of head and tail symbols, a line of one character per symbol read
// back into a chromosome, and the joined expression of a chromosome. Test
// and diagnosis tools; the build itself never needs them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/NumberFormat.h"
#include "models/gep/GepExpress.h"
#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepModel.h"
#include "models/gep/GepTrainer.h"
#include "project/VarClass.h"

// Inputs, constants and gene references are terminals and take 0 arguments. A function index
// outside the table also gives 0, so the table is never read past its end.
int SymbolArgCount(GepSymbol symbol)
{
  if (symbol.kind != GEP_SYMBOL_FUNCTION || symbol.index >= GepFunctionCount)
    return 0;
  return GepFunctions[symbol.index].ArgCount;
}

// Constants weigh 0.9, slightly less than an input or gene reference at 1. Functions use their
// table weight, or 1 when the index lies outside the table.
double SymbolWeight(GepSymbol symbol)
{
  switch (symbol.kind)
  {
  case GEP_SYMBOL_RANDOM_CONSTANT:
  case GEP_SYMBOL_FIXED_CONSTANT:
    return 0.9;
  case GEP_SYMBOL_FUNCTION:
    return symbol.index < GepFunctionCount ? GepFunctions[symbol.index].Weight : 1;
  default:
    return 1;
  }
}

// Writes one symbol and returns its length, or 0 with an empty buffer when it has no text. The
// buffer must hold SymbolTextSize bytes. One-character names stay bare and longer ones get
// brackets, so "+" stays "+" while "Age" becomes "[Age]" and adjacent symbols remain
// distinguishable.
int GepTrainer::SymbolText(const GepGene& gene, char* buffer, GepSymbol symbol) const
{
  buffer[0] = '\0';
  const char* bare = nullptr;
  char number[NUMBER_TEXT_SIZE];
  switch (symbol.kind)
  {
  case GEP_SYMBOL_INPUT:
    if (Inputs && symbol.index < inputCount && Inputs[symbol.index].Variable)
      bare = Inputs[symbol.index].Variable->Name;
    break;
  case GEP_SYMBOL_RANDOM_CONSTANT:
  case GEP_SYMBOL_FIXED_CONSTANT:
    if (!gene.Constants)
      return 0;
    {
      // A number that ends in a bare decimal point loses it, so "3." is shown as "[3]".
      char* end = FormatNumber(gene.Constants[symbol.index], number, 6, 20, true);
      if (end > number && end[-1] == '.')
        end[-1] = '\0';
    }
    return snprintf(buffer, SymbolTextSize, "[%s]", number);
  case GEP_SYMBOL_FUNCTION:
    if (symbol.index < GepFunctionCount)
      bare = GepFunctions[symbol.index].Symbol;
    break;
  case GEP_SYMBOL_GENE:
    return snprintf(buffer, SymbolTextSize, "G(%d)", symbol.index);
  default:
    return 0;
  }
  if (!bare)
    return 0;
  const int n = snprintf(buffer, SymbolTextSize, strlen(bare) == 1 ? "%s" : "[%s]", bare);
  // snprintf reports the uncut length, so a long name is limited here to the characters the buffer
  // really holds.
  return n < SymbolTextSize ? n : SymbolTextSize - 1;
}

namespace
{
// Appends text to out (size bytes, always terminated); false when it was cut.
bool Append(char* out, size_t size, size_t* used, const char* text)
{
  const size_t n = strlen(text);
  if (*used + n + 1 > size)
  {
    // One byte is reserved for the terminator: with size 10, 7 used and 5 more characters, 2 are
    // copied. This requires *used to be below size, which both branches maintain.
    const size_t room = size - 1 - *used;
    memcpy(out + *used, text, room);
    *used += room;
    out[*used] = '\0';
    return false;
  }
  memcpy(out + *used, text, n + 1);
  *used += n;
  return true;
}
} // namespace

// Two genes with head 2 and tail 3 could read "+a,bab *b,aab ; +,G(0)G(1)": a comma parts head
// from tail, and the linking gene follows the semicolon only when there are several genes. Once an
// append is cut, room turns false and everything after it is skipped.
void GepTrainer::ChromosomeText(const Chromosome& chromosome, char* buffer, size_t size) const
{
  if (size == 0)
    return;
  buffer[0] = '\0';
  size_t used = 0;
  char symbol[SymbolTextSize];
  bool room = true;
  auto writeGene = [&](const GepGene& gene, int head, int tail) {
    for (int i = 0; i < head + tail && room; i++)
    {
      if (i == head)
        room = Append(buffer, size, &used, ",");
      SymbolText(gene, symbol, gene.Symbols[i]);
      room = room && Append(buffer, size, &used, symbol);
    }
  };
  for (int g = 0; g < genes && room; g++)
  {
    writeGene(chromosome.Genes[g], headLength, tailLength);
    room = room && Append(buffer, size, &used, " ");
  }
  room = room && Append(buffer, size, &used, ";");
  if (genes > 1 && room)
  {
    room = Append(buffer, size, &used, " ");
    writeGene(chromosome.Linking, linkHeadLength, linkTailLength);
  }
}

// Reads one character per symbol with no separators, each gene starting where the last one ended:
// with 3 symbols per gene, "+ab*ba" fills two genes. Short text leaves the remaining symbols
// unchanged, an unknown character uses up its position without changing the symbol, and the
// linking gene is not touched.
void GepTrainer::ParseChromosomeText(Chromosome* chromosome, const char* text) const
{
  if (!chromosome || genes <= 0 || !text)
    return;
  const int length = headLength + tailLength;
  // Parallel to functionChars: '*' is at position 2 and so selects GEP_MUL.
  const int functionIds[5] = {GEP_ADD, GEP_SUB, GEP_MUL, GEP_DIV, GEP_SQRT};
  const char functionChars[] = "+-*/Q";
  for (int g = 0; g < genes; g++)
    for (int i = 0; i < length; i++, text++)
    {
      // The end of the text must be caught before strchr, which would match the terminator and
      // give position 5, past the end of functionIds.
      const char c = *text;
      if (!c)
        return;
      GepSymbol& s = chromosome->Genes[g].Symbols[i];
      if (c >= 'a' && c <= 'z')
        s = {static_cast<uint16_t>(c - 'a'), GEP_SYMBOL_INPUT};
      else if (c >= '0' && c <= '9')
        s = {static_cast<uint16_t>(c - '0'), GEP_SYMBOL_GENE};
      else if (const char* f = strchr(functionChars, c))
        s = {static_cast<uint16_t>(GepFunctionIndex(functionIds[f - functionChars])),
             GEP_SYMBOL_FUNCTION};
    }
}

char* GepModel::ChromosomeExpressionText(const Chromosome& chromosome,
                                         const unsigned char* functionFlags,
                                         const unsigned char* linkingFlags) const
{
  const int count = Genes > 0 ? Genes : 1;
  // Zeroed so that a slot left unfilled has a null tree. The genes' trees are held here apart from
  // the joined tree, which is why both are freed below, after the text has been made.
  GeneSlot* slots = static_cast<GeneSlot*>(calloc(count, sizeof(GeneSlot)));
  if (!slots)
    return nullptr;
  // Linked before the joined tree is simplified; the single genes are
  // never simplified on their own here.
  GepNode* tree = ExpressChromosome(AlgebraicSimplify, true, chromosome, count, slots, false,
                                    nullptr, functionFlags, linkingFlags);
  char* text = tree ? ExpressionText(tree) : nullptr;
  FreeGepTree(tree, true);
  for (int g = 0; g < count; g++)
    FreeGepTree(slots[g].Tree, true);
  free(slots);
  return text;
}
