#include "foundation/GuidText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

bool NewGuid(Guid* guid)
{
  // A GUID must differ between runs and between processes, so its bits
  // come from the kernel's entropy pool rather than from a seeded
  // MersenneRandom stream, which repeats from run to run by design.
  uint8_t bytes[16];
  size_t filled = 0;
  while (filled < sizeof bytes)
  {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0)
    {
      if (errno == EINTR)
        continue;
      return false;
    }
    filled += static_cast<size_t>(got);
  }
  guid->data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  guid->data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  // Version 4 (random) and the standard variant, as every random GUID has.
  guid->data3 = static_cast<uint16_t>((bytes[6] & 0x0F) << 8 | 0x4000 | bytes[7]);
  for (int i = 0; i < 8; ++i)
    guid->data4[i] = bytes[8 + i];
  guid->data4[0] = static_cast<uint8_t>((guid->data4[0] & 0x3F) | 0x80);
  return true;
}

char* FormatGuid(const Guid& guid)
{
  const size_t size = 37;
  char* text = static_cast<char*>(std::malloc(size));
  if (text == nullptr)
    return nullptr;
  const uint8_t* d = guid.data4;
  std::snprintf(text, size, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned long>(guid.data1), static_cast<unsigned>(guid.data2),
                static_cast<unsigned>(guid.data3), d[0], d[1], d[2], d[3], d[4], d[5], d[6],
                d[7]);
  return text;
}

char* NewGuidText()
{
  Guid guid;
  return NewGuid(&guid) ? FormatGuid(guid) : nullptr;
}
