// The built-in table against the rows transcribed from its documentation,
// and the error texts.
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/runtime/XfmRuntime.h"
#include "xfm/runtime/XfmUtilities.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
// Rows are compared by position, so the fixture has to list the built-ins in table order. A
// fixture that cannot be opened gives no lines, and the count check after the loop then fails with
// row at 0.
TEST(XfmBuiltinTable, RowsMatchTheTranscribedTable)
{
  std::ifstream file(std::string(KAVEX_FIXTURES) + "/builtin_rows.txt");
  std::string line;
  int row = 0;
  while (std::getline(file, line))
  {
    // Stops before the index below could run past the table when the fixture has more rows.
    ASSERT_LT(row, XfmBuiltinCount);
    std::istringstream in(line);
    std::string name, letters;
    int id, lo, hi, result;
    in >> name >> id >> lo >> hi >> result >> letters;
    const XfmBuiltin& b = XfmBuiltinTable[row];
    SCOPED_TRACE(name);
    EXPECT_EQ(b.name, name);
    EXPECT_EQ(b.id, id);
    EXPECT_EQ(b.minArgs, lo);
    EXPECT_EQ(b.maxArgs, hi);
    EXPECT_EQ(b.resultType, result);
    // The fixture writes "-" for no letters, because >> skips white space and could not read an
    // empty column.
    EXPECT_EQ(std::string(b.letters), letters == "-" ? "" : letters);
    row++;
  }
  EXPECT_EQ(row, XfmBuiltinCount);
  EXPECT_EQ(XfmFindBuiltin("rand")->id, 34);
  EXPECT_EQ(XfmFindBuiltin("RunQox")->id, 127);
  EXPECT_EQ(XfmFindBuiltin("NOSUCH"), nullptr);
}

TEST(XfmErrors, TextsAndGaps)
{
  // Codes without a text of their own, whether in a gap, zero, too large or negative, come back as
  // "Error # " and the signed number.
  struct Case
  {
    int code;
    const char* text;
  };
  const Case cases[] = {{1, "This is not a valid relative file"}, {31, "Invalid object file"},
                        {45, "Invalid or nonexistant directory"}, {46, "Error # 46"}, {101, "Missing required data"},
                        {102, "Error # 102"}, {119, "Error # 119"}, {126, "Invalid handle for searching"},
                        {0, "Error # 0"}, {500, "Error # 500"}, {-3, "Error # -3"}};
  for (const Case& c : cases)
  {
    char text[100];
    GetXfmErrorText(c.code, text, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(XfmUtilities, NullCodecMixCaseAndGrouping)
{
  const uint8_t raw[] = {0x41, 0x00, 0x80};
  char* encoded = XfmNullEncode(raw, 3);
  // 0x41 stays as it is, 0x00 becomes 80 80 and 0x80 becomes 80 81, so the encoded text holds no
  // NUL and works as a C string.
  EXPECT_STREQ(encoded, "\x41\x80\x80\x80\x81");
  // Decoding overwrites the encoded buffer, which is why the next check reads the same pointer.
  // The returned length is needed since the data may contain zero bytes.
  EXPECT_EQ(XfmNullDecode(encoded), 3);
  EXPECT_EQ(memcmp(encoded, raw, 3), 0);
  free(encoded);

  const std::pair<const char*, const char*> names[] = {
    {"ANNE O'NEIL", "Anne O'Neil"}, {"tom's shop", "Tom's Shop"}, {"chapter iv", "Chapter IV"},
    {"old mcgill road", "Old McGill Road"}, {"A@B.COM", "A@B.COM"}};
  for (const auto& n : names)
  {
    char text[40];
    strcpy(text, n.first);
    XfmMixCase(text);
    EXPECT_STREQ(text, n.second);
  }

  char out[32];
  XfmFormatGroupedInteger(1234567, out, 12, 20);
  EXPECT_STREQ(out, "   1,234,567");
  // The last argument counts the NUL: 8 has room for the seven digits but not for the nine
  // characters with commas, and 5 leaves room for four asterisks.
  XfmFormatGroupedInteger(1234567, out, 0, 8);
  EXPECT_STREQ(out, "1234567");
  XfmFormatGroupedInteger(1234567, out, 0, 5);
  EXPECT_STREQ(out, "****");
  EXPECT_EQ(XfmLookupHost(nullptr, "10.1.2.3"), 10u | (1u << 8) | (2u << 16) | (3u << 24));
}
} // namespace
