// Replays a stored fuzzing corpus (fuzz/corpus/<name>) through a fuzz
// target's body, so every normal (sanitizer) test run covers it. Each input
// is handed over in a heap copy of exactly its size, so that a read past
// the input is reported.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

// Calls body(bytes, size) for every regular file of the corpus folder and
// expects it to return 0; returns the number of inputs replayed.
template <typename Body>
int ReplayCorpus(const char* name, Body body)
{
  const std::filesystem::path folder = std::filesystem::path(KAVEX_SOURCE_DIR) / "fuzz" / "corpus" / name;
  int replayed = 0;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
  {
    if (!entry.is_regular_file())
      continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    EXPECT_EQ(body(exact.get(), bytes.size()), 0);
    replayed++;
  }
  return replayed;
}
