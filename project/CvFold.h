// One fold of a threaded cross-validation: its rows and the flags the fold
// workers set under the cross-validation lock.
#pragma once

class BitSet;

struct CvFold
{
  int RowCount;            // rows in the fold
  BitSet* Rows;            // the fold's rows (owned by the caller of the folds)
  unsigned char started;   // a worker has taken the fold
  unsigned char finished;  // its model and predictions are done
  unsigned char failed;    // its model could not be built
};
