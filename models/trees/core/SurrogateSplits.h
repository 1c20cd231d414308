// Surrogate splits of a tree group: splits on other predictors that
// reproduce the primary split's division of the group's rows as closely as
// possible, ranked by their association with it. A row whose primary split
// variable is missing follows the first surrogate whose variable it has.
// (ProjectClass::FindSurrogateSplits runs the search of one group.)
#pragma once

class SplitRecord;
class GroupClass;

// True when a ranks at or ahead of b: the larger association when the two
// differ by more than 0.00001, else the larger (or equal) improvement.
bool IsBetterSurrogateSplit(const SplitRecord* a, const SplitRecord* b);
// Inserts a split into the group's surrogate slots by association, highest
// first; deletes it when it ranks behind five held ones.
void InsertSurrogateSplit(GroupClass* group, SplitRecord* split);

// The association of a candidate split with the primary split from the
// four intersections of the candidate's and the primary's sides (prior
// weighted, or row counts for a continuous target), the probability pt of
// the rows where both variables are present, the probabilities of the
// primary's two sides, the rows n with both present and the group's rows.
// *reversed is set when the candidate's left side stands for the primary's
// right side.
double ComputeSurrogateAssociation(double leftLeft, double rightRight, double rightLeft,
                                   double leftRight, double pt, double pL, double pR, int n,
                                   int groupRows, bool countsOnly, bool* reversed);
