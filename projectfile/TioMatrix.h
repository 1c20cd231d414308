// Matrix items of a TIO list (newmat matrices).
//
// A matrix is stored as its 32-bit row count and column count, then its
// elements as doubles row by row; a symmetric matrix as its 32-bit order and
// the lower triangle row by row (row i holds columns 1 to i); a diagonal
// matrix as its 32-bit order and the diagonal. Counts are little-endian.
// Writers and readers are bounded as those of projectfile/Tio.h; a reader
// accepts only a value whose length is exactly what its counts call for.
#pragma once

#include "projectfile/Tio.h"

#include <newmat/newmat.h>

// Value bytes of each matrix item; 0 when the value would be longer than a
// TIO item may be.
size_t GetTioMatrixLength(const NEWMAT::Matrix& matrix);
size_t GetTioSymmetricMatrixLength(const NEWMAT::SymmetricMatrix& matrix);
size_t GetTioDiagonalMatrixLength(const NEWMAT::DiagonalMatrix& matrix);

unsigned char* WriteTioMatrix(unsigned char* position, unsigned char* end, int tag,
                              const NEWMAT::Matrix& matrix);
unsigned char* WriteTioSymmetricMatrix(unsigned char* position, unsigned char* end, int tag,
                                       const NEWMAT::SymmetricMatrix& matrix);
unsigned char* WriteTioDiagonalMatrix(unsigned char* position, unsigned char* end, int tag,
                                      const NEWMAT::DiagonalMatrix& matrix);

// Resize the matrix to the stored counts and fill it. Null (the matrix left
// as it was) when the tag is absent, the length does not match the counts,
// or the matrix cannot be allocated.
const unsigned char* ReadTioMatrix(TioListView list, int tag, NEWMAT::Matrix* matrix);
const unsigned char* ReadTioSymmetricMatrix(TioListView list, int tag, NEWMAT::SymmetricMatrix* matrix);
const unsigned char* ReadTioDiagonalMatrix(TioListView list, int tag, NEWMAT::DiagonalMatrix* matrix);
