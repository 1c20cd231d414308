// Subsamples of a categorical target's rows that keep each category's share:
// the rows listed by category once, then each draw takes a category's share
// of its own rows.
#pragma once

#include <memory>
#include <vector>

class BitSet;
class ProjectClass;
class MersenneRandom;

// The rows of a categorical target by category, with the weights that
// balance the categories to their priors.
struct ClassRowIndex
{
  int CategoryCount = 0;        // target categories
  std::vector<int> Rows;        // the rows sorted by category (ascending within one)
  std::vector<int> First;       // where each category's rows start in Rows (count + 1 entries)
  std::vector<int> Counts;      // rows of each category
  std::vector<int> Shares;      // rows of each category in the last subsample drawn
  std::vector<double> Weights;  // per data row: its weight times its category's factor (0 elsewhere)
  std::vector<double> Factors;  // per category: prior x total weight / category weight (0 without weight)
};

// The index of the rows of the set that have a target category; null when
// the target is not categorical or memory runs out.
std::unique_ptr<ClassRowIndex> BuildClassRowIndex(ProjectClass* project, const BitSet& rows);

// The rows each category takes of a subsample of count rows out of
// sourceCount: n/N x m_c + 0.5 truncated, 5 when that is at most 4 and the
// category has more than 10 rows, at least 1 (none for a category without
// rows); when these do not add up to count, the first category with the most
// rows takes count minus the others' shares, at least 1 and at most its rows.
void ComputeClassShares(ClassRowIndex* index, int sourceCount, int count);

// out := a subsample of count rows of source (sourceCount rows) drawn
// category by category: ComputeClassShares, then uniform draws into each
// category's row list, skipping rows already taken or not in the source. A
// category takes at most the rows it has in the source.
void DrawClassSubsample(ProjectClass* project, BitSet* out, const BitSet& source, int sourceCount,
                        int count, ClassRowIndex* index, MersenneRandom* random);
