// The least-squares library's helpers on the cases worked out by hand:
// paths, bounded texts, grouped and significant-digit numbers, the saved
// colour set and the cumulative-weight search.
#include "nlsq/language/LibraryHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/Config.h"
#include "nlsq/solver/WeskoRegression.h"
#include "tests/foundation/SettingsFolder.h"

// The checks share one output buffer, so the order of calls matters. A bare file name takes the
// folder of the reference path, while a name that already has a folder part is kept as it is. On
// success the returned pointer is the end of the text, and when the buffer is too small it is
// null.
TEST(LibraryHelpers, PathsAndBoundedTexts)
{
  char out[64];
  char* end = CombineWithDirectory("d.dat", "/work/p.txt", out, sizeof(out));
  EXPECT_STREQ(out, "/work/d.dat");
  EXPECT_EQ(end, out + strlen(out));
  CombineWithDirectory("e/d.dat", "/work/p.txt", out, sizeof(out));
  EXPECT_STREQ(out, "e/d.dat");
  EXPECT_EQ(CombineWithDirectory("d.dat", "/a/very/long/folder/p.txt", out, 8), nullptr);
  // The engine's form takes the reference path as a string.
  end = WeskoRegression::CombineWithDirectoryString("d.dat", std::string("/srv/fits/run.wsk"),
                                                    out, sizeof(out));
  EXPECT_STREQ(out, "/srv/fits/d.dat");
  EXPECT_EQ(end, out + strlen(out));
  WeskoRegression::CombineWithDirectoryString("in/d.dat", "/srv/fits/run.wsk", out, sizeof(out));
  EXPECT_STREQ(out, "in/d.dat");
  EXPECT_EQ(WeskoRegression::CombineWithDirectoryString("d.dat", "/srv/fits/run.wsk", out, 15),
            nullptr); // "/srv/fits/d.dat" needs 16 bytes
  // The refused call must leave the buffer alone, so the text of the call before it is still
  // there.
  EXPECT_STREQ(out, "in/d.dat");

  char path[64] = "/work/sub/model.kvx";
  char name[64];
  // The return value points at the terminator of the copied name, so stepping back the 9
  // characters of "model.kvx" gives its start.
  EXPECT_STREQ(FileNamePart(path, name, sizeof(name)) - 9, "model.kvx");
  EXPECT_STREQ(name, "model.kvx");
  // With a null output the name replaces the path in place, and the size is then that of the path
  // buffer.
  FileNamePart(path, nullptr, sizeof(path));
  EXPECT_STREQ(path, "model.kvx");

  char folder[16] = "/work";
  EXPECT_TRUE(AppendBackslash(folder, sizeof(folder)));
  EXPECT_STREQ(folder, "/work/");
  // A second call finds the separator already there and must not double it.
  AppendBackslash(folder, sizeof(folder));
  EXPECT_STREQ(folder, "/work/");

  char small[6];
  CopyBounded(small, "abcdefgh", sizeof(small));
  EXPECT_STREQ(small, "abcde");
  CopyBounded(small, "ab", sizeof(small));
  // The size is that of the whole buffer, not of the room left: after "ab" only "cde" fits before
  // the terminator.
  AppendBounded(small, "cdefg", sizeof(small));
  EXPECT_STREQ(small, "abcde");

  char text[32] = " \t x y \r\n";
  // The text is moved to the front of its buffer, and the result points at its new end, 3
  // characters in.
  EXPECT_EQ(TrimText(text), text + 3);
  EXPECT_STREQ(text, "x y");

  struct
  {
    const char* In;
    // An extension is dropped only when it repeats the one before it: ".out.out" loses one, ".b.c"
    // stays. Outer blanks go too.
    const char* Out;
  } names[] = {{"a.b.c", "a.b.c"}, {"  x.out.out ", "x.out"}, {"data.dat", "data.dat"},
               {"dir.x/data", "dir.x/data"}};
  for (const auto& c : names)
  {
    char n[32];
    snprintf(n, sizeof(n), "%s", c.In);
    DropRepeatedExtension(n);
    EXPECT_STREQ(n, c.Out) << c.In;
  }
}

TEST(LibraryHelpers, AllocationsAndNumbers)
{
  unsigned char* zeros = static_cast<unsigned char*>(AllocateZeroed(100));
  ASSERT_NE(zeros, nullptr);
  for (int i = 0; i < 100; i++)
    EXPECT_EQ(zeros[i], 0);
  free(zeros);
  double* doubles = AllocateDoubles(10);
  ASSERT_NE(doubles, nullptr);
  doubles[9] = 1;
  free(doubles);
  // The byte count for this many doubles exceeds SIZE_MAX, so the request must fail and not wrap
  // to a smaller block.
  EXPECT_EQ(AllocateDoubles(SIZE_MAX / 4), nullptr);

  struct
  {
    double Value;
    const char* Text;
  } grouped[] = {{1234.5, "1,234.5"}, {1000, "1,000"}, {999, "999"}, {0, "0"},
                 {1234567.25, "1,234,567.25"}, {0.125, "0.125"},
                 {-123456, "-123,456"}, {-1234.5, "-1,234.5"}, {-999, "-999"}};
  for (const auto& c : grouped)
  {
    char out[64];
    char* end = FormatGroupedDecimal(c.Value, out, sizeof(out));
    EXPECT_STREQ(out, c.Text) << c.Value;
    EXPECT_EQ(end, out + strlen(out));
  }
  char tiny[4];
  FormatGroupedDecimal(1234.5, tiny, sizeof(tiny));
  // Three characters and the terminator fill the buffer; the rest is cut off.
  EXPECT_STREQ(tiny, "1,2");

  struct
  {
    double Value;
    int Digits, Width;
    const char* Text;
  } significant[] = {{3.14159265, 4, 10, "3.142"}, {2.0, 4, 10, "2"}, {2.5e7, 4, 10, "2.5e+07"},
                     {123456.0, 4, 10, "123456"}, {1.5e-7, 4, 10, "1.5e-07"},
                     {0.000123456, 4, 10, "0"}, {0.5, 4, 10, "0.5"},
                     {-1234.5678, 6, 10, "-1234.57"}};
  for (const auto& c : significant)
  {
    char out[NUMBER_TEXT_SIZE];
    FormatSignificant(c.Value, out, c.Digits, c.Width, true);
    EXPECT_STREQ(out, c.Text) << c.Value;
  }
  // The least-squares form takes the exponent where the general one does not.
  char general[NUMBER_TEXT_SIZE];
  FormatNumber(2.5e7, general, 4, 10, true);
  EXPECT_STREQ(general, "25000000");
}

TEST(LibraryHelpers, GroupedIntegerFallsBackToPlainDigitsBeforeStars)
{
  // Worked by hand: 1234567 grouped is "1,234,567" (9 characters), plain
  // "1234567" (7).
  struct
  {
    long Value;
    // Width pads on the left and Limit caps the characters; 0 turns either off. With width 10 and
    // limit 8, the 9 grouped characters are too many, so the 7 plain digits are used after 3
    // blanks.
    int Width, Limit;
    const char* Text;
  } cases[] = {{1234567, 12, 0, "   1,234,567"}, {1234567, 0, 8, "1234567"},
               {1234567, 0, 5, "*****"},       {1234567, 0, 9, "1,234,567"},
               {1234567, 10, 8, "   1234567"},  {999, 0, 3, "999"},
               {1000, 0, 4, "1000"},           {0, 3, 0, "  0"}};
  for (const auto& c : cases)
  {
    char out[32];
    char* end = FormatGroupedInteger(c.Value, out, sizeof(out), c.Width, c.Limit);
    EXPECT_STREQ(out, c.Text) << c.Value << " width " << c.Width << " limit " << c.Limit;
    EXPECT_EQ(end, out + strlen(out));
  }
  // The field never outgrows the buffer, whatever width or limit asks for.
  char small[6];
  FormatGroupedInteger(1234567, small, sizeof(small), 40, 0);
  EXPECT_STREQ(small, "1,234");
  // Even the 9 plain digits exceed the limit of 8, so stars are due, and the buffer holds just 5
  // of them.
  FormatGroupedInteger(123456789, small, sizeof(small), 0, 8);
  EXPECT_STREQ(small, "*****");
}

TEST(LibraryHelpers, CumulativeIndexScansTheSecondHalf)
{
  // The first n entries are not read; the weights 1, -2, 3 sum to 1, 3, 6.
  const double weights[] = {99, 99, 99, 1, -2, 3};
  struct
  {
    double X;
    // Weights add up by absolute value, and X equal to a running sum moves on: 0.99 gives 3, 1
    // gives 4. From the total of 6 upward the last index, 5, is kept.
    int Index;
  } cases[] = {{0, 3}, {0.99, 3}, {1, 4}, {2.5, 4}, {3, 5}, {5.9, 5}, {6, 5}, {100, 5}};
  for (const auto& c : cases)
    EXPECT_EQ(CumulativeIndex(weights, 3, c.X), c.Index) << c.X;
}

class ColorSetTest : public SettingsFolderTest
{
};

TEST_F(ColorSetTest, TenValuesUnderTheirSetNumber)
{
  ASSERT_EQ(CreateProgramRegistryKey("/opt/kavex"), 1);
  const int values[10] = {0, 255, 65280, 16711680, 1, 2, 3, 4, 5, 16777215};
  ASSERT_TRUE(SaveColorSet(values, 3));
  for (int i = 0; i < 10; i++)
  {
    char name[32];
    snprintf(name, sizeof(name), "Color_%d_3", i);
    // No colour in the table is -1, so a read that stores nothing cannot pass for a match.
    int value = -1;
    ASSERT_EQ(ReadRegistryDword(name, &value), 1) << name;
    EXPECT_EQ(value, values[i]) << name;
  }
  int value = -1;
  // Set 2 was not saved, so finding a value here would mean that saving set 3 wrote under another
  // number.
  EXPECT_EQ(ReadRegistryDword("Color_0_2", &value), 0);
}
