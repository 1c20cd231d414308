// Sorted item index.
#include "projectfile/TioIndex.h"

#include "TioTestHelpers.h"

#include <gtest/gtest.h>

namespace
{

TEST(TioIndex, FindsEveryTagAndTheFirstItemOfARepeatedTag)
{
  // Tags out of order, 1000 + k group items, a repeated tag 30.
  Bytes bytes(4096);
  unsigned char* end = bytes.data() + bytes.size();
  unsigned char* p = bytes.data();
  const int tags[] = {1005, 30, 2, 1000, 624, 30, 1, 1003, 800, 1001};
  // The value of each of these items is its position in the tag list, so a wrong item cannot pass
  // for the right one.
  int order = 0;
  for (int tag : tags)
    p = WriteTioInt(p, end, tag, order++);
  p = WriteTioDouble(p, end, 9, 0.75);
  p = WriteTioBlob(p, end, 10, "\x01\x02\x03\x04\x05", 5);
  p = EndTioList(p, end);
  ASSERT_NE(p, nullptr);
  ExactBuffer list(Bytes(bytes.data(), p));

  TioIndex index;
  ASSERT_TRUE(index.Build(list.View()));
  // The count is of items, not of different tags: ten integers including both items 30, the double
  // and the blob.
  EXPECT_EQ(index.GetCount(), 12);
  order = 0;
  for (int tag : tags)
  {
    SCOPED_TRACE(tag);
    int32_t value = -1;
    ASSERT_NE(index.GetInt(tag, &value), nullptr);
    // Tag 30 stands at positions 1 and 5. Both rounds must find the first, so sorting by tag must
    // keep repeated tags in list order.
    EXPECT_EQ(value, tag == 30 ? 1 : order);
    order++;
  }
  double real = 0;
  EXPECT_NE(index.GetDouble(9, &real), nullptr);
  EXPECT_EQ(real, 0.75);
  int32_t value = 7;
  EXPECT_EQ(index.GetInt(10, &value), nullptr) << "5 bytes is no integer";
  EXPECT_EQ(value, 0);
  EXPECT_EQ(index.GetDouble(1, &real), nullptr) << "1 byte is no double";
  EXPECT_EQ(real, 0.0);
  size_t length = 0;
  const unsigned char* blob = index.GetBlob(10, &length);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(blob[4], 5);
  // These tags fall before, between and after the indexed ones, where a search in sorted entries
  // can miss its bounds.
  for (int absent : {0, 3, 31, 1002, 1006, 100000})
  {
    EXPECT_EQ(index.FindEntry(absent), nullptr) << absent;
    EXPECT_EQ(index.GetBlob(absent), nullptr);
    EXPECT_EQ(index.GetInt(absent, &value), nullptr);
  }
  index.Free();
  EXPECT_EQ(index.GetCount(), 0);
  EXPECT_EQ(index.FindEntry(30), nullptr);
}

TEST(TioIndex, EmptyAndDamagedLists)
{
  TioIndex index;
  const Bytes empty = MakeBytes({0x00});
  EXPECT_TRUE(index.Build(ViewOf(empty)));
  EXPECT_EQ(index.GetCount(), 0);
  EXPECT_EQ(index.FindEntry(1), nullptr);

  // The three nested bytes have no end byte. GetList succeeds all the same, as it goes by the
  // length of item 16 and does not check the list inside.
  const Bytes nested = MakeBytes({0x10, 0x03, 0x01, 0x01, 0x07, 0x00});
  ASSERT_TRUE(index.Build(ViewOf(nested)));
  TioListView inner;
  ASSERT_TRUE(index.GetList(16, &inner));
  EXPECT_EQ(inner.Size, 3u);
  EXPECT_FALSE(index.GetList(17, &inner));
  EXPECT_EQ(inner.Data, nullptr);

  // Item 2 claims five bytes with one left. Build fails and leaves the index empty, keeping
  // neither the sound item 1 nor the entries of the previous Build.
  ExactBuffer damaged(MakeBytes({0x01, 0x01, 0x07, 0x02, 0x05, 0x00}));
  EXPECT_FALSE(index.Build(damaged.View()));
  EXPECT_EQ(index.GetCount(), 0);
}

} // namespace
