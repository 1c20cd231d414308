// Dense three- and four-dimensional arrays of doubles with one-based,
// row-major indexes (the last index varies fastest). The latent class
// model keeps its class-conditional parameters in them. New storage is not
// cleared; At does not check its indexes.
#pragma once

#include <cstddef>

class Array3D
{
public:
  Array3D();
  Array3D(int e1, int e2, int e3);
  Array3D(const Array3D& other);
  ~Array3D();
  Array3D& operator=(const Array3D& other);
  // Frees the storage and allocates for the new extents; the old contents are lost.
  void Resize(int e1, int e2, int e3);
  // Extents 0 and no storage.
  void Clear();
  double& At(int i, int j, int k) { return Data[((size_t)(i - 1) * N2 + (j - 1)) * N3 + (k - 1)]; }
  double At(int i, int j, int k) const { return Data[((size_t)(i - 1) * N2 + (j - 1)) * N3 + (k - 1)]; }

  int N1, N2, N3;  // extents
  double* Data;    // N1 * N2 * N3 doubles (malloc), null when the product is 0
};

class Array4D
{
public:
  Array4D();
  Array4D(int e1, int e2, int e3, int e4);
  Array4D(const Array4D& other);
  ~Array4D();
  Array4D& operator=(const Array4D& other);
  void Resize(int e1, int e2, int e3, int e4);
  void Clear();
  double& At(int i, int j, int k, int l)
  {
    return Data[(((size_t)(i - 1) * N2 + (j - 1)) * N3 + (k - 1)) * N4 + (l - 1)];
  }
  double At(int i, int j, int k, int l) const
  {
    return Data[(((size_t)(i - 1) * N2 + (j - 1)) * N3 + (k - 1)) * N4 + (l - 1)];
  }

  int N1, N2, N3, N4;  // extents
  double* Data;        // N1 * N2 * N3 * N4 doubles (malloc), null when the product is 0
};
