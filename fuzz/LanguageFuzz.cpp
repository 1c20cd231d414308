// libFuzzer target for the modelling-language compiler, its interpreter and
// the data-file reader. Run with: build/<tree>/fuzz/fuzz_language fuzz/corpus/language
#include "fuzz/LanguageFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  ExerciseLanguage(data, size);
  return 0;
}
