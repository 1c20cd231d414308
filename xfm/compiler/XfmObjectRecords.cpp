// Object-file records of a compiled unit, written through the runtime's
// record writer: each function's records when its body ends, then the
// globals, the source names and lines and the end record; and the link
// checks between the calls and the definitions.
#include "xfm/compiler/XfmCompilerState.h"
#include "xfm/library/XfmBuiltinTable.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace
{
// Record flags of a variable: bit 0 global, bit 1 static, bit 2 parameter, bit 3 host-declared.
int RecordFlags(const XfmVariableSymbol& v)
{
  // Translates the compiler's symbol flags into the record's own bits; a variable that is both
  // global and static gives 1|2 = 3.
  return ((v.flags & XfmSymbolGlobal) ? 1 : 0) | ((v.flags & XfmSymbolStatic) ? 2 : 0) |
         ((v.flags & XfmSymbolParameter) ? 4 : 0) | ((v.flags & XfmSymbolHost) ? 8 : 0);
}

// Both dimensions are copied whatever the count; dims tells how many of them apply.
XfmVariableSpec SpecOf(const XfmVariableSymbol& v)
{
  XfmVariableSpec spec;
  spec.name = v.name;
  spec.slotOrId = v.number;
  spec.type = v.type;
  spec.dims = v.dimensionCount;
  spec.dim1 = v.dimensions[0];
  spec.dim2 = v.dimensions[1];
  spec.flags = RecordFlags(v);
  return spec;
}

// The records a writer gathered after its own file header.
std::vector<uint8_t> RecordsOf(const XfmObjectWriter& writer)
{
  // Each function and the globals use a separate writer, so its leading header is cut off to let
  // the pieces follow one another in one output. The min yields an empty result if fewer bytes
  // exist.
  const std::vector<uint8_t>& bytes = writer.Bytes();
  size_t header = XfmRecordHeaderSize + 4;
  return std::vector<uint8_t>(bytes.begin() + std::min(header, bytes.size()), bytes.end());
}

std::string Lower(const std::string& name)
{
  std::string out = name;
  for (char& c : out)
    c = (char)tolower((unsigned char)c);
  return out;
}
} // namespace

void XfmCompilerState::WriteBytes(const std::vector<uint8_t>& bytes)
{
  // Without a writeFunction the bytes are dropped silently, and it is not called for an empty
  // block.
  if (writeFunction && !bytes.empty())
    writeFunction(user, bytes.data(), (int)bytes.size());
}

void XfmCompilerState::XfmFinishFunction()
{
  // Does nothing without a current function. Otherwise it checks the labels, writes the records
  // from the function record to the end record, and then empties the body's tables.
  XfmFunctionSymbol* f = function;
  if (!f)
    return;
  // Bit 2 marks a label whose statement was found. A missing one is reported, but the records are
  // still written.
  for (const XfmLabelSymbol& label : f->labels)
    if (!(label.flags & 2))
      LabelError("Undefined statement label: %s", label.name.c_str());

  XfmObjectWriter writer;
  std::vector<uint8_t> header;
  // The name fills 62 bytes: at most 61 characters, then zeros, so it always ends in one. With the
  // type byte and a zero byte, the 32-bit fields start at offset 64.
  for (int i = 0; i < 62; i++)
    header.push_back(i < (int)f->name.size() && i < 61 ? (uint8_t)f->name[i] : 0);
  header.push_back((uint8_t)f->type);
  header.push_back(0);
  // The counts tell how many entries belong to this function, so they must be taken before the
  // tables are cleared below.
  XfmPutInt32(header, (int32_t)f->code.size());
  XfmPutInt32(header, f->prototypeCount);
  XfmPutInt32(header, f->parameterCount);
  XfmPutInt32(header, (int32_t)f->locals.size());
  XfmPutInt32(header, (int32_t)f->labels.size());
  XfmPutInt32(header, (int32_t)f->strings.size());
  XfmPutInt32(header, f->number);
  XfmPutInt32(header, f->firstLine);
  XfmPutInt32(header, f->closingLine);
  XfmPutInt32(header, (f->flags & 8) ? 1 : 0);
  writer.WriteRecord(XfmRecFunction, header);
  for (const auto& v : f->locals)
    writer.WriteVariable(XfmRecVariable, SpecOf(*v));
  for (const XfmInitBlock& block : f->inits)
    writer.WriteInitialValue(XfmRecLocalInit, block.variableNumber, block.values);
  // Empty label and callee tables get no record, while the code record is written even when there
  // is no code.
  if (!f->labels.empty())
  {
    std::vector<int32_t> offsets;
    for (const XfmLabelSymbol& label : f->labels)
      offsets.push_back(label.offset);
    writer.WriteLabels(offsets);
  }
  for (const XfmStringConstant& s : f->strings)
    writer.WriteLiteral(XfmRecLiteral, s.number, s.text);
  if (!f->callees.empty())
    writer.WriteCallTable(f->callees);
  writer.WriteCode(f->code);
  writer.WriteEndFunction();
  WriteBytes(RecordsOf(writer));

  // The symbol stays for the calls that follow; its body is done.
  f->locals.clear();
  f->labels.clear();
  f->strings.clear();
  f->inits.clear();
  f->callees.clear();
  f->code.clear();
  // clear alone may keep the allocation; this asks for the code's memory to be released, as the
  // symbol itself lives on.
  f->code.shrink_to_fit();
  // The nodes are shared compiler state rather than part of the symbol, and are emptied for the
  // next function.
  nodes.clear();
}

void XfmCompilerState::XfmWriteGlobals()
{
  XfmObjectWriter writer;
  // Entries without the global flag are passed over, though they are in the same list.
  for (const auto& v : globals)
    if (v->flags & XfmSymbolGlobal)
    {
      XfmVariableSpec spec = SpecOf(*v);
      // Clears bit 2, the parameter mark, which SpecOf may have set.
      spec.flags &= ~4;
      writer.WriteVariable(XfmRecGlobal, spec);
    }
  for (const XfmStringConstant& s : globalStrings)
    writer.WriteLiteral(XfmRecGlobalLiteral, s.number, s.text);
  for (const XfmInitBlock& block : globalInits)
    writer.WriteInitialValue(XfmRecGlobalInit, block.variableNumber, block.values);

  // Source names in the order of their file numbers, with an offset for each number.
  std::map<int, std::string> byNumber;
  // The map sorts by number, and a later entry with the same number replaces the earlier name.
  for (const XfmSourceName& name : sourceNames)
    byNumber[name.number] = name.name;
  std::vector<uint8_t> names;
  std::map<int, int32_t> nameOffsets;
  int largest = 0;
  for (const auto& entry : byNumber)
  {
    nameOffsets[entry.first] = (int32_t)names.size();
    names.insert(names.end(), entry.second.begin(), entry.second.end());
    names.push_back(0);
    largest = std::max(largest, entry.first);
  }
  std::vector<uint8_t> offsets;
  // The table is indexed by file number, with 0 for gaps. Names "a.c" as 1 and "b.c" as 3 give the
  // offsets 0, 0, 0, 4; with no names there is still one entry.
  for (int number = 0; number <= largest; number++)
    XfmPutInt32(offsets, nameOffsets.count(number) ? nameOffsets[number] : 0);
  writer.WriteRecord(XfmRecSourceNames, names);
  writer.WriteRecord(XfmRecSourceNameOffsets, offsets);

  if (flags & XfmCompileSourceLines)
  {
    std::vector<uint8_t> text;
    std::vector<int32_t> lineOffsets;
    for (const XfmSourceLine& line : lines)
    {
      // A line with a negative number adds its text but gets no offset. When a number occurs
      // twice, the later line's offset stays.
      if (line.lineNumber >= 0)
      {
        // Growing on demand fills skipped line numbers with offset 0.
        if ((int)lineOffsets.size() <= line.lineNumber)
          lineOffsets.resize(line.lineNumber + 1, 0);
        lineOffsets[line.lineNumber] = (int32_t)text.size();
      }
      text.insert(text.end(), line.text.begin(), line.text.end());
      text.push_back(0);
    }
    if (lineOffsets.empty())
      lineOffsets.push_back(0);
    std::vector<uint8_t> lineBytes;
    for (int32_t offset : lineOffsets)
      XfmPutInt32(lineBytes, offset);
    writer.WriteRecord(XfmRecSourceText, text);
    writer.WriteRecord(XfmRecSourceLines, lineBytes);
  }
  // The end record closes the output, so the functions must have been written before the globals.
  writer.WriteEndOfFile();
  WriteBytes(RecordsOf(writer));
}

// Checks in both directions: each call needs a definition, then each definition is compared with
// its call. Names are compared exactly as stored; Lower only shapes the message.
void XfmCompilerState::Link()
{
  int undefined = 0;
  for (const XfmCallReference& call : calls)
  {
    bool defined = false;
    for (const XfmDefinitionReference& d : definitions)
      defined = defined || d.name == call.name;
    if (defined)
      continue;
    // Once loadWithSeen is set, a missing function may come from elsewhere, so it is counted for
    // one shared warning and errorCount stays unchanged.
    if (loadWithSeen)
      undefined++;
    else
    {
      Message("--> Link error: Call of undefined function " + Lower(call.name));
      errorCount++;
    }
  }
  excusedCount = undefined;
  if (undefined)
  {
    char text[120];
    snprintf(text, sizeof text, "--> Link warning: %d undefined function(s) referenced - defined in loadwith files?",
             undefined);
    Message(text);
  }
  for (const XfmDefinitionReference& d : definitions)
  {
    const XfmCallReference* call = nullptr;
    for (const XfmCallReference& c : calls)
      if (c.name == d.name)
        call = &c;
    // A definition without a call has no argument counts to compare, so only a clash with a
    // built-in name is looked for, and that is just a warning.
    if (!call)
    {
      if (XfmFindBuiltin(d.name.c_str()))
        Message("--> Link warning: Cannot redefine built-in function " + d.name);
      continue;
    }
    // Both ends of the range must equal the definition: for two parameters, calls with two and
    // three arguments give fewest 2 and most 3, which is an error.
    if (call->fewest != d.parameterCount || call->most != d.parameterCount)
    {
      Message("--> Link error: Function " + d.name + " called with wrong # arguments.");
      errorCount++;
    }
  }
}
