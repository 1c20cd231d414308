/*
 * Gives the two array classes value semantics over one malloc block each. Both get storage from
 * Allocate and copy it through CopyStorage, and their copy constructors start empty and then
 * assign. The extents must keep matching Data, because assignment works out the old element count
 * from them to decide whether the block can be reused.
 */
#include "models/stat/cluster/LcaArrays.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Storage for count doubles, null for none.
double* Allocate(size_t count)
{
  return count > 0 ? static_cast<double*>(malloc(sizeof(double) * count)) : nullptr;
}

// Makes *data hold `count` doubles copied from `from`, reusing the storage
// when the count stays the same.
void CopyStorage(double** data, size_t oldCount, const double* from, size_t count)
{
  // Only the totals are compared: a 2 x 3 x 4 array can take over the block of a 4 x 3 x 2 one, as
  // both hold 24 doubles.
  if (count != oldCount)
  {
    free(*data);
    *data = Allocate(count);
  }
  if (count > 0 && *data)
    memcpy(*data, from, sizeof(double) * count);
}

} // namespace

Array3D::Array3D() : N1(0), N2(0), N3(0), Data(nullptr) {}

Array3D::Array3D(int e1, int e2, int e3) : N1(e1), N2(e2), N3(e3), Data(Allocate((size_t)e1 * e2 * e3)) {}

Array3D::Array3D(const Array3D& other) : N1(0), N2(0), N3(0), Data(nullptr)
{
  *this = other;
}

Array3D::~Array3D()
{
  free(Data);
}

Array3D& Array3D::operator=(const Array3D& other)
{
  if (this != &other)
  {
    // Must run before the extents change, since they still give the old count.
    CopyStorage(&Data, (size_t)N1 * N2 * N3, other.Data, (size_t)other.N1 * other.N2 * other.N3);
    N1 = other.N1;
    N2 = other.N2;
    N3 = other.N3;
  }
  return *this;
}

void Array3D::Resize(int e1, int e2, int e3)
{
  free(Data);
  N1 = e1;
  N2 = e2;
  N3 = e3;
  Data = Allocate((size_t)e1 * e2 * e3);
}

void Array3D::Clear()
{
  Resize(0, 0, 0);
}

Array4D::Array4D() : N1(0), N2(0), N3(0), N4(0), Data(nullptr) {}

Array4D::Array4D(int e1, int e2, int e3, int e4)
    : N1(e1), N2(e2), N3(e3), N4(e4), Data(Allocate((size_t)e1 * e2 * e3 * e4))
{
}

Array4D::Array4D(const Array4D& other) : N1(0), N2(0), N3(0), N4(0), Data(nullptr)
{
  *this = other;
}

Array4D::~Array4D()
{
  free(Data);
}

Array4D& Array4D::operator=(const Array4D& other)
{
  if (this != &other)
  {
    CopyStorage(&Data, (size_t)N1 * N2 * N3 * N4, other.Data,
                (size_t)other.N1 * other.N2 * other.N3 * other.N4);
    N1 = other.N1;
    N2 = other.N2;
    N3 = other.N3;
    N4 = other.N4;
  }
  return *this;
}

void Array4D::Resize(int e1, int e2, int e3, int e4)
{
  free(Data);
  N1 = e1;
  N2 = e2;
  N3 = e3;
  N4 = e4;
  Data = Allocate((size_t)e1 * e2 * e3 * e4);
}

void Array4D::Clear()
{
  Resize(0, 0, 0, 0);
}
