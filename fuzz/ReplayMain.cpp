// Replays stored inputs through a fuzz driver without libFuzzer: every file
// named on the command line, and every regular file of every folder named
// there (in name order), goes to LLVMFuzzerTestOneInput in a heap copy of
// exactly its size, so that a read past the input is reported by the
// sanitizers. The name of each input is printed before it runs, so a fault
// shows which one it was. Exits 1 when nothing was replayed or a driver
// returned non-zero.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{
// Runs one stored input; false when it could not be read or the driver refused it.
bool ReplayFile(const std::filesystem::path& path)
{
  fprintf(stderr, "replay %s\n", path.string().c_str());
  std::ifstream file(path, std::ios::binary);
  if (!file)
  {
    fprintf(stderr, "cannot read %s\n", path.string().c_str());
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), exact.get());
  return LLVMFuzzerTestOneInput(exact.get(), bytes.size()) == 0;
}
} // namespace

int main(int argc, char** argv)
{
  int replayed = 0, failed = 0;
  for (int i = 1; i < argc; i++)
  {
    std::vector<std::filesystem::path> inputs;
    std::error_code error;
    if (std::filesystem::is_directory(argv[i], error))
    {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i], error))
        if (entry.is_regular_file())
          inputs.push_back(entry.path());
      std::sort(inputs.begin(), inputs.end());
    }
    else
      inputs.push_back(argv[i]);
    for (const auto& path : inputs)
    {
      failed += ReplayFile(path) ? 0 : 1;
      replayed++;
    }
  }
  fprintf(stderr, "%d inputs replayed, %d failed\n", replayed, failed);
  return replayed > 0 && failed == 0 ? 0 : 1;
}
