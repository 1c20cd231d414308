// Object-file records of a compiled XFM unit, and the writer that the
// compiler and the tests use to produce them byte for byte.
//
// A file is a sequence of records, each an int32 type and an int32 payload
// length followed by the payload, all little-endian. It opens with a file
// header (type 10, length 4) and closes with the end record (type 11).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum XfmRecordType
{
  XfmRecFunction = 1,
  XfmRecCode = 2,
  XfmRecVariable = 3,
  XfmRecLocalInit = 4,
  XfmRecLabels = 6,
  XfmRecGlobal = 7,
  XfmRecCallTable = 8,
  XfmRecGlobalInit = 9,
  XfmRecFileHeader = 10,
  XfmRecEndOfFile = 11,
  XfmRecLiteral = 12,
  XfmRecEndFunction = 13,
  XfmRecGlobalLiteral = 14,
  XfmRecSourceText = 15,
  XfmRecSourceLines = 16,
  XfmRecLoadWith = 17,
  XfmRecSourceNames = 18,
  XfmRecSourceNameOffsets = 19,
};

// Fixed payload sizes and header sizes.
const int XfmRecordHeaderSize = 8;
const int XfmFunctionHeaderSize = 104;
const int XfmVariableRecordSize = 84;
const int XfmInitHeaderSize = 20;
// A string element of an initial value that was given no text: it starts
// empty. Literal number 0 is a real literal, so "none" needs its own mark.
const int XfmNoLiteral = -1;
const int XfmLiteralHeaderSize = 16;
const int XfmCallEntrySize = 68;
const int XfmCodeChunkSize = 512;

// Value types of variables and functions.
enum XfmType
{
  XfmTypeVoid = 1,
  XfmTypeString = 2,
  XfmTypeInteger = 3,
  XfmTypeReal = 4,
};

// Flag bits of a function's variable descriptor (record type 3).
const int XfmVarGlobalRef = 1; // bound by name to a global of the program
const int XfmVarStatic = 2;    // kept in the global data area
const int XfmVarParameter = 4; // a parameter, in slot order

// One variable as a descriptor or global record describes it.
struct XfmVariableSpec
{
  std::string name;     // upper case
  int32_t slotOrId = 0; // slot in the function, or the global's id in the unit
  int type = XfmTypeInteger;
  int dims = 0;         // 0 scalar, 1 or 2
  int32_t dim1 = 0;
  int32_t dim2 = 1;
  int32_t flags = 0;
};

// Appends object-file records to a byte image.
class XfmObjectWriter
{
public:
  // Starts the image with the file header.
  XfmObjectWriter();

  // Any record, as given (the tests also write broken ones with it).
  void WriteRecord(int type, const std::vector<uint8_t>& payload);

  // Function header: opens a function.
  void WriteFunctionHeader(const std::string& name, int returnType, int32_t codeSize, int32_t parameterCount,
                           int32_t descriptorCount, int32_t labelCount, int32_t literalCount);
  // Variable descriptor (type 3) or global variable (type 7).
  void WriteVariable(int recordType, const XfmVariableSpec& variable);
  // Initial value (type 4 by slot, type 9 by global id): data in element order.
  void WriteInitialValue(int recordType, int32_t slotOrId, const std::vector<uint8_t>& data);
  void WriteLabels(const std::vector<int32_t>& offsets);
  // String literal (type 12 by slot, type 14 by number).
  void WriteLiteral(int recordType, int32_t number, const std::string& text);
  void WriteCallTable(const std::vector<std::string>& names);
  // Code, in chunks of at most 512 bytes.
  void WriteCode(const std::vector<uint8_t>& code);
  void WriteEndFunction();
  void WriteLoadWith(const std::string& name);
  // Source names and lines for error reports: names by file index, lines by
  // line number (index 0 unused).
  void WriteSource(const std::vector<std::string>& fileNames, const std::vector<std::string>& lines);
  void WriteEndOfFile();

  const std::vector<uint8_t>& Bytes() const { return bytes; }
  // Writes the image to a file; false when it could not be written whole.
  bool SaveTo(const std::string& path) const;

private:
  std::vector<uint8_t> bytes; // the image so far
};

// Little-endian field helpers shared by the writer, the emitter and the reader.
void XfmPutInt16(std::vector<uint8_t>& out, int v);
void XfmPutInt32(std::vector<uint8_t>& out, int32_t v);
void XfmPutFloat64(std::vector<uint8_t>& out, double v);
int16_t XfmGetInt16(const uint8_t* p);
int32_t XfmGetInt32(const uint8_t* p);
double XfmGetFloat64(const uint8_t* p);

// Emits the code of one function: instructions and label positions.
class XfmCodeBuilder
{
public:
  // Descriptor of one argument: value type and flag bits.
  struct Arg
  {
    int type;
    int flags;
  };

  XfmCodeBuilder& Op(int opcode);
  XfmCodeBuilder& Jump(int opcode, int label);
  XfmCodeBuilder& PushInt(int32_t value);
  XfmCodeBuilder& PushReal(double value);
  XfmCodeBuilder& Operand16(int opcode, int operand); // PUSHS, slots, LINE
  XfmCodeBuilder& FileLine(int file, int line);
  XfmCodeBuilder& Call(int reference, const std::vector<Arg>& args);
  XfmCodeBuilder& Builtin(int id, const std::vector<Arg>& args);
  // Sets label to the current position (the table grows as needed).
  XfmCodeBuilder& Mark(int label);

  std::vector<uint8_t> code;   // bytes emitted
  std::vector<int32_t> labels; // offset of each label
};
