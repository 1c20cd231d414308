// The table of C and C++ model writers by model type.
#include "deploy/translate/SourceTranslator.h"

ModelTranslatorEntry FindModelTranslator(int modelType)
{
  ModelTranslatorEntry entry = {nullptr, nullptr};
  switch (modelType)
  {
  default:
    break;
  }
  return entry;
}
