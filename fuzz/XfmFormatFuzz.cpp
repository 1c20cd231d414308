// libFuzzer target for the XFM formatting and scanning engines and the text
// search query. Run with: build/<tree>/fuzz/fuzz_xfm_format fuzz/corpus/xfm_format
#include "fuzz/XfmFormatFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return RunXfmFormatInput(data, size);
}
