/*
 * Checks how Config loads and saves its values, and how the registry functions beneath it read and
 * write them as text in a user file and a machine-wide file. Reads try the user's value first and
 * then the machine's, while writes go to the user's file and work only after
 * CreateProgramRegistryKey has made the key. That is why most tests begin with that call.
 */
#include "foundation/Config.h"

#include "SettingsFolder.h"

#include <algorithm>
#include <cstring>

using ConfigTest = SettingsFolderTest;

TEST_F(ConfigTest, LoadWithoutValuesKeepsDefaultsAndSetsThreads)
{
  Config config;
  config.Load();
  EXPECT_EQ(config.DefModelType, 1);
  EXPECT_EQ(config.ExecutionPriority, -1);
  EXPECT_EQ(config.MaxThreads, std::min(GetProcessorCount(), MostWorkerThreads));
  EXPECT_GE(config.MaxThreads, 1);
  EXPECT_TRUE(config.modified) << "the processor count must be saved when the window closes";
}

TEST_F(ConfigTest, SavedSettingsLoadBack)
{
  ASSERT_EQ(CreateProgramRegistryKey("/opt/kavex"), 1);
  Config config;
  config.DefModelType = 9;
  config.MaxThreads = 6;
  config.ExecutionPriority = -2;
  config.modified = true;
  config.Save();
  EXPECT_FALSE(config.modified);

  // A fresh object starts from the defaults, so the values 9, 6 and -2 can only have come from the
  // file.
  Config loaded;
  loaded.Load();
  EXPECT_EQ(loaded.DefModelType, 9);
  EXPECT_EQ(loaded.MaxThreads, 6);
  EXPECT_EQ(loaded.ExecutionPriority, -2);
  EXPECT_FALSE(loaded.modified);
  EXPECT_EQ(ReadUserFile(), "[KAVEX]\nPath=/opt/kavex\nDefModelType=9\nMaxThreads=6\nExecutionPriority=-2\n");
}

TEST_F(ConfigTest, MachineValuesAreTheFallback)
{
  WriteSystemFile("[KAVEX]\nDefModelType=14\nMaxThreads=3\nExecutionPriority=0\nLastChartFile=/srv/chart.png\n");
  ASSERT_EQ(CreateProgramRegistryKey("/opt/kavex"), 1);
  // The user's value wins; an unreadable user value falls back to the machine's.
  ASSERT_EQ(WriteRegistryDword("MaxThreads", 2), 1);
  // The writer accepts text that is no number; only the numeric read rejects it. The result is
  // then the machine's 0, not the default of -1.
  ASSERT_EQ(WriteRegistryString("ExecutionPriority", "fast"), 1);

  Config config;
  config.Load();
  EXPECT_EQ(config.DefModelType, 14);
  EXPECT_EQ(config.MaxThreads, 2);
  EXPECT_EQ(config.ExecutionPriority, 0);

  char text[50];
  ASSERT_EQ(ReadRegistryString("LastChartFile", text, sizeof text), 1);
  EXPECT_STREQ(text, "/srv/chart.png");
  // Naming one level turns the fallback off: the user has no such value yet, so the read fails and
  // empties the buffer.
  EXPECT_EQ(ReadRegistryText(SETTINGS_USER, "LastChartFile", text, sizeof text), 0);
  EXPECT_STREQ(text, "");

  // Writing puts the value into the user's file only.
  ASSERT_EQ(WriteRegistryString("LastChartFile", "/home/chart.png"), 1);
  ASSERT_EQ(ReadRegistryText(SETTINGS_USER, "LastChartFile", text, sizeof text), 1);
  EXPECT_STREQ(text, "/home/chart.png");
  ASSERT_EQ(ReadRegistryText(SETTINGS_SYSTEM, "LastChartFile", text, sizeof text), 1);
  EXPECT_STREQ(text, "/srv/chart.png");
}

TEST_F(ConfigTest, WritersDoNotCreateTheKey)
{
  EXPECT_EQ(WriteRegistryDword("MaxThreads", 4), 0);
  EXPECT_EQ(WriteRegistryString("Mainframe", "0 0 0 1 2 3 4"), 0);
  Config config;
  config.MaxThreads = 4;
  // Save returns nothing here, so the missing value and the empty user file are the proof that it
  // didn't create the key either.
  config.Save();
  int value = 0;
  EXPECT_EQ(ReadRegistryDword("MaxThreads", &value), 0);
  EXPECT_EQ(ReadUserFile(), "");
}

TEST_F(ConfigTest, CreateProgramKeyKeepsAnExistingPath)
{
  char path[200];
  ASSERT_EQ(CreateProgramRegistryKey("/opt/first"), 1);
  // The call succeeds but leaves the stored path alone; a path is written only when none is there,
  // as after the delete below.
  ASSERT_EQ(CreateProgramRegistryKey("/opt/second"), 1);
  ASSERT_EQ(ReadRegistryString("Path", path, sizeof path), 1);
  EXPECT_STREQ(path, "/opt/first");

  ASSERT_EQ(DeleteRegistryValue("Path"), 1);
  ASSERT_EQ(CreateProgramRegistryKey("/opt/third"), 1);
  ASSERT_EQ(ReadRegistryString("Path", path, sizeof path), 1);
  EXPECT_STREQ(path, "/opt/third");
}

TEST_F(ConfigTest, TextReadsRespectTheBuffer)
{
  ASSERT_EQ(CreateProgramRegistryKey("/opt/kavex"), 1);
  ASSERT_EQ(WriteRegistryString("Title", "abcdef"), 1);
  struct Case
  {
    int size;           // buffer size passed
    int result;         // expected result
    const char* text;   // expected buffer text
  };
  // The text abcdef needs 7 bytes with its NUL. One byte less gives a failure and an empty string,
  // not a shortened value, and a size of 0 below leaves the buffer untouched.
  const Case cases[] = {{7, 1, "abcdef"}, {6, 0, ""}, {1, 0, ""}};
  for (const Case& c : cases)
  {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(ReadRegistryString("Title", buffer, c.size), c.result) << c.size;
    EXPECT_STREQ(buffer, c.text) << c.size;
    // The byte just past the stated size still holds its 'x' unless the read ran over.
    EXPECT_EQ(buffer[c.size], 'x') << "wrote past a buffer of " << c.size;
  }
  char untouched[4] = "abc";
  EXPECT_EQ(ReadRegistryString("Title", untouched, 0), 0);
  EXPECT_STREQ(untouched, "abc");
}

TEST_F(ConfigTest, NumberAndBinaryValues)
{
  ASSERT_EQ(CreateProgramRegistryKey("/opt/kavex"), 1);
  struct Case
  {
    const char* stored; // text in the file
    int found;          // expected result
    int value;          // expected value when found
  };
  // Numbers up to 4294967295 are taken as 32-bit patterns, so that one reads as -1, while
  // 4294967296 is one too large. Trailing letters and empty text are refused as well.
  const Case cases[] = {{"-1", 1, -1},        {"4294967295", 1, -1}, {"2147483647", 1, 2147483647},
                        {"4294967296", 0, 0}, {"12abc", 0, 0},       {"", 0, 0}};
  for (const Case& c : cases)
  {
    ASSERT_EQ(WriteRegistryString("Number", c.stored), 1);
    // A failed read must leave the caller's value as it was, here 77.
    int value = 77;
    EXPECT_EQ(ReadRegistryDword("Number", &value), c.found) << c.stored;
    EXPECT_EQ(value, c.found ? c.value : 77) << c.stored;
  }

  const unsigned char bytes[8] = {0x00, 0x01, 0xAB, 0xCD, 0xEF, 0x10, 0x7F, 0xFF};
  ASSERT_EQ(WriteRegistryBinary8("Stamp", bytes), 1);
  unsigned char back[8] = {};
  ASSERT_EQ(ReadRegistryBinary8("Stamp", back), 1);
  EXPECT_EQ(std::memcmp(back, bytes, 8), 0);
  // Fourteen hex digits make only seven bytes, one short of the eight the read needs.
  ASSERT_EQ(WriteRegistryString("Stamp", "0001ABCDEF107F"), 1);
  EXPECT_EQ(ReadRegistryBinary8("Stamp", back), 0);
}

TEST_F(ConfigTest, StoredThreadCountsAreKeptWithinOneToSixteen)
{
  ASSERT_EQ(CreateProgramRegistryKey("/opt/kavex"), 1);
  struct Case
  {
    int stored;
    int loaded;
  } cases[] = {{1, 1}, {16, 16}, {17, 16}, {24, 16}, {0, std::min(GetProcessorCount(), 16)}};
  for (const Case& c : cases)
  {
    ASSERT_EQ(WriteRegistryDword("MaxThreads", c.stored), 1);
    // A new Config for each case keeps the count and the modified flag of the previous case from
    // carrying over.
    Config config;
    config.Load();
    EXPECT_EQ(config.MaxThreads, c.loaded) << "stored " << c.stored;
    // Only a missing count is written back; a large one stays in the file.
    EXPECT_EQ(config.modified, c.stored <= 0) << "stored " << c.stored;
  }
}
