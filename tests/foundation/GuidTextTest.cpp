// GUID texts: the layout of a known GUID and fresh random ones.
#include "foundation/GuidText.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace
{
std::string TakeGuidText(char* text)
{
  std::string copy = text != nullptr ? text : "";
  std::free(text);
  return copy;
}
} // namespace

// Expected texts: the example UUID of RFC 4122 (section 3, its URN
// "urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6") in upper case, and a GUID
// of small fields whose leading zeros must be kept.
TEST(GuidText, FormatsTheFieldsInUpperCaseHex)
{
  Guid example = {0xF81D4FAE, 0x7DEC, 0x11D0, {0xA7, 0x65, 0x00, 0xA0, 0xC9, 0x1E, 0x6B, 0xF6}};
  EXPECT_EQ(TakeGuidText(FormatGuid(example)), "F81D4FAE-7DEC-11D0-A765-00A0C91E6BF6");
  Guid small = {0x1, 0x2, 0x3, {0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB}};
  EXPECT_EQ(TakeGuidText(FormatGuid(small)), "00000001-0002-0003-0405-060708090A0B");
}

// Each call makes a new random GUID: 36 characters in the groups 8-4-4-4-12,
// version 4 in the third group and the variant bits 10 in the fourth.
TEST(GuidText, EachNewGuidIsRandomAndWellFormed)
{
  std::string first = TakeGuidText(NewGuidText());
  std::string second = TakeGuidText(NewGuidText());
  for (const std::string& text : {first, second})
  {
    SCOPED_TRACE(text);
    ASSERT_EQ(text.size(), 36u);
    for (size_t i = 0; i < text.size(); ++i)
      if (i == 8 || i == 13 || i == 18 || i == 23)
        EXPECT_EQ(text[i], '-');
      else
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i])) ||
                    (text[i] >= 'A' && text[i] <= 'F'));
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
  }
  // 122 random bits each: equal texts would mean the same bits twice.
  EXPECT_NE(first, second);
}
