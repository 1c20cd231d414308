/*
 * Checks three forms of one heap sort: over raw records of a given size, over an array of
 * pointers, and over a typed array with an inlined comparator. Heap sort is not stable, so besides
 * sorted keys the tests pin the order in which equal keys end up, from a fixture and by comparing
 * two forms with each other. Comparators get two elements plus a context and a user pointer, which
 * the sort passes through unchanged. Random data comes from fixed seeds, so every run sorts the
 * same input.
 */
#include "foundation/HeapSort.h"
#include "foundation/MersenneRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The id plays no part in CompareKeys; it shows after a sort where each of several equal keys came
// from.
struct KeyedRecord
{
  int key; // sort key
  int id;  // input position
};

int CompareKeys(const void* a, const void* b, void*, void*)
{
  int x = static_cast<const KeyedRecord*>(a)->key;
  int y = static_cast<const KeyedRecord*>(b)->key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The pointer sort hands over the stored pointers themselves, not the addresses of their slots, so
// a record comparator works for it without another dereference.
int ComparePointedInts(const void* a, const void* b, void* context, void* user)
{
  return CompareInts(a, b, context, user);
}

// The context is an int that counts the calls, so a test can prove that the sort made no
// comparison.
int CountingNever(const void*, const void*, void* context, void*)
{
  ++*static_cast<int*>(context);
  return 0;
}

std::vector<int> ReadInts(const std::string& line)
{
  std::vector<int> values;
  std::istringstream in(line);
  int v;
  while (in >> v)
    values.push_back(v);
  return values;
}
} // namespace

// Both forms are held against std::sort. Plain ints that compare equal cannot be told apart, so
// the order of ties does not matter here.
TEST(HeapSort, SortsIntsAscendingAsRecordsAndAsPointers)
{
  int small[] = {3, 1, 2};
  ASSERT_TRUE(HeapSortRecords(small, sizeof(int), 3, CompareInts, nullptr, nullptr));
  EXPECT_EQ(std::vector<int>(small, small + 3), (std::vector<int>{1, 2, 3}));

  MersenneRandom random(43);
  for (int n : {2, 3, 7, 64, 1001})
  {
    std::vector<int> values(n);
    for (int& v : values)
      v = random.IntInRange(-50, 50);
    std::vector<int> expected = values;
    std::sort(expected.begin(), expected.end());

    // The records are sorted in a copy because the pointer sort below needs the values to stay
    // where they are.
    std::vector<int> records = values;
    ASSERT_TRUE(HeapSortRecords(records.data(), sizeof(int), n, CompareInts, nullptr, nullptr));
    EXPECT_EQ(records, expected) << "n = " << n;

    std::vector<void*> pointers;
    for (int& v : values)
      pointers.push_back(&v);
    HeapSortPointers(pointers.data(), n, ComparePointedInts, nullptr, nullptr);
    std::vector<int> pointed;
    for (void* p : pointers)
      pointed.push_back(*static_cast<int*>(p));
    EXPECT_EQ(pointed, expected) << "n = " << n;
  }
}

// The fixture holds pairs of lines: the keys, then the input positions in the order expected after
// sorting. Changing how the heap is built or sifted can alter this order even when the keys still
// come out sorted.
TEST(HeapSort, TiesFallInTheHeapSortsOwnOrder)
{
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/heapsort_ties.txt");
  std::string keyLine, orderLine;
  int cases = 0;
  while (std::getline(in, keyLine) && std::getline(in, orderLine))
  {
    std::vector<int> keys = ReadInts(keyLine);
    std::vector<int> expected = ReadInts(orderLine);
    int n = static_cast<int>(keys.size());
    std::vector<KeyedRecord> records(n);
    for (int i = 0; i < n; i++)
      records[i] = {keys[i], i};

    // The pointers need their own copy: the record sort moves elements in place, and pointers into
    // that array would then show other ids.
    std::vector<KeyedRecord> pointees = records;
    std::vector<void*> pointers;
    for (KeyedRecord& r : pointees)
      pointers.push_back(&r);
    HeapSortPointers(pointers.data(), n, CompareKeys, nullptr, nullptr);
    ASSERT_TRUE(HeapSortRecords(records.data(), sizeof(KeyedRecord), n, CompareKeys, nullptr,
                                nullptr));

    std::vector<int> recordOrder, pointerOrder;
    for (int i = 0; i < n; i++)
    {
      recordOrder.push_back(records[i].id);
      pointerOrder.push_back(static_cast<KeyedRecord*>(pointers[i])->id);
    }
    EXPECT_EQ(recordOrder, expected) << "keys " << keyLine;
    EXPECT_EQ(pointerOrder, expected) << "keys " << keyLine;
    cases++;
  }
  // Also catches a fixture that did not open, for which the loop would run no case and pass.
  EXPECT_EQ(cases, 3);
}

TEST(HeapSort, FewerThanTwoElementsAreLeftAlone)
{
  int calls = 0;
  int one[] = {9};
  void* onePointer[] = {one};
  ASSERT_TRUE(HeapSortRecords(one, sizeof(int), 1, CountingNever, &calls, nullptr));
  // A null array is accepted as long as the count is 0.
  ASSERT_TRUE(HeapSortRecords(nullptr, sizeof(int), 0, CountingNever, &calls, nullptr));
  HeapSortPointers(onePointer, 1, CountingNever, &calls, nullptr);
  HeapSortPointers(nullptr, 0, CountingNever, &calls, nullptr);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(one[0], 9);
  EXPECT_EQ(onePointer[0], one);
}

// The key fills the first bytes, where CompareInts reads it, and every later byte is computed from
// the key and its own position. A byte left behind or taken from a record with another key then
// breaks the pattern. For key 3, byte 4 is 3 * 31 + 4 = 97; larger sums wrap modulo 256.
TEST(HeapSort, MovesEveryByteOfLargeRecords)
{
  // 152 bytes fit the sort's own buffer, 300 bytes need a heap record.
  for (int size : {152, 300})
  {
    const int n = 40;
    std::vector<unsigned char> data(static_cast<size_t>(size) * n);
    MersenneRandom random(5);
    for (int i = 0; i < n; i++)
    {
      unsigned char* record = &data[static_cast<size_t>(i) * size];
      int key = random.IntInRange(0, 9);
      std::memcpy(record, &key, sizeof key);
      for (int b = sizeof key; b < size; b++)
        record[b] = static_cast<unsigned char>(key * 31 + b);
    }
    ASSERT_TRUE(HeapSortRecords(data.data(), size, n, CompareInts, nullptr, nullptr));
    int previous = INT_MIN;
    for (int i = 0; i < n; i++)
    {
      const unsigned char* record = &data[static_cast<size_t>(i) * size];
      int key;
      std::memcpy(&key, record, sizeof key);
      EXPECT_GE(key, previous);
      previous = key;
      for (int b = sizeof key; b < size; b++)
        ASSERT_EQ(record[b], static_cast<unsigned char>(key * 31 + b)) << "size " << size;
    }
  }
}

TEST(HeapSort, HandsContextAndUserToTheComparator)
{
  // Sort row numbers by a value table reached through the context, in the
  // direction that the user pointer selects.
  struct Direction
  {
    int sign; // 1 ascending, -1 descending
  };
  // Without captures the lambda converts to a plain function pointer, so the table and the
  // direction can reach it only through the two extra arguments. Multiplying by -1 swaps before
  // and after and leaves equal as it is.
  auto byValue = [](const void* a, const void* b, void* context, void* user) {
    const double* values = static_cast<const double*>(context);
    double x = values[*static_cast<const int*>(a)];
    double y = values[*static_cast<const int*>(b)];
    int order = x < y ? -1 : (x > y ? 1 : 0);
    return order * static_cast<Direction*>(user)->sign;
  };
  double values[] = {0.5, -2.0, 7.0, 1.5};
  Direction descending{-1};
  int rows[] = {0, 1, 2, 3};
  ASSERT_TRUE(HeapSortRecords(rows, sizeof(int), 4, byValue, values, &descending));
  // Read through the table, these rows give 7.0, 1.5, 0.5 and -2.0.
  EXPECT_EQ(std::vector<int>(rows, rows + 4), (std::vector<int>{2, 3, 0, 1}));
}

TEST(HeapSort, GenericComparators)
{
  // Ints across the whole range, where a plain difference would overflow.
  int ints[] = {INT_MAX, -1, INT_MIN, 0, INT_MAX, INT_MIN + 1};
  // INT_MAX - (-1), for example, does not fit an int.
  ASSERT_TRUE(HeapSortRecords(ints, sizeof(int), 6, CompareInts, nullptr, nullptr));
  EXPECT_EQ(std::vector<int>(ints, ints + 6),
            (std::vector<int>{INT_MIN, INT_MIN + 1, -1, 0, INT_MAX, INT_MAX}));

  // {group number, payload} pairs sort by the number and keep their payload.
  struct NumberedGroup
  {
    int number;        // group number
    const char* label; // payload that travels with the number
  };
  NumberedGroup groups[] = {{7, "g7"}, {1, "g1"}, {4, "g4"}, {2, "g2"}};
  ASSERT_TRUE(
    HeapSortRecords(groups, sizeof(NumberedGroup), 4, CompareGroupNumbers, nullptr, nullptr));
  std::string labels;
  for (const NumberedGroup& g : groups)
    labels += std::string(g.label) + " ";
  EXPECT_EQ(labels, "g1 g2 g4 g7 ");

  // {value, spare, key, row} records: value first, then key; the spare slot
  // never decides.
  double slots[][4] = {{2.0, 0, 0.9, 0}, {1.0, 9, 0.5, 1}, {2.0, 1, 0.1, 2},
                       {1.0, 0, 0.5, 3}, {-3.0, 5, 0.7, 4}, {2.0, 2, 0.4, 5}};
  ASSERT_TRUE(HeapSortRecords(slots, sizeof slots[0], 6, CompareValueThenKey, nullptr, nullptr));
  std::vector<double> value, key;
  for (const auto& s : slots)
  {
    value.push_back(s[0]);
    key.push_back(s[2]);
  }
  EXPECT_EQ(value, (std::vector<double>{-3.0, 1.0, 1.0, 2.0, 2.0, 2.0}));
  EXPECT_EQ(key, (std::vector<double>{0.7, 0.5, 0.5, 0.1, 0.4, 0.9}));
  // After sorting, these are the two records with value 1.0 and key 0.5. Their spare slots and row
  // numbers differ, yet they compare equal, so the row does not break ties either.
  EXPECT_EQ(CompareValueThenKey(slots[1], slots[2], nullptr, nullptr), 0);
}

namespace
{
// A comparator of the lift/gain kind: many equal keys, and from some ties
// on a random answer, so the order depends on the exact sequence of
// comparisons.
struct DrawingCompare
{
  // Held by pointer so that copies of the comparator share one generator and one tie count, and so
  // that the const call operator can advance them.
  MersenneRandom* Random;
  int* Ties;
  int operator()(const KeyedRecord& x, const KeyedRecord& y) const
  {
    if (x.key != y.key)
      return x.key < y.key ? -1 : 1;
    // Only ties are counted, and every third one draws a number: a draw of 7 gives 7 % 3 - 1 = 0,
    // equal. One comparison more or fewer shifts which later ties draw and what they get.
    if (++*Ties % 3 == 0)
      return Random->IntUpTo(65535) % 3 - 1;
    return x.id < y.id ? -1 : (x.id > y.id ? 1 : 0);
  }
};

struct DrawingContext
{
  MersenneRandom Random;
  int Ties = 0;
};

// Builds the same comparator around the context on each call; the count and the generator live in
// the context, so they carry on from call to call.
int CompareDrawing(const void* a, const void* b, void* context, void*)
{
  DrawingContext* c = static_cast<DrawingContext*>(context);
  return DrawingCompare{&c->Random, &c->Ties}(*static_cast<const KeyedRecord*>(a),
                                              *static_cast<const KeyedRecord*>(b));
}
} // namespace

TEST(HeapSort, ArraySortMakesTheRecordSortsComparisonsAndOrder)
{
  // The inlined sort must make the same comparisons in the same sequence:
  // with a comparator that draws random numbers, any other sequence gives
  // another order.
  for (int n : {0, 1, 2, 3, 10, 1000, 4097})
  {
    SCOPED_TRACE(n);
    MersenneRandom data(n + 11);
    std::vector<KeyedRecord> records(n);
    for (int i = 0; i < n; i++)
      records[i] = {static_cast<int>(data.IntBelow(7)), i};
    std::vector<KeyedRecord> byRecords = records, byArray = records;

    DrawingContext context;
    // Must match the seed of the generator given to the array sort below, or the two would draw
    // different answers.
    context.Random.Seed(5);
    ASSERT_TRUE(HeapSortRecords(byRecords.data(), sizeof(KeyedRecord), n, CompareDrawing,
                                &context, nullptr));
    MersenneRandom random(5);
    int ties = 0;
    HeapSortArray(byArray.data(), n, DrawingCompare{&random, &ties});

    EXPECT_EQ(ties, context.Ties);
    // Ids are compared, not keys, since equal keys would hide a different order among ties.
    for (int i = 0; i < n; i++)
      ASSERT_EQ(byArray[i].id, byRecords[i].id) << "position " << i;
    // Random answers are given only between equal keys, so the keys themselves must still ascend.
    EXPECT_TRUE(std::is_sorted(byArray.begin(), byArray.end(),
                               [](const KeyedRecord& a, const KeyedRecord& b) { return a.key < b.key; }));
  }
}
