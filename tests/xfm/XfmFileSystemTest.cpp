// The file-system built-ins, each inside a private scratch folder: wildcard
// channels and WLDARRAY, copy, rename, delete, existence, size, date,
// whole-file reads and writes, comparison, and folders: CHDIR moves only the
// program's folder, RMDIR never follows a link and refuses the root and the
// home folder.
#include "XfmBuiltinCaller.h"
#include "xfm/library/XfmFilePaths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Binary mode keeps NUL bytes and line ends as given, and an existing file is replaced.
void WriteBytes(const std::string& path, const std::string& bytes)
{
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

// A missing file also reads as an empty string, so tests that care about the difference ask Exists
// as well.
std::string ReadBytes(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// lstat looks at the name itself, so a link counts as existing even when its target is gone.
bool Exists(const std::string& path)
{
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// A caller whose program works in its own scratch folder.
struct Scratch : BuiltinCaller
{
  TempFolder folder;
  // After this CHDIR the built-ins resolve relative names in the scratch folder. The process's own
  // folder does not move, so the helpers outside the machine need full paths from folder.File.
  Scratch() { EXPECT_EQ(Call("CHDIR", {Text(folder.path)}).integer, 0); }
  int32_t Integer(const char* name, const std::vector<Arg>& args) { return Call(name, args).integer; }
  // Reading the code through LASTERROR also resets it to 0. Tests that want to look without
  // clearing read Process()->lastError instead.
  int LastError() { return Call("LASTERROR", {}).integer; }
};

TEST(XfmFileSystem, EmptyNamesAndTheLastError)
{
  Scratch s;
  EXPECT_EQ(s.Integer("DELETE", {Text("")}), 120);
  EXPECT_EQ(s.LastError(), 120);
  EXPECT_EQ(s.Integer("COPY", {Text(""), Text("x")}), 120);
  // The 120 from DELETE was cleared by the LASTERROR call above, so a 0 here means that COPY
  // stored nothing, although it returned 120 itself.
  EXPECT_EQ(s.LastError(), 0) << "COPY leaves the last error as it is";
  EXPECT_EQ(s.Integer("EXISTS", {Text("")}), 0);
  EXPECT_EQ(s.LastError(), 120);
  // Names are never cut: a name part or a path too long for the file system is refused whole.
  EXPECT_EQ(s.Integer("MKDIR", {Text(std::string(NAME_MAX + 1, 'a'))}), 120);
  // PATH_MAX includes the closing NUL, so a path of PATH_MAX characters is one too long.
  EXPECT_EQ(s.Integer("RMDIR", {Text(std::string(PATH_MAX, 'b'))}), 120);
  // The explicit length of 3 keeps the NUL and the "b" in the string; from a plain literal just
  // "a" would arrive.
  EXPECT_EQ(s.Integer("DELETE", {Text(std::string("a\0b", 3))}), 120) << "a NUL byte would cut the name";
}

TEST(XfmFileSystem, WildcardChannelsAndListings)
{
  Scratch s;
  // One hidden name, one other extension and, below, a folder whose name also matches *.txt: the
  // option letters decide which of these appear.
  for (const char* name : {"b.txt", "A.txt", ".hidden.txt", "c.dat"})
    WriteBytes(s.folder.File(name), "x");
  mkdir(s.folder.File("sub.txt").c_str(), 0700);

  std::vector<int> channels;
  for (int i = 0; i < 10; i++)
    channels.push_back(s.Integer("WLDBGN", {Text("*.txt")}));
  // Channels are numbered from 1. Nine can be open at once, and the tenth attempt returns 0.
  EXPECT_EQ(channels, std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 0}));
  CallResult r = s.Call("WLDBGN", {Text("*")});
  EXPECT_NE(r.printed.find("More than 10 wildcard channels open."), std::string::npos);
  // All channels must be closed again, since the listings below expect to be given channel 1.
  for (int i = 1; i <= 9; i++)
    s.Call("WLDEND", {Int(i)});

  // 42 lies outside the channel numbers, while 3 is a valid number that is closed at this point;
  // the two are reported with different messages.
  r = s.Call("WLDNXT", {Int(42)});
  EXPECT_EQ(r.text, "");
  EXPECT_NE(r.printed.find("Invalid wildcard stream number: 42"), std::string::npos);
  r = s.Call("WLDNXT", {Int(3)});
  EXPECT_NE(r.printed.find("Wildcard stream is not open: 3"), std::string::npos);

  struct Listing
  {
    const char* pattern;
    const char* letters;
    std::vector<std::string> names; // sorted
  };
  std::string dir = s.folder.path + "/";
  // Without letters, hidden files and folders are left out. The h adds .hidden.txt, the D in "Dx"
  // adds the folder sub.txt, and V makes no difference to these names.
  const Listing listings[] = {
    {"*.txt", "", {"A.txt", "b.txt"}},
    {"*.txt", "V", {"A.txt", "b.txt"}},
    {"*.txt", "h", {".hidden.txt", "A.txt", "b.txt"}},
    {"*.txt", "Dx", {"A.txt", "b.txt", "sub.txt"}},
    {"?.dat", "", {"c.dat"}},
    {"*.none", "", {}},
  };
  for (const Listing& l : listings)
  {
    SCOPED_TRACE(std::string(l.pattern) + " " + l.letters);
    int channel = s.Integer("WLDBGN", {Text(l.pattern), Text(l.letters)});
    // Getting channel 1 in every round shows that WLDEND gave the previous one back.
    ASSERT_EQ(channel, 1);
    std::vector<std::string> names;
    // An empty name ends the listing. The integer output is 0 there and nonzero for a found entry.
    for (;;)
    {
      CallResult next = s.Call("WLDNXT", {Int(channel), Output(XfmTypeInteger)});
      if (next.text.empty())
      {
        EXPECT_EQ(s.LastError(), 3) << "the end of the listing";
        EXPECT_EQ(next.intOutputs[0], 0);
        break;
      }
      EXPECT_NE(next.intOutputs[0], 0);
      names.push_back(next.text);
    }
    s.Call("WLDEND", {Int(channel)});
    // A folder is read in no fixed order, so the names are sorted before comparing. The order is
    // by bytes, which is why the expected lists put "." before "A" and "A" before "b".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, l.names);
  }
  // The end of a listing is code 3; the folder of the pattern becomes the prefix.
  int channel = s.Integer("WLDBGN", {Text(dir + "c.*")});
  // The name comes back with the folder as written in the pattern, ready to be handed to another
  // built-in.
  EXPECT_EQ(s.Call("WLDNXT", {Int(channel)}).text, dir + "c.dat");
  EXPECT_EQ(s.Call("WLDNXT", {Int(channel)}).text, "");
  EXPECT_EQ(s.LastError(), 3);
  s.Call("WLDEND", {Int(channel)});
  EXPECT_NE(s.Call("WLDNXT", {Int(channel)}).printed.find("Wildcard stream is not open"), std::string::npos);
  // A folder that does not exist opens no channel.
  EXPECT_EQ(s.Integer("WLDBGN", {Text("nowhere/*")}), 0);
  EXPECT_EQ(s.LastError(), 45);
}

TEST(XfmFileSystem, ExhaustedListingStoresCodeThree)
{
  Scratch s;
  int channel = s.Integer("WLDBGN", {Text("*")});
  ASSERT_EQ(channel, 1);
  XfmProcess* p = s.Process();
  // The scratch folder is empty, so the first WLDNXT is already the end; "." and ".." are not
  // listed.
  s.Call("WLDNXT", {Int(channel)});
  // The stored code is read directly, because a LASTERROR call would clear it.
  EXPECT_EQ(p->lastError, 3);
  s.Call("WLDBGN", {Text("missing/*")});
  EXPECT_EQ(p->lastError, 45);
}

TEST(XfmFileSystem, WldarraySortsNamesWithoutRegardToCase)
{
  Scratch s;
  // c.TXT must not be found: matching heeds case, and just the sorting ignores it. That leaves
  // three names.
  for (const char* name : {"b.txt", "A.txt", "c.TXT", "B2.txt"})
    WriteBytes(s.folder.File(name), "x");
  TestArray names(XfmTypeString, 1, 2);
  // The old element shows that the call replaces what the array held, and the array must also grow
  // from two elements to three.
  names.SetString(0, "old");
  // "sub/.." is not shortened to nothing before the search. The folder sub has to exist, so the
  // same pattern finds nothing now and three names after mkdir.
  CallResult r = s.Call("WLDARRAY", {Text("sub/../*.txt"), WholeArray(&names.a, true)});
  EXPECT_EQ(r.integer, 0) << "the folder sub does not exist";
  mkdir(s.folder.File("sub").c_str(), 0700);
  r = s.Call("WLDARRAY", {Text("sub/../*.txt"), WholeArray(&names.a, true)});
  ASSERT_EQ(r.integer, 3);
  EXPECT_EQ(s.Process()->lastError, 3);
  ASSERT_EQ(names.a.count, 3);
  EXPECT_EQ(names.StringAt(0), "sub/../A.txt");
  EXPECT_EQ(names.StringAt(1), "sub/../b.txt");
  // Ignoring case, "b.txt" comes before "B2.txt" because "." sorts before "2". A plain byte order
  // would put B2.txt ahead of b.txt.
  EXPECT_EQ(names.StringAt(2), "sub/../B2.txt");
  r = s.Call("WLDARRAY", {Text("*.none"), WholeArray(&names.a, true)});
  EXPECT_EQ(r.integer, 0);
  // A search without matches empties the array, so names from the call before do not linger.
  EXPECT_EQ(names.a.count, 0);
  TestArray numbers(XfmTypeInteger, 1, 2);
  r = s.Call("WLDARRAY", {Text("*"), WholeArray(&numbers.a, true)});
  EXPECT_NE(r.printed.find("Second argument to wldarray() invalid"), std::string::npos);
}

TEST(XfmFileSystem, SingleFiles)
{
  Scratch s;
  // The NUL in the middle catches any copy or comparison that treats the contents as a C string
  // and stops after "one".
  WriteBytes(s.folder.File("a.bin"), std::string("one\0two", 7));
  WriteBytes(s.folder.File("target"), "old");
  // COPY replaces an existing target, unlike RENAME, which refuses.
  EXPECT_EQ(s.Integer("COPY", {Text("a.bin"), Text("target")}), 0);
  EXPECT_EQ(ReadBytes(s.folder.File("target")), std::string("one\0two", 7));
  EXPECT_EQ(s.Integer("COPY", {Text("missing"), Text("target2")}), 6);
  // A missing source must be noticed before the target is created, or an empty target2 would be
  // left behind.
  EXPECT_FALSE(Exists(s.folder.File("target2")));
  EXPECT_EQ(s.Integer("COMPAREFILES", {Text("a.bin"), Text("a.bin")}), 0);
  EXPECT_EQ(s.Integer("COMPAREFILES", {Text("a.bin"), Text("target")}), 0);
  WriteBytes(s.folder.File("longer"), std::string("one\0two!", 8));
  // The first 7 bytes are equal and just the length differs, 7 against 8: that is code 38, a
  // difference. A file that cannot be opened gives 15 instead.
  EXPECT_EQ(s.Integer("COMPAREFILES", {Text("a.bin"), Text("longer")}), 38);
  EXPECT_EQ(s.Integer("COMPAREFILES", {Text("a.bin"), Text("missing")}), 15);

  EXPECT_EQ(s.Integer("EXISTS", {Text("a.bin")}), 1);
  EXPECT_EQ(s.LastError(), 0);
  mkdir(s.folder.File("folder").c_str(), 0700);
  // EXISTS has three answers: 1 for a file, 0 for nothing, and -1 for a folder or a name with
  // wildcards.
  EXPECT_EQ(s.Integer("EXISTS", {Text("folder")}), -1);
  EXPECT_EQ(s.Process()->lastError, 15);
  EXPECT_EQ(s.Integer("EXISTS", {Text("*.bin")}), -1);
  EXPECT_EQ(s.Integer("EXISTS", {Text("missing")}), 0);
  EXPECT_EQ(s.Process()->lastError, 15);

  EXPECT_EQ(s.Integer("FILESIZE", {Text("a.bin")}), 7);
  EXPECT_EQ(s.Integer("FILESIZE", {Text("missing")}), 0);
  // A size of 0 can also belong to an empty file; the last error tells a missing file apart.
  EXPECT_EQ(s.Process()->lastError, 15);
  EXPECT_EQ(s.Integer("FILESIZE", {Text("folder")}), 0);
  // A sparse file of 3 GB takes no room: its size is clamped to 32 bits.
  int big = open(s.folder.File("big").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(big, 0);
  // The shift is done in 64 bits: 3 << 30 is 3221225472, which is more than an int32_t can hold.
  ASSERT_EQ(ftruncate(big, 3LL << 30), 0);
  close(big);
  EXPECT_EQ(s.Integer("FILESIZE", {Text("big")}), 2147483647);

  // The date of last write, in local time to the whole second.
  struct stat info;
  stat(s.folder.File("a.bin").c_str(), &info);
  struct tm local;
  localtime_r(&info.st_mtime, &local);
  double expected = (double)local.tm_sec + 60.0 * local.tm_min + 3600.0 * local.tm_hour;
  double date = s.Call("FILEDATE", {Text("a.bin")}).real;
  // The remainder by 86400 drops the days and leaves the time of day. A write at 09:05:03 gives 3
  // + 60 * 5 + 3600 * 9 = 32703.
  EXPECT_EQ(std::fmod(date, 86400.0), expected);
  EXPECT_GT(date, 63000000000.0) << "after the year 1996";
  // The file exists, so the 0 and code 15 come from the second argument, 4.
  EXPECT_EQ(s.Call("FILEDATE", {Text("a.bin"), Int(4)}).real, 0.0);
  EXPECT_EQ(s.Process()->lastError, 15);
  EXPECT_EQ(s.Call("FILEDATE", {Text("missing")}).real, 0.0);

  EXPECT_EQ(s.Integer("DELETE", {Text("target")}), 0);
  EXPECT_FALSE(Exists(s.folder.File("target")));
  // Deleting the same name twice fails the second time with 6. A folder gets the same code, since
  // DELETE removes files alone.
  EXPECT_EQ(s.Integer("DELETE", {Text("target")}), 6);
  EXPECT_EQ(s.Integer("DELETE", {Text("folder")}), 6);
}

TEST(XfmFileSystem, ReadAndWriteWholeFiles)
{
  Scratch s;
  // The text holds a NUL and a CR LF pair: neither may end the data early or be translated on the
  // way out or back.
  std::string bytes("a\0b\r\nc", 6);
  EXPECT_EQ(s.Integer("WRITEFILE", {Text("w.txt"), Text(bytes)}), 0);
  EXPECT_EQ(ReadBytes(s.folder.File("w.txt")), bytes);
  CallResult r = s.Call("READFILE", {Text("w.txt"), Output(XfmTypeString)});
  EXPECT_EQ(r.integer, 0);
  EXPECT_EQ(r.textOutputs[0], bytes);
  // Writing an empty text must empty the file, not leave the old six bytes.
  EXPECT_EQ(s.Integer("WRITEFILE", {Text("w.txt"), Text("")}), 0);
  r = s.Call("READFILE", {Text("w.txt"), Output(XfmTypeString)});
  EXPECT_EQ(r.integer, 0);
  EXPECT_EQ(r.textOutputs[0], "");
  r = s.Call("READFILE", {Text("missing"), Output(XfmTypeString)});
  EXPECT_EQ(r.integer, 15);
  EXPECT_EQ(r.textOutputs[0], "");
  EXPECT_EQ(s.LastError(), 0) << "READFILE does not set the last error";
  EXPECT_EQ(s.Integer("WRITEFILE", {Text("nofolder/w.txt"), Text("x")}), 15);
  EXPECT_EQ(s.Integer("WRITEFILE", {Text("."), Text("x")}), 15) << "a folder is no file";
  // The writes went through temporary files, none of which is left.
  r = s.Call("WLDBGN", {Text(".xfm*"), Text("H")});
  EXPECT_EQ(s.Call("WLDNXT", {Int(r.integer)}).text, "");
}

TEST(XfmFileSystem, RenameMapsTheCauseAndNeverReplaces)
{
  Scratch s;
  WriteBytes(s.folder.File("from"), "from");
  WriteBytes(s.folder.File("other"), "other");
  EXPECT_EQ(s.Integer("RENAME", {Text("from"), Text("to")}), 0);
  EXPECT_EQ(ReadBytes(s.folder.File("to")), "from");
  // The name "from" was moved away above, so the source is missing: code 2.
  EXPECT_EQ(s.Integer("RENAME", {Text("from"), Text("x")}), 2);
  EXPECT_EQ(s.LastError(), 2) << "the cause is also the last error";
  EXPECT_EQ(s.Integer("RENAME", {Text("to"), Text("other")}), 5);
  EXPECT_EQ(ReadBytes(s.folder.File("other")), "other") << "an existing file is not replaced";
  // A missing target folder gives the same 2 as a missing source, whereas "to/x" gives 3 because
  // the file "to" stands where a folder is needed.
  EXPECT_EQ(s.Integer("RENAME", {Text("to"), Text("nofolder/x")}), 2);
  EXPECT_EQ(s.Integer("RENAME", {Text("to/x"), Text("y")}), 3);
  EXPECT_EQ(s.Integer("RENAME", {Text("to"), Text("")}), 120);
}

TEST(XfmFileSystem, FoldersAreTheProgramsOwn)
{
  char before[PATH_MAX];
  // The process's folder is noted before Scratch is made, as its constructor already runs a CHDIR.
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  Scratch s;
  // MKDIR makes the missing parents as well, and a folder that is already there counts as success.
  // A file in the way gives 6.
  EXPECT_EQ(s.Integer("MKDIR", {Text("one/two/three")}), 0);
  EXPECT_EQ(s.Integer("MKDIR", {Text("one/two/.")}), 0);
  EXPECT_TRUE(Exists(s.folder.File("one/two/three")));
  WriteBytes(s.folder.File("one/file"), "x");
  EXPECT_EQ(s.Integer("MKDIR", {Text("one/file/sub")}), 6);
  EXPECT_EQ(s.Integer("CHDIR", {Text("one/two")}), 0);
  WriteBytes(s.folder.File("one/two/here.txt"), "here");
  EXPECT_EQ(s.Integer("FILESIZE", {Text("here.txt")}), 4);
  // ".." leads from one/two up to one, which is why the plain name "file" is found next.
  EXPECT_EQ(s.Integer("CHDIR", {Text("..")}), 0);
  EXPECT_EQ(s.Integer("EXISTS", {Text("file")}), 1);
  EXPECT_EQ(s.Integer("CHDIR", {Text("nowhere")}), 45);
  EXPECT_EQ(s.LastError(), 45);
  EXPECT_EQ(s.Integer("CHDIR", {Text("file")}), 45);
  EXPECT_EQ(s.Integer("EXISTS", {Text("file")}), 1) << "a failed CHDIR keeps the folder";
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after) << "the process's folder never moves";
  // FREESPACE accepts an empty name, which DELETE, COPY and RENAME refuse with 120. Failure is -1,
  // since 0 is a possible amount.
  EXPECT_GE(s.Integer("FREESPACE", {Text("")}), 0);
  EXPECT_GE(s.Integer("FREESPACE", {Text("two")}), 0);
  EXPECT_EQ(s.Integer("FREESPACE", {Text("nowhere")}), -1);
}

TEST(XfmFileSystem, RmdirDeletesTheTreeButNothingALinkPointsTo)
{
  Scratch s;
  // This second folder lies outside the tree and is reached through links alone, so any loss in it
  // means that a link was followed.
  TempFolder outside;
  WriteBytes(outside.File("keep.txt"), "keep");
  mkdir(outside.File("inner").c_str(), 0700);
  WriteBytes(outside.File("inner/deep.txt"), "deep");
  ASSERT_EQ(s.Integer("MKDIR", {Text("tree/a/b")}), 0);
  WriteBytes(s.folder.File("tree/a/b/file"), "x");
  WriteBytes(s.folder.File("tree/top"), "x");
  // A link to a folder is the risky case: walking into it would delete inner/deep.txt. The link
  // itself has to go, or its parent folder could not be removed.
  ASSERT_EQ(symlink(outside.path.c_str(), s.folder.File("tree/a/link").c_str()), 0);
  ASSERT_EQ(symlink(outside.File("keep.txt").c_str(), s.folder.File("tree/filelink").c_str()), 0);
  chmod(s.folder.File("tree/a/b").c_str(), 0700);
  ASSERT_EQ(symlink(s.folder.File("tree").c_str(), s.folder.File("treelink").c_str()), 0);

  EXPECT_EQ(s.Integer("RMDIR", {Text("treelink")}), 6) << "the named folder must not be a link";
  EXPECT_TRUE(Exists(s.folder.File("tree/top")));
  // The trailing slash must not keep a real folder from being deleted.
  EXPECT_EQ(s.Integer("RMDIR", {Text("tree/")}), 0);
  EXPECT_FALSE(Exists(s.folder.File("tree")));
  EXPECT_EQ(ReadBytes(outside.File("keep.txt")), "keep");
  EXPECT_EQ(ReadBytes(outside.File("inner/deep.txt")), "deep");
  EXPECT_EQ(s.Integer("RMDIR", {Text("tree")}), 6);
  EXPECT_EQ(s.LastError(), 6);
  WriteBytes(s.folder.File("plain"), "x");
  // RMDIR on a plain file fails and leaves the file in place, just as DELETE does with a folder.
  EXPECT_EQ(s.Integer("RMDIR", {Text("plain")}), 6);
  EXPECT_TRUE(Exists(s.folder.File("plain")));
}

TEST(XfmFileSystem, RmdirRefusesTheRootAndTheHomeFolder)
{
  // The path check alone.
  const char* home = "/srv/users/ann";
  EXPECT_TRUE(XfmIsProtectedFolder("/", home));
  EXPECT_TRUE(XfmIsProtectedFolder("/srv/users/ann", home));
  // The parents of the home folder are protected too, because deleting one of them would take the
  // home folder with it.
  EXPECT_TRUE(XfmIsProtectedFolder("/srv/users", home));
  EXPECT_TRUE(XfmIsProtectedFolder("/srv", home));
  // Whole path parts are compared: "/srv/users/an" is the beginning of the home path as text, but
  // it is a different folder.
  EXPECT_FALSE(XfmIsProtectedFolder("/srv/users/an", home));
  EXPECT_FALSE(XfmIsProtectedFolder("/srv/users/ann/work", home));
  EXPECT_FALSE(XfmIsProtectedFolder("/srv/user", home));
  // With no home folder known, the root is still refused and /tmp is allowed.
  EXPECT_FALSE(XfmIsProtectedFolder("/tmp", ""));
  EXPECT_TRUE(XfmIsProtectedFolder("/", ""));

  // Through RMDIR, with HOME set to a folder inside the scratch folder.
  Scratch s;
  ASSERT_EQ(s.Integer("MKDIR", {Text("users/ann/work")}), 0);
  WriteBytes(s.folder.File("users/ann/work/file"), "x");
  const char* saved = getenv("HOME");
  std::string savedHome = saved ? saved : "";
  // HOME points into the scratch folder, so a refusal that failed to work would cost scratch files
  // and nothing else.
  setenv("HOME", s.folder.File("users/ann").c_str(), 1);
  ASSERT_EQ(symlink(s.folder.File("users/ann").c_str(), s.folder.File("homelink").c_str()), 0);
  // Different spellings of the home folder or its parent: a trailing slash, "..", "." parts and a
  // link. They must be recognised by where they lead, not by their text.
  const char* refused[] = {"users/ann", "users/ann/", "users/ann/work/..", "users", "users/./ann/.", "homelink"};
  for (const char* name : refused)
  {
    EXPECT_EQ(s.Integer("RMDIR", {Text(name)}), 6) << name;
    // The file is looked for after each attempt, since a refusal that came after part of the tree
    // was deleted would still return 6.
    EXPECT_TRUE(Exists(s.folder.File("users/ann/work/file"))) << name;
  }
  // A folder below the home folder is not protected and goes with its contents.
  EXPECT_EQ(s.Integer("RMDIR", {Text("users/ann/work")}), 0);
  EXPECT_FALSE(Exists(s.folder.File("users/ann/work")));
  // The environment belongs to the whole process, so HOME is put back for the tests that follow,
  // or removed if it was not set.
  if (saved)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");
}
} // namespace
