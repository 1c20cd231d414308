// A private scratch folder for tests that write files; removed with its
// contents when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class ScratchFolder
{
public:
  ScratchFolder()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavex-test-XXXXXX").string();
    if (mkdtemp(&pattern[0]) != nullptr)
      folder = pattern;
    EXPECT_FALSE(folder.empty()) << "cannot create a scratch folder";
  }
  ~ScratchFolder()
  {
    std::error_code ignored;
    if (!folder.empty())
      std::filesystem::remove_all(folder, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Path of name inside the folder.
  std::string Path(const std::string& name) const { return folder + "/" + name; }

  // Writes the bytes into name and returns its path.
  std::string WriteFile(const std::string& name, const std::string& bytes) const
  {
    std::string path = Path(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    if (file != nullptr)
    {
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
    return path;
  }

  // The whole content of a file.
  static std::string ReadFile(const std::string& path)
  {
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
      return bytes;
    char chunk[4096];
    size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
      bytes.append(chunk, count);
    std::fclose(file);
    return bytes;
  }

  // Names of the files in the folder, in no particular order.
  std::vector<std::string> Files() const
  {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
      names.push_back(entry.path().filename().string());
    return names;
  }

  std::string folder; // the folder's path, empty when it could not be made
};
