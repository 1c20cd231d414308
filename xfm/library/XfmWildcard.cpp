// Wildcard listings: the channel table of the root process, the search over
// opendir and fnmatch, and WLDBGN, WLDNXT, WLDEND and WLDARRAY.
#include "xfm/library/XfmWildcard.h"

#include "xfm/library/XfmArrays.h"
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmFilePaths.h"
#include "xfm/library/XfmRecordSort.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <mutex>
#include <sys/stat.h>
#include <vector>

// Turns attribute letters of either case into a bit mask: "hd" sets the hidden and folder bits.
// Other characters are ignored, and a length of 0 gives 0 without touching the text, which may
// then be null.
int XfmWildcardAttributeValue(const char* text, int32_t length)
{
  int value = 0;
  for (int32_t i = 0; i < length; i++)
    switch (text[i])
    {
    case 'H': case 'h': value |= XfmAttributeLetterHidden; break;
    case 'V': case 'v': value |= XfmAttributeLetterVolume; break;
    case 'D': case 'd': value |= XfmAttributeLetterFolder; break;
    default: break;
    }
  return value;
}

int XfmTakeWildcardChannel(XfmProcess* p)
{
  XfmProcess* root = p->root;
  {
    // The table belongs to the root process and is shared by its threads. Finding a free channel
    // and marking it must happen under one lock, or two threads could take the same number.
    std::lock_guard<std::recursive_mutex> hold(root->lock);
    XfmWildcardTable* table = root->wildcards;
    // The search starts at 1 because 0 is the result that means failure.
    for (int i = 1; table && i < XfmWildcardChannels; i++)
      if (!(table->channels[i].flags & XfmWildcardInUse))
      {
        // Resetting the channel drops whatever an earlier listing left, before the in-use flag is
        // set.
        table->channels[i] = XfmWildcardChannel();
        table->channels[i].flags = XfmWildcardInUse;
        return i;
      }
  }
  // Also reached when the root has no table; the lock is already released when the error is
  // reported.
  char message[80];
  snprintf(message, sizeof message, "More than %d wildcard channels open.", XfmWildcardChannels);
  p->runtime->ReportError(p, message, false);
  return 0;
}

namespace
{
// The next entry of the open folder whose name matches the pattern, or null.
dirent* NextMatch(XfmWildcardChannel* c)
{
  // FNM_NOESCAPE makes a backslash an ordinary character. FNM_PERIOD is not given, so "*" also
  // matches names with a leading dot; XfmNextWildcardEntry filters those later.
  while (dirent* entry = readdir(c->search))
    if (fnmatch(c->pattern.c_str(), entry->d_name, FNM_NOESCAPE) == 0)
      return entry;
  return nullptr;
}

// Keeps an entry's name and attributes on the channel.
void Keep(XfmWildcardChannel* c, const dirent* entry)
{
  // The name is kept on the channel because the next readdir may overwrite the entry.
  c->found = entry->d_name;
  struct stat info;
  // The status is looked up relative to the open folder, so the current directory does not matter.
  // The descriptor belongs to the search and must not be closed on its own.
  int folder = dirfd(c->search);
  // A link counts as what it names; a broken link as a file.
  bool known = fstatat(folder, entry->d_name, &info, 0) == 0 ||
               fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0;
  int attributes = 0;
  if (known && S_ISDIR(info.st_mode))
    attributes |= XfmFileAttributeFolder;
  if (entry->d_name[0] == '.')
    attributes |= XfmFileAttributeHidden;
  // Only the owner's write permission counts, whoever runs the program. An entry whose status
  // cannot be read is neither a folder nor read-only.
  if (known && !(info.st_mode & S_IWUSR))
    attributes |= XfmFileAttributeReadOnly;
  c->attributes = attributes ? attributes : XfmFileAttributeNormal;
}
} // namespace

int XfmOpenWildcardSearch(XfmProcess* p, XfmWildcardChannel* c, const XfmString& pattern, int attributeValue)
{
  std::string text;
  // Only the code of this call is used: a pattern that does not resolve ends the search before a
  // folder is opened.
  int code = XfmResolveName(p, pattern, &text);
  if (code != 0)
    return code;
  std::string given(pattern.text, (size_t)pattern.length);
  size_t slash = given.rfind('/');
  c->prefix = slash == std::string::npos ? "" : given.substr(0, slash + 1);
  c->pattern = slash == std::string::npos ? given : given.substr(slash + 1);
  std::string folder;
  if (XfmResolveName(p, c->prefix.empty() ? "." : c->prefix.c_str(),
                     c->prefix.empty() ? 1 : (int32_t)c->prefix.size(), &folder) != 0)
    return 120;
  c->search = opendir(folder.c_str());
  if (!c->search)
    return 45;
  // Only the search flags are cleared; the in-use flag must survive, or the channel could be
  // handed out again.
  c->flags &= ~(XfmWildcardKept | XfmWildcardHidden | XfmWildcardFolders);
  if (attributeValue & XfmAttributeLetterHidden)
    c->flags |= XfmWildcardHidden;
  if (attributeValue & XfmAttributeLetterFolder)
    c->flags |= XfmWildcardFolders;
  // The first match is fetched now and kept for the first XfmNextWildcardEntry call. Finding none
  // is no error here: opening returns 0 and the first call then reports the end.
  if (dirent* first = NextMatch(c))
  {
    Keep(c, first);
    c->flags |= XfmWildcardKept;
  }
  return 0;
}

int XfmNextWildcardEntry(XfmWildcardChannel* c, std::string* name, int* attributes)
{
  // Loops because a match may still be filtered out. The kept entry passes through the same
  // filters as later ones, and a hidden folder needs both the hidden and the folder flag.
  for (;;)
  {
    if (c->flags & XfmWildcardKept)
      c->flags &= ~XfmWildcardKept;
    else
    {
      dirent* entry = c->search ? NextMatch(c) : nullptr;
      // The end of the folder, or a channel without an open search, gives 3 with an empty name and
      // no attributes.
      if (!entry)
      {
        name->clear();
        *attributes = 0;
        return 3;
      }
      Keep(c, entry);
    }
    // The folder itself and its parent are left out whatever attributes were asked for.
    if (c->found == "." || c->found == "..")
      continue;
    if ((c->attributes & XfmFileAttributeFolder) && !(c->flags & XfmWildcardFolders))
      continue;
    if ((c->attributes & XfmFileAttributeHidden) && !(c->flags & XfmWildcardHidden))
      continue;
    *name = c->prefix + c->found;
    *attributes = c->attributes;
    return 0;
  }
}

// Resetting the channel clears its in-use flag too, so closing the search also frees the number. A
// channel with no open search may be passed.
void XfmCloseWildcardSearch(XfmWildcardChannel* c)
{
  if (c->search)
    closedir(c->search);
  *c = XfmWildcardChannel();
}

void XfmFreeWildcardTable(XfmProcess* p)
{
  if (!p->wildcards)
    return;
  for (XfmWildcardChannel& c : p->wildcards->channels)
    XfmCloseWildcardSearch(&c);
  delete p->wildcards;
  // With the pointer cleared, a second call returns at once.
  p->wildcards = nullptr;
}

namespace
{
// The channel of a number given by the program, or null after the message.
XfmWildcardChannel* ChannelOf(XfmProcess* p, int32_t number)
{
  char message[80];
  if (number < 0 || number >= XfmWildcardChannels || !p->root->wildcards)
  {
    snprintf(message, sizeof message, "Invalid wildcard stream number: %ld", (long)number);
    p->runtime->ReportError(p, message, false);
    return nullptr;
  }
  XfmWildcardChannel* c = &p->root->wildcards->channels[number];
  // A number in range may still be unused or already ended, so the in-use flag is tested before
  // the channel is handed back.
  if (!(c->flags & XfmWildcardInUse))
  {
    snprintf(message, sizeof message, "Wildcard stream is not open: %ld", (long)number);
    p->runtime->ReportError(p, message, false);
    return nullptr;
  }
  return c;
}

void FreeChannel(XfmProcess* p, XfmWildcardChannel* c)
{
  // Closing clears the in-use flag, so it needs the lock under which XfmTakeWildcardChannel looks
  // for free channels; otherwise a channel could be taken while half reset.
  std::lock_guard<std::recursive_mutex> hold(p->root->lock);
  XfmCloseWildcardSearch(c);
}

// Takes a channel and opens the pattern on it: the channel, or 0 with the
// last error set when opening failed.
int BeginListing(XfmProcess* p, const XfmString& pattern, int attributes)
{
  int number = XfmTakeWildcardChannel(p);
  if (number == 0)
    return 0;
  XfmWildcardChannel* c = &p->root->wildcards->channels[number];
  int code = XfmOpenWildcardSearch(p, c, pattern, attributes);
  if (code != 0)
  {
    // The channel is given back before returning, or each failed opening would use up a number.
    FreeChannel(p, c);
    p->lastError = code;
    return 0;
  }
  return number;
}

void Begin(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmString pattern = XfmArgString(p, 0, argc, st, d, nullptr);
  // Without letters the mask is 0, so hidden entries and folders are left out.
  XfmString letters = argc > 1 ? XfmArgString(p, 1, argc, st, d, nullptr) : XfmString{nullptr, 0, 0};
  XfmDiscardArgs(2, argc, st, d);
  int attributes = XfmWildcardAttributeValue(letters.text, letters.length);
  // The pattern must stay alive until the listing is open, so the strings are released only
  // afterwards.
  st.PushI(BeginListing(p, pattern, attributes));
  XfmFreeTemporary(pattern);
  XfmFreeTemporary(letters);
}

void Next(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int32_t number = XfmArgInteger(p, 0, argc, st, d, nullptr);
  XfmDiscardArgs(1, argc, st, d);
  std::string name;
  int attributes = 0;
  // A bad number leaves the last error to the report and still yields an empty name. At the end of
  // the listing the last error becomes 3.
  if (XfmWildcardChannel* c = ChannelOf(p, number))
    p->lastError = XfmNextWildcardEntry(c, &name, &attributes);
  st.PushS(XfmMakeString(name.data(), (int32_t)name.size()));
  XfmPushDefaultOutputs(2, argc, st, d);
  if (argc > 1)
    st.PushI(attributes);
}

void End(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int32_t number = XfmArgInteger(p, 0, argc, st, d, nullptr);
  XfmDiscardArgs(1, argc, st, d);
  if (number < 0 || number >= XfmWildcardChannels || !p->root->wildcards)
  {
    char message[80];
    snprintf(message, sizeof message, "Invalid wildcard stream number: %ld", (long)number);
    p->runtime->ReportError(p, message, false);
    return;
  }
  XfmWildcardChannel* c = &p->root->wildcards->channels[number];
  // Ending a channel that is in range but not open is silently accepted, unlike asking it for the
  // next name.
  if (c->flags & XfmWildcardInUse)
    FreeChannel(p, c);
}

// Gives the sort the order of XfmCompareStrings; the records are the string elements of the array.
int CompareNames(const void* a, const void* b)
{
  return XfmCompareStrings(*(const XfmString*)a, *(const XfmString*)b);
}

void ListArray(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmString pattern = XfmArgString(p, 0, argc, st, d, nullptr);
  // Arguments are taken in their order: the pattern, the array, then the optional letters.
  XfmArray* names = XfmArrayTarget(st.PopA());
  XfmString letters = argc > 2 ? XfmArgString(p, 2, argc, st, d, nullptr) : XfmString{nullptr, 0, 0};
  XfmDiscardArgs(3, argc, st, d);
  int attributes = XfmWildcardAttributeValue(letters.text, letters.length);
  XfmFreeTemporary(letters);
  int result = 0;
  // The array must be one-dimensional and hold strings. It is emptied before the search, so a
  // failed opening leaves no old names behind and returns 0.
  if (!names || names->dims != 1 || names->type != XfmTypeString)
    p->runtime->ReportError(p, "Second argument to wldarray() invalid", false);
  else if (!XfmResizeArray(p, names, 0, 1))
    p->runtime->FatalError(p, "Not enough memory for the names");
  else if (int number = BeginListing(p, pattern, attributes))
  {
    XfmWildcardChannel* c = &p->root->wildcards->channels[number];
    std::vector<std::string> found;
    std::string name;
    int entryAttributes, code;
    // The loop normally ends with code 3, the end of the folder, so a complete listing also leaves
    // 3 as the last error.
    while ((code = XfmNextWildcardEntry(c, &name, &entryAttributes)) == 0 && !name.empty())
      found.push_back(name);
    p->lastError = code;
    // The names are already copied, so the channel can go before the array is resized and does not
    // stay taken if that fails.
    FreeChannel(p, c);
    int32_t n = (int32_t)found.size();
    if (n > 0 && !XfmResizeArray(p, names, n, 1))
      p->runtime->FatalError(p, "Not enough memory for the names");
    else
    {
      XfmString* elements = (XfmString*)names->data;
      for (int32_t i = 0; i < n; i++)
      {
        elements[i] = XfmMakeString(found[i].data(), (int32_t)found[i].size());
        elements[i].flags = 0;
      }
      // readdir returns names in no particular order, so the array is sorted in place.
      XfmHeapSortRecords(elements, (int)sizeof(XfmString), n, CompareNames);
      result = n;
    }
  }
  XfmFreeTemporary(pattern);
  st.PushI(result);
}
} // namespace

void XfmInstallWildcardBuiltins()
{
  XfmRegisterBuiltin(61, Begin);
  XfmRegisterBuiltin(62, Next);
  XfmRegisterBuiltin(63, End);
  XfmRegisterBuiltin(1004, ListArray);
}
