// The record header of a project file.
//
// A project file is a run of records, each a fixed header followed by a body
// in the TIO encoding: first the main record (settings, variables, report
// text, built models), then one record per tree of a TreeBoost series list or
// of a decision tree forest. The header is 73 little-endian 32-bit words
// (292 bytes): the magic, the header length, the record kind, two indexes
// (series and tree) and the body length; the rest is zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// First word of every record header (bytes 21 43 34 12).
const uint32_t ProjectRecordMagic = 0x12344321;
// Words and bytes of the header this system writes.
const int ProjectRecordHeaderWords = 73;
const int ProjectRecordHeaderSize = 292;
// Header lengths a reader accepts.
const int ProjectRecordHeaderMinimum = 24;
const int ProjectRecordHeaderMaximum = 1000;

// Record kinds (word 2; written, never checked on reading).
enum ProjectRecordKind
{
  PROJECT_RECORD_MAIN = 1,
  PROJECT_RECORD_TREE = 2
};

// Word positions of the header.
enum ProjectRecordWord
{
  HEADER_WORD_MAGIC = 0,
  HEADER_WORD_LENGTH = 1,
  HEADER_WORD_KIND = 2,
  HEADER_WORD_SERIES = 3,
  HEADER_WORD_TREE = 4,
  HEADER_WORD_BODY_LENGTH = 5
};

struct ProjectRecordHeader
{
  uint32_t Words[ProjectRecordHeaderWords]; // the header words, host order
};

// Fills a header of this system: magic, length 292, kind, the two indexes and
// the body length; every other word 0.
void FillProjectHeader(ProjectRecordHeader* header, int kind, int seriesIndex, int treeIndex,
                       uint32_t bodyLength);

// The 292 little-endian bytes of the header.
void EncodeProjectHeader(const ProjectRecordHeader* header, unsigned char* out);

// Reads a header at the file's position. The header out is zeroed first.
// Reads 8 bytes; when the magic matches and the header length lies in 24 to
// 1000, reads the rest of the header (292 bytes in all at most; words not
// read stay 0) and returns the body length of word 5 (0 or less when the
// word holds no positive length). Returns 0 when the magic is wrong, the
// header length is out of range or the file ends inside the header.
int64_t ReadProjectHeader(FILE* file, ProjectRecordHeader* header);
