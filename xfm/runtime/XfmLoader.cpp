// Reading object files into the current program record.
//
// Every length and count is checked against the bytes present: a file that
// ends early, or whose records do not add up, is invalid (31), and the
// caller unloads the whole program record so that nothing of it stays.
#include "xfm/runtime/XfmRuntime.h"
#include "xfm/runtime/XfmUtilities.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
// Limits that keep a hostile file from asking for absurd storage.
const int32_t MaxCodeSize = 16 * 1024 * 1024;
const int64_t MaxDataArea = 64 * 1024 * 1024;

std::string BaseName(const std::string& path)
{
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot, so "a.b.qox" becomes "a.b". The argument has to be a base name, since a
// dot in a directory name would be taken for the start of the extension.
std::string WithoutExtension(const std::string& name)
{
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string FixedName(const uint8_t* p, int width, int keep)
{
  int n = 0;
  while (n < width && n < keep && p[n])
    n++;
  return std::string((const char*)p, n);
}

// Dimensions and element count of a descriptor or global; false when invalid.
bool ValidShape(int type, int dims, int32_t dim1, int32_t dim2)
{
  if (type < XfmTypeString || type > XfmTypeReal || dims < 0 || dims > 2)
    return false;
  if (dims == 0)
    return true;
  if (dim1 < 1 || dim2 < 1 || (dims == 1 && dim2 != 1))
    return false;
  // The product is formed in 64 bits because 65536 by 65536 would wrap to 0 in 32 bits and pass as
  // a small array.
  return (int64_t)dim1 * dim2 <= INT32_MAX;
}

int64_t Align8(int64_t n)
{
  return (n + 7) & ~(int64_t)7;
}

// Places a value in the global data area; false when the area would grow too large.
bool PlaceGlobal(XfmProgram* program, int type, int dims, int32_t* offset)
{
  // globalSize is the end of the last slot, not rounded. With 12 bytes used, an 8-byte slot goes
  // to offset 16 and leaves the size at 24. The slot size does not depend on the dimension sizes,
  // so array elements are not counted here.
  int64_t at = Align8(program->globalSize);
  int64_t end = at + XfmSlotSize(type, dims);
  if (end > MaxDataArea)
    return false;
  *offset = (int32_t)at;
  program->globalSize = (int32_t)end;
  return true;
}

// What one record leaves for the next. The pointers are borrowed: units and functions belong to
// the lists of the program. open is set from a function header to its end record and null outside,
// and frame counts the bytes given to that function's locals.
struct LoadState
{
  XfmRuntime* runtime;
  XfmProcess* process;
  XfmProgram* program;
  XfmUnit* unit;
  XfmFunction* open;
  int64_t frame;
};

// Ends the load as invalid.
int Invalid(LoadState& s, int type)
{
  // The record type goes into the message only. Stopping the process has the wider effect:
  // XfmExecuteCode tests that flag on entry and then runs nothing.
  s.runtime->Print("Invalid object record %d\n", type);
  s.process->stopped = 1;
  s.runtime->StopChildProcesses(s.process);
  return 31;
}

int ReadFunctionHeader(LoadState& s, const uint8_t* p, int32_t len)
{
  if (len != XfmFunctionHeaderSize || s.open)
    return Invalid(s, XfmRecFunction);
  std::unique_ptr<XfmFunction> f(new XfmFunction());
  f->name = FixedName(p, 62, 61);
  f->unit = s.unit;
  f->program = s.program;
  f->returnType = p[62];
  f->declaredCodeSize = XfmGetInt32(p + 64);
  int parameters = XfmGetInt16(p + 72);
  int descriptors = XfmGetInt16(p + 76);
  int literals = XfmGetInt16(p + 84);
  // A negative count would turn into a huge size in the resize calls below, and a parameter needs
  // a descriptor to live in.
  if (f->returnType < XfmTypeVoid || f->returnType > XfmTypeReal || f->declaredCodeSize < 0 ||
      f->declaredCodeSize > MaxCodeSize || parameters < 0 || descriptors < 0 || literals < 0 ||
      parameters > descriptors)
    return Invalid(s, XfmRecFunction);
  // A duplicate is reported but does not end the load. Searching from the back, FindFunction then
  // gives the later definition.
  if (s.program->FindFunction(f->name.c_str()))
  {
    char message[120];
    snprintf(message, sizeof message, "Duplicate function definition: %s", f->name.c_str());
    s.runtime->ReportError(s.process, message, false);
  }
  // The descriptors get their final number here and must not be resized later, because
  // staticArrays keeps pointers to them.
  f->vars.resize(descriptors);
  for (XfmVariable& v : f->vars)
  {
    memset(v.name, 0, sizeof v.name);
    v.defined = false;
    v.type = 0;
    v.dims = 0;
    v.dim1 = v.dim2 = 0;
    v.flags = 0;
    v.inGlobalArea = false;
    v.offset = 0;
    v.alias = nullptr;
    v.hasInit = false;
  }
  f->parameters.resize(parameters);
  f->literals.resize(literals);
  f->literalDefined.assign(literals, false);
  f->frameSize = 0;
  f->code.reserve(f->declaredCodeSize);
  s.open = f.get();
  s.frame = 0;
  s.program->functions.push_back(std::move(f));
  return 0;
}

// Fills the descriptor whose number the record carries. The records may come in any order of
// slots, but a slot can be filled once, and frame offsets follow the order of the records.
int ReadVariable(LoadState& s, const uint8_t* p, int32_t len)
{
  XfmFunction* f = s.open;
  if (!f || len != XfmVariableRecordSize)
    return Invalid(s, XfmRecVariable);
  int32_t slot = XfmGetInt32(p + 64);
  if (slot < 0 || slot >= (int32_t)f->vars.size() || f->vars[slot].defined)
    return Invalid(s, XfmRecVariable);
  XfmVariable& v = f->vars[slot];
  std::string name = FixedName(p, 64, 63);
  memcpy(v.name, name.c_str(), name.size() + 1);
  v.type = p[68];
  v.dims = p[69];
  v.dim1 = XfmGetInt32(p + 72);
  v.dim2 = XfmGetInt32(p + 76);
  v.flags = XfmGetInt32(p + 80);
  if (!ValidShape(v.type, v.dims, v.dim1, v.dim2))
    return Invalid(s, XfmRecVariable);
  if (v.dims == 0)
    v.dim1 = v.dim2 = 1;
  v.defined = true;
  // The static flag is tested first, so a variable that also carries the global reference flag
  // still gets its own storage. A plain reference is marked as global with its offset left at 0.
  if (v.flags & XfmVarStatic)
  {
    v.inGlobalArea = true;
    if (!PlaceGlobal(s.program, v.type, v.dims, &v.offset))
      return Invalid(s, XfmRecVariable);
    if (v.dims > 0)
      s.program->staticArrays.push_back({v.offset, &v});
  }
  else if (v.flags & XfmVarGlobalRef)
    v.inGlobalArea = true;
  else
  {
    int64_t at = Align8(s.frame);
    s.frame = at + XfmSlotSize(v.type, v.dims);
    if (s.frame > XfmProcessStackSize * 4)
      return Invalid(s, XfmRecVariable);
    v.offset = (int32_t)at;
  }
  return 0;
}

// Payload of an initial value or literal: header size, then n bytes.
bool CountedPayload(const uint8_t* p, int32_t len, int header, int lengthAt, int32_t* n)
{
  // The header must be complete before its length field is read. The sum is formed in 64 bits, and
  // a payload longer than n is refused like a shorter one.
  if (len < header)
    return false;
  *n = XfmGetInt32(p + lengthAt);
  return *n >= 0 && (int64_t)header + *n == len;
}

// The first declaration of a name wins: a later one is compared with it, differences are printed,
// and its record is dropped without failing the load. Names differ by case.
int ReadGlobal(LoadState& s, const uint8_t* p, int32_t len)
{
  if (len != XfmVariableRecordSize || s.open)
    return Invalid(s, XfmRecGlobal);
  std::string name = FixedName(p, 64, 61);
  int type = p[68], dims = p[69];
  int32_t dim1 = XfmGetInt32(p + 72), dim2 = XfmGetInt32(p + 76);
  if (!ValidShape(type, dims, dim1, dim2))
    return Invalid(s, XfmRecGlobal);
  if (dims == 0)
    dim1 = dim2 = 1;
  if (XfmGlobal* earlier = s.program->FindGlobalExact(name.c_str()))
  {
    if (earlier->type != type)
      s.runtime->Print("Global variable %s declared earlier with different type\n", name.c_str());
    if (earlier->dims != dims)
      s.runtime->Print("Global variable %s declared earlier with different # dimensions\n", name.c_str());
    else if (earlier->dim1 != dim1 || earlier->dim2 != dim2)
      s.runtime->Print("Global variable %s declared earlier with different dimension size\n", name.c_str());
    return 0;
  }
  std::unique_ptr<XfmGlobal> g(new XfmGlobal());
  memset(g->name, 0, sizeof g->name);
  memcpy(g->name, name.c_str(), name.size());
  g->id = XfmGetInt32(p + 64);
  g->unit = s.unit;
  g->type = type;
  g->dims = dims;
  g->dim1 = dim1;
  g->dim2 = dim2;
  g->flags = XfmGetInt32(p + 80) | 1;
  g->hasInit = false;
  if (!PlaceGlobal(s.program, type, dims, &g->offset))
    return Invalid(s, XfmRecGlobal);
  g->next = s.program->globals;
  s.program->globals = g.get();
  s.program->globalStore.push_back(std::move(g));
  return 0;
}

// Gives a global its starting bytes, finding it by id rather than by name. A second value or an
// unknown id prints a message and is skipped; the load goes on and the first value stays.
int ReadGlobalInit(LoadState& s, const uint8_t* p, int32_t len)
{
  int32_t n;
  if (s.open || !CountedPayload(p, len, XfmInitHeaderSize, 8, &n))
    return Invalid(s, XfmRecGlobalInit);
  int32_t id = XfmGetInt32(p + 12);
  for (XfmGlobal* g = s.program->globals; g; g = g->next)
    if (g->id == id)
    {
      if (g->hasInit)
      {
        s.runtime->Print("Global variable %s initialized more than once.\n", g->name);
        return 0;
      }
      g->hasInit = true;
      g->initData.assign(p + XfmInitHeaderSize, p + XfmInitHeaderSize + n);
      // String elements name literals of the unit that gave the value.
      g->unit = s.unit;
      return 0;
    }
  s.runtime->Print("Initialization for non-existant global\n");
  return 0;
}

// Bytes an initial value of a variable must hold.
int64_t InitBytes(int type, int dims, int32_t dim1, int32_t dim2)
{
  // A string element takes 2 bytes because it holds a literal number, not text: a 3 by 4 array
  // needs 24 bytes for strings, 48 for integers and 96 for reals.
  int64_t count = dims == 0 ? 1 : (int64_t)dim1 * dim2;
  return count * (type == XfmTypeString ? 2 : type == XfmTypeReal ? 8 : 4);
}

// Makes the checks that need the whole function. Variables, literals and initial values may arrive
// in any order, so they are matched here and not when read.
int EndFunction(LoadState& s, int32_t len)
{
  XfmFunction* f = s.open;
  if (!f || len != 0 || (int32_t)f->code.size() != f->declaredCodeSize)
    return Invalid(s, XfmRecEndFunction);
  // The arguments are bound into the frame: a parameter kept with the statics
  // or bound to a global would be written outside it.
  int parameters = 0;
  for (XfmVariable& v : f->vars)
    if (v.defined && (v.flags & XfmVarParameter))
    {
      if (v.inGlobalArea || (int64_t)v.offset + XfmSlotSize(v.type, v.dims) > s.frame)
        return Invalid(s, XfmRecEndFunction);
      parameters++;
    }
  if (parameters != (int)f->parameters.size())
    return Invalid(s, XfmRecEndFunction);
  for (auto& init : f->pendingInits)
  {
    int32_t slot = init.first;
    if (slot < 0 || slot >= (int32_t)f->vars.size() || !f->vars[slot].defined)
      return Invalid(s, XfmRecLocalInit);
    XfmVariable& v = f->vars[slot];
    // A global reference or a parameter gets its value from elsewhere and takes no initial one. A
    // static variable has its own storage, so its value is accepted.
    if ((v.flags & (XfmVarGlobalRef | XfmVarParameter)) && !(v.flags & XfmVarStatic))
      return Invalid(s, XfmRecLocalInit);
    if ((int64_t)init.second.size() != InitBytes(v.type, v.dims, v.dim1, v.dim2))
      return Invalid(s, XfmRecLocalInit);
    if (v.type == XfmTypeString)
      for (size_t at = 0; at < init.second.size(); at += 2)
      {
        int literal = XfmGetInt16(&init.second[at]);
        if (literal == XfmNoLiteral)
          continue;
        if (literal < 0 || literal >= (int)f->literals.size() || !f->literalDefined[literal])
          return Invalid(s, XfmRecLocalInit);
      }
    if (v.hasInit)
      return Invalid(s, XfmRecLocalInit);
    v.hasInit = true;
    v.initData = std::move(init.second);
  }
  f->pendingInits.clear();
  f->frameSize = (int32_t)Align8(s.frame);
  s.open = nullptr;
  return 0;
}

// Queues a further object file unless one of the same base name is loaded or queued. Directory,
// extension and case do not count: "lib\Math.qox" and "math" are the same file.
void AddLoadWith(LoadState& s, const uint8_t* p, int32_t len)
{
  // The payload has a length but need not end in a NUL. Copying by length first gives c_str() a
  // closing NUL, so strlen stops inside the copy.
  std::string name((const char*)p, len);
  name = name.substr(0, strlen(name.c_str()));
  for (char& c : name)
    if (c == '\\')
      c = '/';
  XfmAddDefaultExtension(name, "qox");
  std::string base = WithoutExtension(BaseName(name));
  for (const auto& unit : s.program->units)
    if (strcasecmp(WithoutExtension(unit->name).c_str(), base.c_str()) == 0)
      return;
  if (strcasecmp(WithoutExtension(s.unit->name).c_str(), base.c_str()) == 0)
    return;
  for (const std::string& pending : s.process->pendingLoads)
    if (strcasecmp(WithoutExtension(BaseName(pending)).c_str(), base.c_str()) == 0)
      return;
  s.process->pendingLoads.insert(s.process->pendingLoads.begin(), name);
}

// Walks the records from byte 12, behind the file header, up to the end-of-file record, which is
// the one way to succeed; bytes after it are not looked at.
int ReadRecords(LoadState& s, const std::vector<uint8_t>& bytes)
{
  size_t at = 12;
  for (;;)
  {
    if (at + XfmRecordHeaderSize > bytes.size())
    {
      s.runtime->Print("Unexpected end of file hit on object file.\n");
      return Invalid(s, XfmRecEndOfFile);
    }
    int32_t type = XfmGetInt32(&bytes[at]);
    int32_t len = XfmGetInt32(&bytes[at + 4]);
    at += XfmRecordHeaderSize;
    // The sign is tested before the cast. at cannot exceed the size here, so the subtraction does
    // not wrap.
    if (len < 0 || (uint64_t)len > bytes.size() - at)
    {
      s.runtime->Print("Unexpected end of file on object file\n");
      return Invalid(s, type);
    }
    const uint8_t* p = bytes.data() + at;
    at += len;
    XfmFunction* f = s.open;
    int32_t n;
    int result = 0;
    switch (type)
    {
    case XfmRecFunction: result = ReadFunctionHeader(s, p, len); break;
    case XfmRecCode:
      // Code may come in several pieces, appended in order; together they must not exceed the
      // declared size, and EndFunction asks for exactly that size.
      if (!f || (int64_t)f->code.size() + len > f->declaredCodeSize)
        return Invalid(s, type);
      f->code.insert(f->code.end(), p, p + len);
      break;
    case XfmRecVariable: result = ReadVariable(s, p, len); break;
    case XfmRecLocalInit:
      if (!f || !CountedPayload(p, len, XfmInitHeaderSize, 8, &n))
        return Invalid(s, type);
      f->pendingInits.push_back({XfmGetInt32(p + 12), std::vector<uint8_t>(p + XfmInitHeaderSize, p + len)});
      break;
    case XfmRecLabels:
      if (!f || len % 4 != 0)
        return Invalid(s, type);
      f->labels.resize(len / 4);
      for (int32_t i = 0; i < len / 4; i++)
        f->labels[i] = XfmGetInt32(p + 4 * i);
      break;
    case XfmRecGlobal: result = ReadGlobal(s, p, len); break;
    case XfmRecCallTable:
      if (!f || len % XfmCallEntrySize != 0)
        return Invalid(s, type);
      f->refNames.clear();
      for (int32_t i = 0; i < len / XfmCallEntrySize; i++)
        f->refNames.push_back(FixedName(p + i * XfmCallEntrySize, 64, 63));
      break;
    case XfmRecGlobalInit: result = ReadGlobalInit(s, p, len); break;
    case XfmRecLiteral:
    {
      if (!f || !CountedPayload(p, len, XfmLiteralHeaderSize, 4, &n))
        return Invalid(s, type);
      int32_t slot = XfmGetInt32(p + 8);
      if (slot < 0 || slot >= (int32_t)f->literals.size())
        return Invalid(s, type);
      f->literals[slot].assign((const char*)p + XfmLiteralHeaderSize, n);
      f->literalDefined[slot] = true;
      break;
    }
    case XfmRecEndFunction: result = EndFunction(s, len); break;
    case XfmRecGlobalLiteral:
      if (s.open || !CountedPayload(p, len, XfmLiteralHeaderSize, 4, &n))
        return Invalid(s, type);
      s.unit->globalLiterals.insert(s.unit->globalLiterals.begin(),
                                    {XfmGetInt32(p + 8), std::string((const char*)p + XfmLiteralHeaderSize, n)});
      break;
    case XfmRecSourceText:
    case XfmRecSourceNames:
    {
      // Kept with a closing NUL so that every line ends inside the text.
      std::vector<uint8_t>& text = type == XfmRecSourceText ? s.unit->sourceText : s.unit->fileNames;
      text.assign(p, p + len);
      text.push_back(0);
      break;
    }
    case XfmRecSourceLines:
    case XfmRecSourceNameOffsets:
      if (len % 4 != 0)
        return Invalid(s, type);
      (type == XfmRecSourceLines ? s.unit->sourceLines : s.unit->fileOffsets).assign(p, p + len);
      break;
    case XfmRecLoadWith: AddLoadWith(s, p, len); break;
    case XfmRecEndOfFile:
      if (s.open || len != 0)
        return Invalid(s, type);
      return 0;
    default: return Invalid(s, type);
    }
    if (result != 0)
      return result;
  }
}
} // namespace

// Searches from the newest function back and ignores case, so the last definition of a duplicate
// name is found.
XfmFunction* XfmProgram::FindFunction(const char* name) const
{
  for (auto f = functions.rbegin(); f != functions.rend(); ++f)
    if (strcasecmp((*f)->name.c_str(), name) == 0)
      return f->get();
  return nullptr;
}

XfmGlobal* XfmProgram::FindGlobalExact(const char* name) const
{
  for (XfmGlobal* g = globals; g; g = g->next)
    if (strcmp(g->name, name) == 0)
      return g;
  return nullptr;
}

// Tries the name as given, then its base name in the directories of a search list. The caller must
// close the file; null means that none could be opened.
FILE* XfmOpenOnSearchPath(const char* name, const char* extension, const char* mode)
{
  std::string path = name;
  for (char& c : path)
    if (c == '\\')
      c = '/';
  XfmAddDefaultExtension(path, extension);
  if (FILE* file = fopen(path.c_str(), mode))
    return file;
  const char* list = nullptr;
  // The first variable that is set and not empty supplies the whole list; the others are not used
  // even if the file is not found there.
  for (const char* variable : {"QOXPATH", "QORPATH", "PATH"})
  {
    const char* value = getenv(variable);
    if (value && *value)
    {
      list = value;
      break;
    }
  }
  if (!list)
    return nullptr;
  // The directory part is dropped: "sub/a.qox" with the list "/x;/y" is tried as "/x/a.qox" and
  // then "/y/a.qox".
  size_t cut = path.find_last_of("/@");
  std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
  std::string entries = list;
  size_t start = 0;
  while (start <= entries.size())
  {
    size_t end = entries.find_first_of(":;", start);
    if (end == std::string::npos)
      end = entries.size();
    std::string entry = entries.substr(start, end - start);
    while (!entry.empty() && entry[0] == ' ')
      entry.erase(0, 1);
    for (char& c : entry)
      if (c == '\\')
        c = '/';
    if (!entry.empty())
    {
      std::string candidate = entry + (entry.back() == '/' ? "" : "/") + base;
      if (FILE* file = fopen(candidate.c_str(), mode))
        return file;
    }
    start = end + 1;
  }
  return nullptr;
}

// Reads the whole file into memory before looking at it. Returns 10 when it cannot be opened, 13
// without a proper header, 31 for bad content and 0 on success.
int XfmLoadObjectFile(XfmRuntime* runtime, XfmProcess* process, const char* path)
{
  FILE* file = XfmOpenOnSearchPath(path, "qox", "rb");
  if (!file)
    return 10;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  // fread gives 0 both at the end and on an error, so the error flag has to be read before the
  // file is closed.
  bool readError = ferror(file) != 0;
  fclose(file);
  XfmProgram* program = process->program;
  if (program->path.empty())
    program->path = path;
  if (bytes.size() < 8)
  {
    runtime->Print("Unexpected end of file hit on object file.\n");
    return 13;
  }
  // Up to here a wrong file leaves no unit behind and does not stop the process; the failures
  // after this point go through Invalid.
  if (XfmGetInt32(&bytes[0]) != XfmRecFileHeader || XfmGetInt32(&bytes[4]) != 4)
    return 13;
  LoadState s{runtime, process, program, nullptr, nullptr, 0};
  std::unique_ptr<XfmUnit> unit(new XfmUnit());
  std::string name = path;
  for (char& c : name)
    if (c == '\\')
      c = '/';
  unit->name = BaseName(name);
  s.unit = unit.get();
  program->units.push_back(std::move(unit));
  if (readError || bytes.size() < 12)
  {
    runtime->Print("Unexpected end of file on object file\n");
    return Invalid(s, XfmRecFileHeader);
  }
  return ReadRecords(s, bytes);
}
