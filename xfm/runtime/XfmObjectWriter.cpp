/*
 * Builds the byte image of an object file in memory and, in a second class, the instruction bytes
 * that go into it. Record methods assemble a payload in a local vector and pass it to WriteRecord,
 * which appends it to the shared image behind a type and a length; SaveTo then writes that image
 * out. XfmCodeBuilder collects code and label offsets separately, and its caller hands both to the
 * writer. Records land in call order and nothing checks that order, so the caller must open a
 * function before writing its parts and finish with the end record.
 */
#include "xfm/runtime/XfmObjectFile.h"

#include <cstdio>
#include <cstring>

void XfmPutInt16(std::vector<uint8_t>& out, int v)
{
  // Only the low 16 bits are kept, low byte first: 258 gives 2, 1. A value above 32767 comes back
  // negative from XfmGetInt16, so 40000 reads as -25536.
  out.push_back((uint8_t)(v & 0xff));
  out.push_back((uint8_t)((v >> 8) & 0xff));
}

void XfmPutInt32(std::vector<uint8_t>& out, int32_t v)
{
  // Shifting the unsigned form keeps the bytes of negative values well defined; -2 becomes fe ff
  // ff ff.
  uint32_t u = (uint32_t)v;
  for (int i = 0; i < 4; i++)
    out.push_back((uint8_t)(u >> (8 * i)));
}

void XfmPutFloat64(std::vector<uint8_t>& out, double v)
{
  uint64_t u;
  // Copying the bits avoids an aliasing violation, and the shifts below fix the byte order
  // whatever the host uses.
  memcpy(&u, &v, 8);
  for (int i = 0; i < 8; i++)
    out.push_back((uint8_t)(u >> (8 * i)));
}

int16_t XfmGetInt16(const uint8_t* p)
{
  return (int16_t)(uint16_t)(p[0] | (p[1] << 8));
}

int32_t XfmGetInt32(const uint8_t* p)
{
  return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

double XfmGetFloat64(const uint8_t* p)
{
  uint64_t u = 0;
  for (int i = 0; i < 8; i++)
    u |= (uint64_t)p[i] << (8 * i);
  double v;
  memcpy(&v, &u, 8);
  return v;
}

namespace
{
void PutName(std::vector<uint8_t>& out, const std::string& name, size_t width)
{
  // The last byte of the field is zero even for a long name, so a width of 62 holds at most 61
  // characters and cuts the rest.
  for (size_t i = 0; i < width; i++)
    out.push_back(i < name.size() && i < width - 1 ? (uint8_t)name[i] : 0);
}

// The first four bytes of data, zero-padded: the writer repeats them.
void PutFirstFour(std::vector<uint8_t>& out, const uint8_t* data, size_t n)
{
  // Bytes past n are never read, so empty data yields four zeros.
  for (size_t i = 0; i < 4; i++)
    out.push_back(i < n ? data[i] : 0);
}
} // namespace

XfmObjectWriter::XfmObjectWriter()
{
  // The header is written on construction, so the image holds 12 bytes before the first call: 8 of
  // record header and 4 of payload.
  std::vector<uint8_t> version;
  XfmPutInt32(version, 1);
  WriteRecord(XfmRecFileHeader, version);
}

void XfmObjectWriter::WriteRecord(int type, const std::vector<uint8_t>& payload)
{
  XfmPutInt32(bytes, type);
  // The length counts the payload alone, without these 8 header bytes.
  XfmPutInt32(bytes, (int32_t)payload.size());
  bytes.insert(bytes.end(), payload.begin(), payload.end());
}

void XfmObjectWriter::WriteFunctionHeader(const std::string& name, int returnType, int32_t codeSize,
                                          int32_t parameterCount, int32_t descriptorCount, int32_t labelCount,
                                          int32_t literalCount)
{
  std::vector<uint8_t> p;
  // The name field of 62, two single bytes and ten int32 fields add up to XfmFunctionHeaderSize:
  // 62 + 2 + 40 = 104. The counts are stored as given, so they must match the records that follow.
  PutName(p, name, 62);
  p.push_back((uint8_t)returnType);
  p.push_back(0);
  XfmPutInt32(p, codeSize);
  XfmPutInt32(p, 0);
  XfmPutInt32(p, parameterCount);
  XfmPutInt32(p, descriptorCount);
  XfmPutInt32(p, labelCount);
  XfmPutInt32(p, literalCount);
  XfmPutInt32(p, 0);
  XfmPutInt32(p, 0);
  XfmPutInt32(p, 0);
  XfmPutInt32(p, 0);
  WriteRecord(XfmRecFunction, p);
}

void XfmObjectWriter::WriteVariable(int recordType, const XfmVariableSpec& v)
{
  std::vector<uint8_t> p;
  PutName(p, v.name, 64);
  XfmPutInt32(p, v.slotOrId);
  p.push_back((uint8_t)v.type);
  p.push_back((uint8_t)v.dims);
  p.push_back(0);
  p.push_back(0);
  XfmPutInt32(p, v.dim1);
  XfmPutInt32(p, v.dim2);
  // A global record carries the XfmVarGlobalRef bit whatever flags the caller set; a descriptor
  // keeps its flags unchanged.
  XfmPutInt32(p, recordType == XfmRecGlobal ? (v.flags | 1) : v.flags);
  WriteRecord(recordType, p);
}

void XfmObjectWriter::WriteInitialValue(int recordType, int32_t slotOrId, const std::vector<uint8_t>& data)
{
  std::vector<uint8_t> p;
  XfmPutInt32(p, 0);
  XfmPutInt32(p, 0);
  // The size covers the data only, not the repeated first four bytes. Eight bytes of data give a
  // payload of 20 + 8 = 28.
  XfmPutInt32(p, (int32_t)data.size());
  XfmPutInt32(p, slotOrId);
  PutFirstFour(p, data.data(), data.size());
  p.insert(p.end(), data.begin(), data.end());
  WriteRecord(recordType, p);
}

void XfmObjectWriter::WriteLabels(const std::vector<int32_t>& offsets)
{
  std::vector<uint8_t> p;
  for (int32_t o : offsets)
    XfmPutInt32(p, o);
  WriteRecord(XfmRecLabels, p);
}

void XfmObjectWriter::WriteLiteral(int recordType, int32_t number, const std::string& text)
{
  std::vector<uint8_t> p;
  XfmPutInt32(p, 0);
  XfmPutInt32(p, (int32_t)text.size());
  XfmPutInt32(p, number);
  // The text has no terminator and is bounded by the length above; "AB" gives 12 + 4 + 2 = 18
  // bytes.
  PutFirstFour(p, (const uint8_t*)text.data(), text.size());
  p.insert(p.end(), text.begin(), text.end());
  WriteRecord(recordType, p);
}

void XfmObjectWriter::WriteCallTable(const std::vector<std::string>& names)
{
  std::vector<uint8_t> p;
  for (const std::string& name : names)
  {
    PutName(p, name, 64);
    XfmPutInt32(p, 0);
  }
  WriteRecord(XfmRecCallTable, p);
}

void XfmObjectWriter::WriteCode(const std::vector<uint8_t>& code)
{
  // 1100 bytes become chunks of 512, 512 and 76. Empty code writes no record at all.
  for (size_t at = 0; at < code.size(); at += XfmCodeChunkSize)
  {
    size_t n = std::min(code.size() - at, (size_t)XfmCodeChunkSize);
    WriteRecord(XfmRecCode, std::vector<uint8_t>(code.begin() + at, code.begin() + at + n));
  }
}

void XfmObjectWriter::WriteEndFunction()
{
  WriteRecord(XfmRecEndFunction, {});
}

void XfmObjectWriter::WriteLoadWith(const std::string& name)
{
  WriteRecord(XfmRecLoadWith, std::vector<uint8_t>(name.begin(), name.end()));
}

void XfmObjectWriter::WriteSource(const std::vector<std::string>& fileNames, const std::vector<std::string>& lines)
{
  std::vector<uint8_t> names, nameOffsets, text, lineOffsets;
  for (const std::string& name : fileNames)
  {
    // The offset is taken before the name is appended, so it marks the name's start: "a" and "bc"
    // get 0 and 2, the zero byte after "a" included.
    XfmPutInt32(nameOffsets, (int32_t)names.size());
    names.insert(names.end(), name.begin(), name.end());
    names.push_back(0);
  }
  for (const std::string& line : lines)
  {
    XfmPutInt32(lineOffsets, (int32_t)text.size());
    text.insert(text.end(), line.begin(), line.end());
    text.push_back(0);
  }
  WriteRecord(XfmRecSourceNames, names);
  WriteRecord(XfmRecSourceNameOffsets, nameOffsets);
  WriteRecord(XfmRecSourceText, text);
  WriteRecord(XfmRecSourceLines, lineOffsets);
}

void XfmObjectWriter::WriteEndOfFile()
{
  WriteRecord(XfmRecEndOfFile, {});
}

bool XfmObjectWriter::SaveTo(const std::string& path) const
{
  FILE* file = fopen(path.c_str(), "wb");
  if (!file)
    return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here after
  // fwrite succeeded.
  if (fclose(file) != 0)
    ok = false;
  return ok;
}

XfmCodeBuilder& XfmCodeBuilder::Op(int opcode)
{
  code.push_back((uint8_t)opcode);
  return *this;
}

XfmCodeBuilder& XfmCodeBuilder::Jump(int opcode, int label)
{
  // The operand is the label's number, not an offset, so a jump can be emitted before Mark has
  // placed its label.
  return Operand16(opcode, label);
}

XfmCodeBuilder& XfmCodeBuilder::PushInt(int32_t value)
{
  // This is XfmOpPushI; the numbers written here and in the methods below must stay equal to the
  // XfmOpcode values.
  code.push_back(6);
  XfmPutInt32(code, value);
  return *this;
}

XfmCodeBuilder& XfmCodeBuilder::PushReal(double value)
{
  code.push_back(7);
  XfmPutFloat64(code, value);
  return *this;
}

XfmCodeBuilder& XfmCodeBuilder::Operand16(int opcode, int operand)
{
  code.push_back((uint8_t)opcode);
  XfmPutInt16(code, operand);
  return *this;
}

XfmCodeBuilder& XfmCodeBuilder::FileLine(int file, int line)
{
  code.push_back(79);
  XfmPutInt16(code, file);
  XfmPutInt16(code, line);
  return *this;
}

namespace
{
void PutArgs(std::vector<uint8_t>& code, const std::vector<XfmCodeBuilder::Arg>& args)
{
  // The count takes one byte, which limits a call to 255 arguments.
  code.push_back((uint8_t)args.size());
  for (const XfmCodeBuilder::Arg& a : args)
  {
    // The type sits in byte 0 and the flags in byte 4; the size must stay XfmArgDescriptorSize,
    // because decoding steps over arguments by it.
    uint8_t d[8] = {(uint8_t)a.type, 0, 0, 0, (uint8_t)a.flags, 0, 0, 0};
    code.insert(code.end(), d, d + 8);
  }
}
} // namespace

XfmCodeBuilder& XfmCodeBuilder::Call(int reference, const std::vector<Arg>& args)
{
  Operand16(73, reference);
  PutArgs(code, args);
  return *this;
}

XfmCodeBuilder& XfmCodeBuilder::Builtin(int id, const std::vector<Arg>& args)
{
  Operand16(75, id);
  PutArgs(code, args);
  return *this;
}

XfmCodeBuilder& XfmCodeBuilder::Mark(int label)
{
  // Labels may be marked in any order: marking 3 first grows the table to four entries, and 0 to 2
  // hold offset 0 until they are marked.
  if ((int)labels.size() <= label)
    labels.resize(label + 1, 0);
  labels[label] = (int32_t)code.size();
  return *this;
}
