// Wildcard listings of folders: the root process's directory-search table
// of 10 channels (channel 0 is never issued) and the operations on one
// channel.
#pragma once

#include "xfm/runtime/XfmProgram.h"

#include <dirent.h>
#include <string>

// Flag bits of a channel.
const int XfmWildcardInUse = 1;       // taken by a listing
const int XfmWildcardKept = 2;        // the entry found at opening is still to be given
const int XfmWildcardHidden = 4;      // names starting with '.' are given
const int XfmWildcardFolders = 8;     // folders are given

// Attribute letters of WLDBGN and WLDARRAY: H 1, V 2, D 4.
const int XfmAttributeLetterHidden = 1;
const int XfmAttributeLetterVolume = 2;
const int XfmAttributeLetterFolder = 4;

// Attributes given back for an entry, as the system has always numbered them.
const int XfmFileAttributeReadOnly = 0x01;
const int XfmFileAttributeHidden = 0x02;
const int XfmFileAttributeFolder = 0x10;
const int XfmFileAttributeNormal = 0x80; // none of the others

struct XfmWildcardChannel
{
  std::string found;    // name of the entry found last
  int attributes = 0;   // its attributes
  DIR* search = nullptr; // the open folder
  int flags = 0;        // XfmWildcard* bits
  std::string prefix;   // put before every name given: the pattern's folder as written
  std::string pattern;  // the pattern's name part, matched with fnmatch
};

// Channels of the table, channel 0 included.
const int XfmWildcardChannels = 10;

struct XfmWildcardTable
{
  XfmWildcardChannel channels[XfmWildcardChannels];
};

// The value of an attribute text: H, V and D in either case, others ignored.
int XfmWildcardAttributeValue(const char* text, int32_t length);

// Takes the lowest free channel from 1 to 9 under the program lock: its
// number, or 0 after reporting "More than %d wildcard channels open.".
int XfmTakeWildcardChannel(XfmProcess* process);

// Opens the search of a pattern on a taken channel: 0, 120 for a bad
// pattern, 45 when its folder cannot be listed. A pattern that matches
// nothing opens and ends at the first entry asked for.
int XfmOpenWildcardSearch(XfmProcess* process, XfmWildcardChannel* channel, const XfmString& pattern,
                          int attributeValue);

// The next entry: 0 with the prefixed name and its attributes, or 3 with
// an empty name when the listing is exhausted.
int XfmNextWildcardEntry(XfmWildcardChannel* channel, std::string* name, int* attributes);

// Closes the search and frees the channel.
void XfmCloseWildcardSearch(XfmWildcardChannel* channel);

// Closes every channel and frees the table of a root process.
void XfmFreeWildcardTable(XfmProcess* process);
