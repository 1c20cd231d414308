// The table of C and C++ model writers by model type.
#include "deploy/translate/SourceTranslator.h"
#include "deploy/translate/TreeTranslation.h"

ModelTranslatorEntry FindModelTranslator(int modelType)
{
  ModelTranslatorEntry entry = {nullptr, nullptr};
  switch (modelType)
  {
  case 1:
    entry.WriteBody = TranslateSingleTree;
    entry.WriteComment = WriteSingleTreeComment;
    break;
  default:
    break;
  }
  return entry;
}
