// Selection and the genetic operators of GEP. Every operator changes the
// current population in place, members 1 onward: member 0 holds the copy of
// the best member and is never changed.
#include <cstring>

#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepTrainer.h"

namespace
{
// Bounds the redraw loops, which could otherwise run forever when the range holds no acceptable
// value.
const int MaxRedraws = 100;
const int InlineBuffer = 300;

bool IsFunction(const GepSymbol& s)
{
  return s.kind == GEP_SYMBOL_FUNCTION;
}

// Round(x): x + 0.5 truncated, at least 1.
int EventCount(int populationSize, double rate)
{
  // With 30 members and a rate of 0.05 this is 1.5 + 0.5 = 2 events. A tiny rate still gives one
  // event, so callers test for a rate of zero first.
  int events = static_cast<int>(populationSize * rate + 0.5);
  return events < 1 ? 1 : events;
}

// Two different members of 1 .. size - 1 (at most 100 redraws).
void DrawTwoMembers(MersenneRandom& random, int size, int* a, int* b)
{
  *a = random.IntInRange(1, size - 1);
  *b = random.IntInRange(1, size - 1);
  // With size 2 the range holds just member 1, so both results stay equal; callers compare a and b
  // before exchanging anything.
  for (int i = 0; i < MaxRedraws && *b == *a; i++)
    *b = random.IntInRange(1, size - 1);
}

// Reverses head positions b..c (either order) of a symbol array.
void ReverseRange(GepSymbol* s, int b, int c)
{
  int lo = b < c ? b : c, hi = b < c ? c : b;
  while (lo < hi)
  {
    GepSymbol t = s[lo];
    s[lo++] = s[hi];
    s[hi--] = t;
  }
}

// Inserts n symbols (from buffer) at position p of a head of length h; the
// last n head symbols drop out.
void InsertIntoHead(GepSymbol* head, int h, int p, const GepSymbol* buffer, int n)
{
  // An insertion may not run past the head, since the tail has to keep its terminals.
  if (n > h - p)
    n = h - p;
  if (n <= 0)
    return;
  // The old symbols shift before the new ones are written. With h = 8, p = 2 and n = 3, positions
  // 2..4 move to 5..7, the old 5..7 are lost, and the buffer fills 2..4. The ranges can overlap,
  // hence memmove.
  memmove(head + p + n, head + p, sizeof(GepSymbol) * (h - p - n));
  memcpy(head + p, buffer, sizeof(GepSymbol) * n);
}

// The IS transposition of one element: n symbols from source position s
// inserted at target head position p.
void TransposeElement(MersenneRandom& random, const GepSymbol* source, GepSymbol* target, int h,
                      int length, bool sameGene)
{
  const int s = random.IntInRange(0, length - 2);
  // Position 0 is not a possible target, so the root symbol of the gene survives this operator.
  int p = random.IntInRange(1, h - 1);
  if (sameGene)
  {
    int i = 0;
    while (p == s && i < MaxRedraws)
    {
      p = random.IntInRange(1, h - 1);
      i++;
    }
    if (p == s)
      p = 1;
  }
  // The length is limited by both the room left in the head and the symbols left in the source.
  // With h = 7, length = 15, p = 4 and s = 13 the limits are 3 and 2, so n is 1 or 2.
  int bound = h - p < length - s ? h - p : length - s;
  const int n = bound <= 1 ? 1 : random.IntInRange(1, bound);
  GepSymbol inlineBuffer[InlineBuffer];
  // The element is copied out first because source and target may be the same array, which
  // InsertIntoHead shifts before it writes. The heap is used just for elements longer than the
  // inline buffer.
  GepSymbol* buffer = n <= InlineBuffer ? inlineBuffer : new GepSymbol[n];
  memcpy(buffer, source + s, sizeof(GepSymbol) * n);
  InsertIntoHead(target, h, p, buffer, n);
  if (buffer != inlineBuffer)
    delete[] buffer;
}

// The RIS transposition within a head of length h: from a function at or
// after a random start, n symbols move to the head's front.
void TransposeRoot(MersenneRandom& random, GepSymbol* head, int h)
{
  int s = random.IntInRange(1, h - 2);
  // The scan stops short of the last head position. If no function turns up, the head is left
  // unchanged; otherwise the function found becomes the new root symbol.
  while (s < h - 1 && !IsFunction(head[s]))
    s++;
  if (s >= h - 1)
    return;
  const int n = random.IntInRange(1, h - s);
  GepSymbol inlineBuffer[InlineBuffer];
  GepSymbol* buffer = n <= InlineBuffer ? inlineBuffer : new GepSymbol[n];
  memcpy(buffer, head + s, sizeof(GepSymbol) * n);
  InsertIntoHead(head, h, 0, buffer, n);
  if (buffer != inlineBuffer)
    delete[] buffer;
}

// Swaps positions [from, to] of the concatenated genes of two members.
void SwapSymbols(Chromosome* a, Chromosome* b, int geneLength, int from, int to)
{
  // Both ends are included. With a gene length of 10, k = 23 is position 3 of gene 2, so a range
  // can cross gene borders. Constants are not exchanged and stay with their member.
  for (int k = from; k <= to; k++)
  {
    GepSymbol& x = a->Genes[k / geneLength].Symbols[k % geneLength];
    GepSymbol& y = b->Genes[k / geneLength].Symbols[k % geneLength];
    GepSymbol t = x;
    x = y;
    y = t;
  }
}

void SwapLinking(Chromosome* a, Chromosome* b, int from, int to)
{
  for (int k = from; k <= to; k++)
  {
    GepSymbol t = a->Linking.Symbols[k];
    a->Linking.Symbols[k] = b->Linking.Symbols[k];
    b->Linking.Symbols[k] = t;
  }
}

// Two points in 1 .. top at least 2 apart (at most 100 redraws).
void DrawTwoPoints(MersenneRandom& random, int top, int* k, int* e)
{
  *k = random.IntInRange(1, top);
  *e = random.IntInRange(1, top);
  // In a narrow range two such points may not exist: with top = 3 and k = 2, each e is within 1 of
  // k. After the last redraw the points are returned as they are, so callers cannot count on the
  // distance.
  for (int i = 0; i < MaxRedraws && (*k - *e < 2 && *e - *k < 2); i++)
    *e = random.IntInRange(1, top);
}
} // namespace

void GepTrainer::SelectNextGeneration(bool simplificationMode)
{
  // The best member and the sum of adjusted fitness.
  int best = 0;
  // The huge starting complexity keeps the simplification test from rejecting the first member
  // when its raw fitness is 0 and ties with the starting value.
  double bestRaw = 0, bestAdjusted = 0, bestComplexity = 1e20, S = 0;
  for (int m = 0; m < populationSize; m++)
  {
    const Chromosome* c = Population[m];
    S += c->AdjustedFitness;
    if (c->RawFitness > bestRaw)
    {
      best = m;
      bestRaw = c->RawFitness;
      bestAdjusted = c->AdjustedFitness;
      bestComplexity = c->Complexity;
    }
    else if (c->RawFitness == bestRaw)
    {
      // In simplification mode a more complex member cannot win a tie on raw fitness. A simpler
      // one still needs an adjusted fitness at least as high as the best so far; on a full tie the
      // later member wins.
      if (simplificationMode && c->Complexity > bestComplexity)
        continue;
      if (c->AdjustedFitness >= bestAdjusted)
      {
        best = m;
        bestAdjusted = c->AdjustedFitness;
        bestComplexity = c->Complexity;
      }
    }
  }
  // The best member is saved in slot 0 before the wheel runs, so it survives even if no draw picks
  // it.
  CopyChromosome(NextPopulation[0], Population[best]);
  // The roulette wheel over the viable members.
  for (int slot = 1; slot < populationSize; slot++)
  {
    // Each member owns a stretch of 0..S as long as its adjusted fitness. With values 1, 3 and 6,
    // S is 10; a draw of 0.35 gives 3.5, which drops to 2.5 and then -0.5, so member 1 is taken.
    double t = Random.NextDouble() * S;
    int taken = -1;
    for (int m = 0; m < populationSize; m++)
    {
      if (!(Population[m]->RawFitness > 0))
        continue;
      t -= Population[m]->AdjustedFitness;
      if (t <= 0)
      {
        taken = m;
        break;
      }
    }
    // If the subtraction runs past the last viable member without reaching zero, the best member
    // fills the slot.
    CopyChromosome(NextPopulation[slot], Population[taken >= 0 ? taken : best]);
  }
  // The two arrays trade places, so the old generation's chromosomes become the storage that the
  // next selection overwrites.
  Chromosome** swap = Population;
  Population = NextPopulation;
  NextPopulation = swap;
  bestIndex = 0;
}

void GepTrainer::Mutate()
{
  if (mutationRate <= 0)
    return;
  for (int m = 1; m < populationSize; m++)
    for (int g = 0; g < genes; g++)
    {
      GepSymbol* s = Population[m]->Genes[g].Symbols;
      // Head positions may receive functions or terminals, tail positions terminals alone. That
      // split is what lets a gene decode to a complete tree whatever the head holds.
      for (int i = 0; i < headLength; i++)
        if (Random.NextDouble() < mutationRate)
          s[i] = PickAnySymbol();
      for (int i = headLength; i < headLength + tailLength; i++)
        if (Random.NextDouble() < mutationRate)
          s[i] = PickTerminal();
    }
}

namespace
{
int RandomGene(MersenneRandom& random, int genes)
{
  // With a single gene no random number is drawn, so the gene count affects the random sequence
  // that later operators see.
  return genes == 1 ? 0 : random.IntInRange(0, genes - 1);
}

void InvertHead(MersenneRandom& random, GepSymbol* head, int h)
{
  const int b = random.IntInRange(0, h - 1);
  int c = random.IntInRange(0, h - 1);
  for (int i = 0; i < MaxRedraws && c == b; i++)
    c = random.IntInRange(0, h - 1);
  // In a head of length 1 both positions remain 0 and nothing is reversed.
  if (c != b)
    ReverseRange(head, b, c);
}
} // namespace

void GepTrainer::Invert()
{
  if (inversionRate <= 0)
    return;
  for (int m = 1; m < populationSize; m++)
    if (Random.NextDouble() < inversionRate)
      InvertHead(Random, Population[m]->Genes[RandomGene(Random, genes)].Symbols, headLength);
}

void GepTrainer::TransposeIs()
{
  if (isRate <= 0 || headLength < 3 || headLength + tailLength < 3)
    return;
  // Each member from 1 onward gets its own chance, unlike the recombinations, which draw a number
  // of events for the whole population.
  for (int m = 1; m < populationSize; m++)
    if (Random.NextDouble() < isRate)
    {
      const int source = RandomGene(Random, genes);
      const int target = RandomGene(Random, genes);
      Chromosome* c = Population[m];
      TransposeElement(Random, c->Genes[source].Symbols, c->Genes[target].Symbols, headLength,
                       headLength + tailLength, source == target);
    }
}

void GepTrainer::TransposeRis()
{
  if (risRate <= 0 || headLength < 4)
    return;
  for (int m = 1; m < populationSize; m++)
    if (Random.NextDouble() < risRate)
      TransposeRoot(Random, Population[m]->Genes[RandomGene(Random, genes)].Symbols, headLength);
}

void GepTrainer::TransposeGene()
{
  if (geneTranspositionRate <= 0 || genes < 2)
    return;
  for (int m = 1; m < populationSize; m++)
    if (Random.NextDouble() < geneTranspositionRate)
    {
      const int g = genes == 2 ? 1 : Random.IntInRange(1, genes - 1);
      GepGene* list = Population[m]->Genes;
      GepGene moved = list[g];
      // Genes 0..g-1 move up one place and gene g goes to the front: A B C D with g = 2 becomes C
      // A B D. The copy in moved is needed because the shift overwrites slot g.
      memmove(list + 1, list, sizeof(GepGene) * g);
      list[0] = moved;
    }
}

void GepTrainer::RecombineOnePoint()
{
  if (onePointRate <= 0)
    return;
  const int L = genes * (headLength + tailLength);
  const int events = EventCount(populationSize, onePointRate);
  for (int e = 0; e < events; e++)
  {
    int a, b;
    DrawTwoMembers(Random, populationSize, &a, &b);
    // The exchange runs from k to the end. As k is at most L - 3, at least three symbols change
    // sides, and position 0 stays where it is.
    const int k = Random.IntInRange(1, L - 3);
    if (a != b)
      SwapSymbols(Population[a], Population[b], headLength + tailLength, k, L - 1);
  }
}

void GepTrainer::RecombineTwoPoint()
{
  if (twoPointRate <= 0)
    return;
  const int L = genes * (headLength + tailLength);
  const int events = EventCount(populationSize, twoPointRate);
  for (int e = 0; e < events; e++)
  {
    int a, b, k, t;
    DrawTwoMembers(Random, populationSize, &a, &b);
    DrawTwoPoints(Random, L - 3, &k, &t);
    // The points come in no fixed order, so they are sorted here: 12 and 5 exchange positions
    // 5..12. As neither exceeds L - 3, the last two symbols keep their place.
    if (a != b)
      SwapSymbols(Population[a], Population[b], headLength + tailLength, k < t ? k : t,
                  k < t ? t : k);
  }
}

void GepTrainer::RecombineGene()
{
  if (geneRecombinationRate <= 0)
    return;
  const int events = EventCount(populationSize, geneRecombinationRate);
  for (int e = 0; e < events; e++)
  {
    int a, b;
    DrawTwoMembers(Random, populationSize, &a, &b);
    const int g = RandomGene(Random, genes);
    if (a == b)
      continue;
    // The whole gene structure changes sides, so its constants travel with its symbols, unlike in
    // SwapSymbols. Both members use the same g, so the gene keeps its position.
    GepGene t = Population[a]->Genes[g];
    Population[a]->Genes[g] = Population[b]->Genes[g];
    Population[b]->Genes[g] = t;
  }
}

void GepTrainer::MutateLinking()
{
  if (linkMutationRate <= 0)
    return;
  for (int m = 1; m < populationSize; m++)
  {
    GepSymbol* s = Population[m]->Linking.Symbols;
    // The linking part follows the same split as a gene: its head takes any linking symbol, its
    // tail gene references alone.
    for (int i = 0; i < linkHeadLength; i++)
      if (Random.NextDouble() < linkMutationRate)
        s[i] = PickAnyLinkingSymbol();
    for (int i = linkHeadLength; i < linkHeadLength + linkTailLength; i++)
      if (Random.NextDouble() < linkMutationRate)
        s[i] = PickGeneReference();
  }
}

void GepTrainer::InvertLinking()
{
  if (linkInversionRate <= 0 || linkHeadLength == 1)
    return;
  for (int m = 1; m < populationSize; m++)
    if (Random.NextDouble() < linkInversionRate)
      InvertHead(Random, Population[m]->Linking.Symbols, linkHeadLength);
}

void GepTrainer::TransposeIsLinking()
{
  if (linkIsRate <= 0 || linkHeadLength < 2)
    return;
  for (int m = 1; m < populationSize; m++)
    if (Random.NextDouble() < linkIsRate)
    {
      GepSymbol* s = Population[m]->Linking.Symbols;
      // Source and target are one array, hence the sameGene flag, which makes the insertion point
      // differ from the source start where the redraws allow it.
      TransposeElement(Random, s, s, linkHeadLength, linkHeadLength + linkTailLength, true);
    }
}

void GepTrainer::TransposeRisLinking()
{
  if (linkRisRate <= 0 || linkHeadLength < 2)
    return;
  for (int m = 1; m < populationSize; m++)
    if (Random.NextDouble() < linkRisRate)
      TransposeRoot(Random, Population[m]->Linking.Symbols, linkHeadLength);
}

void GepTrainer::RecombineOnePointLinking()
{
  const int K = linkHeadLength + linkTailLength;
  // The minimum length keeps the range 1 .. K - 3 from being empty; K = 5 gives 1..2.
  if (linkOnePointRate <= 0 || K < 5)
    return;
  const int events = EventCount(populationSize, linkOnePointRate);
  for (int e = 0; e < events; e++)
  {
    int a, b;
    DrawTwoMembers(Random, populationSize, &a, &b);
    const int k = Random.IntInRange(1, K - 3);
    if (a != b)
      SwapLinking(Population[a], Population[b], k, K - 1);
  }
}

void GepTrainer::RecombineTwoPointLinking()
{
  const int K = linkHeadLength + linkTailLength;
  if (linkTwoPointRate <= 0 || K < 5)
    return;
  const int events = EventCount(populationSize, linkTwoPointRate);
  for (int e = 0; e < events; e++)
  {
    int a, b, k, t;
    DrawTwoMembers(Random, populationSize, &a, &b);
    DrawTwoPoints(Random, K - 3, &k, &t);
    if (a != b)
      SwapLinking(Population[a], Population[b], k < t ? k : t, k < t ? t : k);
  }
}

void GepTrainer::MutateConstants()
{
  if (!mutateConstants || randomConstantCount <= 0 || constantMutationRate <= 0)
    return;
  for (int m = 1; m < populationSize; m++)
    for (int g = 0; g < genes; g++)
    {
      double* k = Population[m]->Genes[g].Constants;
      for (int i = 0; i < randomConstantCount; i++)
        if (Random.NextDouble() < constantMutationRate)
          k[i] = DrawRandomConstant();
    }
}

// Each operator works on what the one before it left, so a member can be changed several times in
// one pass. Linking operators and constant mutation are not part of this sequence and need their
// own calls.
void GepTrainer::ApplyRegularOperators()
{
  Mutate();
  Invert();
  TransposeIs();
  TransposeRis();
  TransposeGene();
  ApplyRecombinations();
}

void GepTrainer::ApplyRecombinations()
{
  RecombineOnePoint();
  RecombineTwoPoint();
  RecombineGene();
}

// Runs the same sequence on the linking symbols, without a counterpart for the two operators that
// move whole genes.
void GepTrainer::ApplyLinkingOperators()
{
  MutateLinking();
  InvertLinking();
  TransposeIsLinking();
  TransposeRisLinking();
  RecombineOnePointLinking();
  RecombineTwoPointLinking();
}
