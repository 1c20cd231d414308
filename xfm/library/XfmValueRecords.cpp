// FWRITE and FREAD in their three forms (text lines, sequential binary
// values, relative records), and the record positioning of relative files.
//
// XfmBinaryValue: a 4-byte little-endian length L and L bytes: a string's
// bytes, a 32-bit integer (L = 4) or an IEEE double (L = 8). A relative
// record is a 4-byte value count followed by the values, in a slot of the
// record length starting at 512 + record x length.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmFormattedIo.h"
#include "xfm/library/XfmHandleTable.h"
#include "xfm/library/XfmSocketIo.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Longest string value a text line carries, and the longest line FREAD reads.
const size_t MaxLineValue = 99998;
const int LineCapacity = 100000;

// Shifting fixes the byte order whatever the host uses: 258 is appended as 02 01 00 00.
void Put32(std::string& out, uint32_t v)
{
  for (int k = 0; k < 4; k++)
    out += (char)(v >> (8 * k));
}

// The bytes are widened to unsigned before shifting, so a top byte of 0x80 or more does not shift
// into a sign bit.
int32_t Get32(const uint8_t* b)
{
  return (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
}

// The XfmBinaryValue bytes of one value.
std::string BinaryValue(const XfmOutputValue& v)
{
  // The string "AB" becomes six bytes, 02 00 00 00 41 42; an integer takes 8 bytes and a real 12,
  // length word included.
  std::string out;
  if (v.type == XfmTypeString)
  {
    Put32(out, (uint32_t)v.text.size());
    out += v.text;
  }
  else if (v.type == XfmTypeInteger)
  {
    Put32(out, 4);
    Put32(out, (uint32_t)v.integer);
  }
  else
  {
    uint64_t bits;
    // The bit pattern is copied unchanged and its low half is written first, which makes all eight
    // bytes little-endian.
    memcpy(&bits, &v.real, 8);
    Put32(out, 8);
    Put32(out, (uint32_t)bits);
    Put32(out, (uint32_t)(bits >> 32));
  }
  return out;
}

// Takes an XfmBinaryValue's bytes into an output of its type.
void TakeValue(const std::string& bytes, XfmOutputValue& o)
{
  // The stored bytes carry no type, so the output's own type decides how they are read. A length
  // that does not suit a number, such as 5 bytes for an integer, yields zero and no error.
  const uint8_t* b = (const uint8_t*)bytes.data();
  if (o.type == XfmTypeString)
    o.text = bytes;
  else if (o.type == XfmTypeInteger)
    o.integer = bytes.size() == 4 ? Get32(b) : 0;
  else if (bytes.size() == 8)
  {
    // The inner cast to unsigned keeps a low half with its top bit set from sign-extending over
    // the high half.
    uint64_t bits = (uint32_t)Get32(b) | (uint64_t)(uint32_t)Get32(b + 4) << 32;
    memcpy(&o.real, &bits, 8);
  }
  else
    o.real = 0.0;
}

// Writes all bytes at an offset, repeating after short writes and interrupted calls, and returns 0
// or 6. pwrite leaves the file position alone, so record access does not disturb sequential reads.
int WriteAt(XfmHandle* h, int64_t at, const std::string& bytes)
{
  size_t done = 0;
  while (done < bytes.size())
  {
    ssize_t n = pwrite(h->file, bytes.data() + done, bytes.size() - done, (off_t)(at + (int64_t)done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return 6;
    done += (size_t)n;
  }
  return 0;
}

// Exactly n bytes at an offset: 0, 3 when the file ends first, 6 on failure.
int ReadAt(XfmHandle* h, int64_t at, void* bytes, size_t n)
{
  size_t done = 0;
  while (done < n)
  {
    ssize_t got = pread(h->file, (char*)bytes + done, n - done, (off_t)(at + (int64_t)done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return 6;
    // Zero bytes from pread means end of file, which callers can tell from a real failure.
    if (got == 0)
      return 3;
    done += (size_t)got;
  }
  return 0;
}

// The size in bytes, or -1 when fstat fails; callers must test for that before using it as a
// bound.
int64_t FileSize(XfmHandle* h)
{
  struct stat info;
  return fstat(h->file, &info) == 0 ? (int64_t)info.st_size : -1;
}

// Records count from 0 behind the file header: with a 512-byte header and a record length of 100,
// record 3 starts at 812. The sum is 64-bit, so large record numbers do not wrap.
int64_t RecordStart(const XfmHandle* h, int64_t record)
{
  return XfmRelativeHeaderSize + record * h->recordLength;
}

// Makes every record slot below the target empty (count 0). Slots past the
// end of the file already read as empty, so the end of data jumps there.
int FillTo(XfmHandle* h, int64_t target)
{
  // The record length must be above zero, or the loop below would not advance. With length 100,
  // end of data 612, file size 900 and target 1012, it writes empty counts at 612, 712 and 812,
  // then jumps from 912 to 1012.
  int64_t size = FileSize(h);
  if (size < 0)
    return 6;
  static const std::string zero(4, '\0');
  while (h->endOfData < target && h->endOfData < size)
  {
    if (WriteAt(h, h->endOfData, zero) != 0)
      return 6;
    h->endOfData += h->recordLength;
  }
  if (h->endOfData < target)
    h->endOfData = target;
  return 0;
}

// Tells whether the slot is an open file that takes positioned reads and writes; consoles and
// sockets have no offsets to address.
bool Usable(const XfmHandle* h)
{
  return (h->state & XfmHandleInUse) && !(h->state & (XfmHandleConsole | XfmHandleSocket)) && h->file >= 0;
}

// Writes the values as one record at the current position, then moves to the next record. Returns
// 0, 2 when values were left out for lack of room, or 6.
int WriteRecord(XfmHandle* h, const std::vector<XfmOutputValue>& values)
{
  if (!Usable(h))
    return 6;
  int64_t start = RecordStart(h, h->currentRecord);
  // Slots between the old end of data and this one are emptied first; otherwise leftover bytes
  // there could later be read as records.
  if (FillTo(h, start) != 0)
    return 6;
  // The count says how many values the slot really holds.
  std::string body;
  // Starts at 4 for the count word. With a record length of 20, two integers fill the slot exactly
  // (4 + 8 + 8); a third would reach 28, so it is dropped and the count says 2.
  int64_t used = 4;
  uint32_t fit = 0;
  for (const XfmOutputValue& v : values)
  {
    std::string bytes = BinaryValue(v);
    if (used + (int64_t)bytes.size() > h->recordLength)
      break;
    used += (int64_t)bytes.size();
    body += bytes;
    fit++;
  }
  std::string record;
  Put32(record, fit);
  record += body;
  int code = WriteAt(h, start, record);
  // The values that fit are written all the same; code 2 only reports the loss.
  if (code == 0 && fit < values.size())
    code = 2;
  h->currentRecord = h->currentRecord < INT_MAX ? h->currentRecord + 1 : INT_MAX;
  // The end of data covers the whole slot, although the bytes written may be fewer than the record
  // length.
  int64_t past = RecordStart(h, h->currentRecord);
  if (h->endOfData < past)
    h->endOfData = past;
  return code;
}

// Reads the leading values of the current record into the outputs. The position moves on only when
// all of them were read, so after an error the same record is still current.
int ReadRecord(XfmHandle* h, std::vector<XfmOutputValue>& outputs)
{
  // A usable file without a record length gives 1; an unusable slot gives 6 whatever its length.
  if (!Usable(h) || h->recordLength <= 0)
    return h->recordLength <= 0 && Usable(h) ? 1 : 6;
  int64_t start = RecordStart(h, h->currentRecord);
  if (start >= h->endOfData)
    return 3;
  int64_t size = FileSize(h);
  uint8_t word[4];
  if (size < 0 || ReadAt(h, start, word, 4) != 0)
    return 6;
  int64_t count = (uint32_t)Get32(word);
  // A count of 0 marks an empty or deleted record. A record with fewer values than outputs gives
  // the same code, while surplus values are ignored.
  if (count == 0 || count < (int64_t)outputs.size())
    return 4;
  // Every value takes at least its length word.
  if (count > (h->recordLength - 4) / 4)
    return 6;
  int64_t at = start + 4, end = start + h->recordLength;
  // The last record may end before its slot does, so the file size bounds it as well.
  if (end > size)
    end = size;
  for (XfmOutputValue& o : outputs)
  {
    if (ReadAt(h, at, word, 4) != 0)
      return 6;
    int64_t length = (uint32_t)Get32(word);
    at += 4;
    // The length word can claim up to 4 GB, so it is checked against the rest of the slot before
    // memory is taken for it.
    if (length > end - at)
      return 6;
    std::string bytes((size_t)length, '\0');
    if (length > 0 && ReadAt(h, at, &bytes[0], (size_t)length) != 0)
      return 6;
    at += length;
    TakeValue(bytes, o);
  }
  h->currentRecord = h->currentRecord < INT_MAX ? h->currentRecord + 1 : INT_MAX;
  return 0;
}

// Reads consecutive values from the file position on. A failure returns at once, leaving the
// outputs before it filled and the rest at their defaults.
int ReadValues(XfmHandle* h, std::vector<XfmOutputValue>& outputs)
{
  if (!(h->state & XfmHandleInUse) || (h->state & XfmHandleSocket))
    return 6;
  // Standard input reports end of file here, since binary values are not read from a console;
  // other console handles give 6.
  if (h->state & XfmHandleConsole)
    return h->file == 0 ? 3 : 6;
  for (XfmOutputValue& o : outputs)
  {
    uint8_t word[4];
    int code = XfmReadBytes(h, word, 4);
    if (code != 0)
      return code;
    int64_t length = (uint32_t)Get32(word);
    int64_t size = FileSize(h), at = lseek(h->file, 0, SEEK_CUR);
    // The claimed length may not exceed the bytes between the file position and the end of the
    // file; this too must come before the allocation.
    if (size < 0 || at < 0 || length > size - at)
      return 6;
    std::string bytes((size_t)length, '\0');
    if (length > 0 && (code = XfmReadBytes(h, &bytes[0], (size_t)length)) != 0)
      return code;
    TakeValue(bytes, o);
  }
  return 0;
}

// The values of FWRITE, popped in their own types.
std::vector<XfmOutputValue> PopValues(XfmProcess* p, int first, int argc, XfmStacks& st, const uint8_t* d)
{
  std::vector<XfmOutputValue> values;
  for (int i = first; i < argc; i++)
  {
    // Array arguments add no value, so they do not count towards a record either.
    if (XfmArgFlags(d, i) & XfmArgArray)
      continue;
    XfmOutputValue v{XfmArgType(d, i), 0, 0.0, std::string()};
    if (v.type == XfmTypeInteger)
      v.integer = XfmArgInteger(p, i, argc, st, d, nullptr);
    else if (v.type == XfmTypeReal)
      v.real = XfmArgReal(p, i, argc, st, d, nullptr);
    else
    {
      XfmString s = XfmArgString(p, i, argc, st, d, nullptr);
      // A string without text is taken as empty.
      v.text.assign(s.text ? s.text : "", s.text ? s.length : 0);
      XfmFreeTemporary(s);
    }
    values.push_back(v);
  }
  return values;
}

// Joins the values with single spaces and ends the line. Empty strings are left out together with
// their space: 5, "" and "ab" give "5 ab", and nothing but empty strings gives a bare newline.
std::string LineOf(const std::vector<XfmOutputValue>& values)
{
  std::string line;
  for (const XfmOutputValue& v : values)
  {
    std::string text;
    if (v.type == XfmTypeInteger)
      text = std::to_string(v.integer);
    else if (v.type == XfmTypeReal)
    {
      XfmString s = XfmRealToString(v.real);
      text.assign(s.text ? s.text : "", s.text ? s.length : 0);
      XfmFreeTemporary(s);
    }
    else
      text = v.text.substr(0, MaxLineValue);
    if (text.empty())
      continue;
    if (!line.empty())
      line += ' ';
    line += text;
  }
  return line + "\n";
}

void FWrite(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = XfmArgInteger(p, 0, argc, st, d, nullptr);
  // The values are popped before the handle is checked, so the stacks come out the same when the
  // check yields null and nothing is written.
  std::vector<XfmOutputValue> values = PopValues(p, 1, argc, st, d);
  XfmHandle* h = XfmCheckHandle(p, handle, XfmHandleForWrite);
  int code = 0;
  // The mode picks the form: values with a record length go to a relative record, values without
  // one are appended in sequence, and anything else becomes a text line.
  if (h && (h->mode & XfmModeValues) && h->recordLength > 0)
    code = WriteRecord(h, values);
  else if (h && (h->mode & XfmModeValues))
  {
    // A failed value does not keep the others from being written.
    for (const XfmOutputValue& v : values)
    {
      std::string bytes = BinaryValue(v);
      bool ok = (h->state & XfmHandleInUse) && !(h->state & (XfmHandleSocket | XfmHandleConsole)) &&
                XfmWriteBytes(h, bytes.data(), bytes.size()) == 0;
      if (!ok)
        code = 6;
    }
  }
  else if (h)
  {
    std::string line = LineOf(values);
    code = XfmWriteText(p, h, line.data(), line.size(), true);
  }
  p->lastError = code;
  st.PushI(code);
}

void FRead(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = XfmArgInteger(p, 0, argc, st, d, nullptr);
  XfmDiscardArgs(1, argc, st, d);
  // The output slots are prepared before the handle check, because they are pushed even when there
  // is nothing to read from.
  std::vector<XfmOutputValue> outputs = XfmOutputSlots(1, argc, d);
  XfmHandle* h = XfmCheckHandle(p, handle, XfmHandleForRead);
  int code = 0;
  // Relative mode is tested first, so it wins when the handle has the value mode set too.
  if (h && (h->mode & XfmModeRelative))
    code = ReadRecord(h, outputs);
  else if (h && (h->mode & XfmModeValues))
    code = ReadValues(h, outputs);
  else if (h)
  {
    std::string line;
    code = (h->state & XfmHandleSocket) ? XfmSocketReadLine(p, h, &line, LineCapacity)
                                         : XfmReadLine(p, h, &line, LineCapacity);
    if (code == 0)
      XfmParseValueList(line, outputs);
  }
  // Values read before a failed one stay as read; the rest keep "", 0, 0.0.
  p->lastError = code;
  // The code is pushed first and the outputs after it, on failure as well as on success.
  st.PushI(code);
  XfmPushOutputs(st, outputs);
}

// The slot of FRECPOS or FDELREC; stops the program unless it is a relative file.
XfmHandle* RelativeHandle(XfmProcess* p, int handle, const char* improper)
{
  XfmHandle* h = XfmCheckHandle(p, handle, XfmHandleForSeek);
  // The handle check comes first, so null means either a refused handle or a file without records;
  // callers need only one test.
  if (h && h->recordLength <= 0)
  {
    p->runtime->FatalError(p, improper);
    return nullptr;
  }
  return h;
}

// Moves to a record and returns its number. Origin 0 counts from the first record, 1 from the
// current one and 2 from the end; any other origin leaves the position as it is.
void FRecPos(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = XfmArgInteger(p, 0, argc, st, d, nullptr);
  int64_t record = XfmArgInteger(p, 1, argc, st, d, nullptr);
  int origin = argc > 2 ? XfmArgInteger(p, 2, argc, st, d, nullptr) : 0;
  XfmDiscardArgs(3, argc, st, d);
  XfmHandle* h = RelativeHandle(p, handle, "frecpos used with improper type of file");
  if (!h)
  {
    st.PushI(0);
    return;
  }
  // Worked out in 64 bits so that the sum cannot overflow before it is clamped below. From the
  // end, with a 512-byte header, length 100 and end of data 1012, there are 5 records, so -1 gives
  // record 4, the last.
  int64_t r = h->currentRecord;
  if (origin == 0)
    r = record;
  else if (origin == 1)
    r += record;
  else if (origin == 2)
    r = record + (h->endOfData - XfmRelativeHeaderSize) / h->recordLength;
  h->currentRecord = (int32_t)(r < 0 ? 0 : r > INT_MAX ? INT_MAX : r);
  XfmEmptyBuffer(h);
  st.PushI(h->currentRecord);
}

// Deletes a record by zeroing its count word, which makes ReadRecord answer 4 for it; the value
// bytes stay in the file. Without a record argument the current record is deleted. The position
// then moves to the record after it.
void FDelRec(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = XfmArgInteger(p, 0, argc, st, d, nullptr);
  bool given = argc > 1;
  int64_t record = given ? XfmArgInteger(p, 1, argc, st, d, nullptr) : 0;
  XfmDiscardArgs(2, argc, st, d);
  XfmHandle* h = RelativeHandle(p, handle, "fdelrec used with improper type of file");
  int code = 0;
  // A negative record is before the first one: nothing is written.
  if (h && (given ? record : h->currentRecord) >= 0)
  {
    if (!given)
      record = h->currentRecord;
    int64_t start = RecordStart(h, record);
    // FillTo runs before the write, so deleting beyond the end of data also leaves the skipped
    // slots empty.
    if (!Usable(h) || FillTo(h, start) != 0 || WriteAt(h, start, std::string(4, '\0')) != 0)
      code = 6;
    else
    {
      // The record number is 64-bit here, so adding 1 to INT_MAX does not overflow before the
      // clamp.
      h->currentRecord = (int32_t)(record + 1 > INT_MAX ? INT_MAX : record + 1);
      if (h->endOfData < RecordStart(h, record + 1))
        h->endOfData = RecordStart(h, record + 1);
    }
  }
  p->lastError = code;
  st.PushI(code);
}
} // namespace

void XfmInstallValueRecordBuiltins()
{
  XfmRegisterBuiltin(342, FWrite);
  XfmRegisterBuiltin(69, FRead);
  XfmRegisterBuiltin(420, FRecPos);
  XfmRegisterBuiltin(421, FDelRec);
}
