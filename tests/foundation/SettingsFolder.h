// Test fixture: both settings files in a private folder, so tests never
// touch the real user's or machine's settings.
#pragma once

#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

class SettingsFolderTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char pattern[] = "/tmp/kavex-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    userFile = folder + "/user/kavex/settings.ini";
    systemFile = folder + "/system.ini";
    SetSettingsFilePaths(userFile.c_str(), systemFile.c_str());
  }

  void TearDown() override
  {
    SetSettingsFilePaths(nullptr, nullptr);
    std::string command = "rm -rf '" + folder + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // Replaces the machine's settings file.
  void WriteSystemFile(const std::string& text)
  {
    std::ofstream out(systemFile, std::ios::binary);
    out << text;
  }

  std::string ReadUserFile()
  {
    std::ifstream in(userFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string folder;     // private folder of the test
  std::string userFile;   // the user's settings file (its folder not yet made)
  std::string systemFile; // the machine's settings file (not yet made)
};
