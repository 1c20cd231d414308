// Small helpers shared by the TIO tests.
#pragma once

#include "projectfile/Tio.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

typedef std::vector<unsigned char> Bytes;

inline Bytes MakeBytes(std::initializer_list<int> values)
{
  Bytes bytes;
  for (int value : values)
    bytes.push_back(static_cast<unsigned char>(value));
  return bytes;
}

inline TioListView ViewOf(const Bytes& bytes) { return MakeTioListView(bytes.data(), bytes.size()); }

// A heap block of exactly the bytes given, so that the address sanitizer
// reports any read past them.
class ExactBuffer
{
public:
  explicit ExactBuffer(const Bytes& bytes)
      : size(bytes.size()), data(static_cast<unsigned char*>(std::malloc(bytes.size() ? bytes.size() : 1)))
  {
    if (!bytes.empty())
      std::memcpy(data, bytes.data(), bytes.size());
  }
  ~ExactBuffer() { std::free(data); }
  ExactBuffer(const ExactBuffer&) = delete;
  ExactBuffer& operator=(const ExactBuffer&) = delete;

  TioListView View() const { return MakeTioListView(data, size); }
  const unsigned char* Data() const { return data; }
  size_t Size() const { return size; }

private:
  size_t size;         // bytes held
  unsigned char* data; // the heap block
};

// Frees a heap block handed out by the code under test.
struct FreeDeleter
{
  void operator()(void* block) const { std::free(block); }
};
typedef std::unique_ptr<unsigned char, FreeDeleter> HeapBytes;
