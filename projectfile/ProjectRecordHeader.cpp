/*
 * Moves record headers between the host-order word array and their little-endian bytes, using
 * shifts so that the host's byte order plays no part. Writing goes through filling the words and
 * then encoding them; reading works straight from the file in two steps, because the length word
 * in the first eight bytes decides how much more to read.
 */
#include "projectfile/ProjectRecordHeader.h"

#include <cstring>

namespace
{

uint32_t DecodeWord(const unsigned char* bytes)
{
  return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
         ((uint32_t)bytes[3] << 24);
}

} // namespace

void FillProjectHeader(ProjectRecordHeader* header, int kind, int seriesIndex, int treeIndex,
                       uint32_t bodyLength)
{
  memset(header, 0, sizeof(*header));
  header->Words[HEADER_WORD_MAGIC] = ProjectRecordMagic;
  header->Words[HEADER_WORD_LENGTH] = ProjectRecordHeaderSize;
  header->Words[HEADER_WORD_KIND] = (uint32_t)kind;
  header->Words[HEADER_WORD_SERIES] = (uint32_t)seriesIndex;
  header->Words[HEADER_WORD_TREE] = (uint32_t)treeIndex;
  header->Words[HEADER_WORD_BODY_LENGTH] = bodyLength;
}

void EncodeProjectHeader(const ProjectRecordHeader* header, unsigned char* out)
{
  for (int i = 0; i < ProjectRecordHeaderWords; i++)
  {
    uint32_t word = header->Words[i];
    for (int b = 0; b < 4; b++)
      out[4 * i + b] = (unsigned char)(word >> (8 * b));
  }
}

int64_t ReadProjectHeader(FILE* file, ProjectRecordHeader* header)
{
  memset(header, 0, sizeof(*header));
  unsigned char bytes[ProjectRecordHeaderSize];
  if (fread(bytes, 1, 8, file) != 8)
    return 0;
  header->Words[HEADER_WORD_MAGIC] = DecodeWord(bytes);
  header->Words[HEADER_WORD_LENGTH] = DecodeWord(bytes + 4);
  uint32_t length = header->Words[HEADER_WORD_LENGTH];
  // The lower bound also protects what follows: with at least 24 bytes, total - 8 cannot wrap
  // below zero and the body length in word 5 is always read.
  if (header->Words[HEADER_WORD_MAGIC] != ProjectRecordMagic ||
      length < (uint32_t)ProjectRecordHeaderMinimum || length > (uint32_t)ProjectRecordHeaderMaximum)
    return 0;
  size_t total = length < (uint32_t)ProjectRecordHeaderSize ? length : ProjectRecordHeaderSize;
  if (fread(bytes + 8, 1, total - 8, file) != total - 8)
    return 0;
  // Only whole words are decoded: a length of 26 reads 26 bytes but fills words 2 to 5 and ignores
  // the last two bytes.
  for (size_t i = 2; i < total / 4; i++)
    header->Words[i] = DecodeWord(bytes + 4 * i);
  // The cast makes a word with its top bit set negative, so 0xFFFFFFFF returns -1 rather than a
  // huge length.
  return (int32_t)header->Words[HEADER_WORD_BODY_LENGTH];
}
