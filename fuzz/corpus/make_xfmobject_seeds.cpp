// Writes the seed object files of fuzz/corpus/xfmobject with the record
// writer. Build and run from the source folder after building kavex_xfm:
//   g++ -std=c++17 -I. fuzz/corpus/make_xfmobject_seeds.cpp \
//     build/sanitize/xfm/libkavex_xfm.a build/sanitize/foundation/libkavex_foundation.a \
//     build/sanitize/platform/libkavex_platform.a -fsanitize=address,undefined -lpthread -o /tmp/seeds
//   /tmp/seeds fuzz/corpus/xfmobject
#include "xfm/runtime/XfmObjectFile.h"
#include "xfm/runtime/XfmOpcodes.h"

#include <string>
#include <vector>

namespace
{
// Builds small XFM programs record by record and saves each as an object file for the fuzz corpus.
// An XfmCodeBuilder collects the instructions and labels of one function, Function turns them into
// records of an XfmObjectWriter, and Globals adds the variables that the functions share.
// Instructions address variables by slot number, so the operands in main depend on the slots set
// in Aliases. main sets folder from its argument before the first save, since each output path
// starts with it.
std::string folder;

void Save(const XfmObjectWriter& w, const char* name)
{
  w.SaveTo(folder + "/" + name + ".qox");
}

// The header carries the code size and the counts of variables, labels and literals, taken from
// the same containers that are written below, so the header and the records agree. Empty label and
// call tables get no record.
void Function(XfmObjectWriter& w, const char* name, int type, int parameters, const std::vector<XfmVariableSpec>& vars,
              const std::vector<std::string>& literals, const std::vector<std::string>& calls, XfmCodeBuilder& c)
{
  w.WriteFunctionHeader(name, type, (int32_t)c.code.size(), parameters, (int32_t)vars.size(), (int32_t)c.labels.size(),
                        (int32_t)literals.size());
  for (const XfmVariableSpec& v : vars)
    w.WriteVariable(XfmRecVariable, v);
  if (!c.labels.empty())
    w.WriteLabels(c.labels);
  for (size_t i = 0; i < literals.size(); i++)
    w.WriteLiteral(XfmRecLiteral, (int32_t)i, literals[i]);
  if (!calls.empty())
    w.WriteCallTable(calls);
  w.WriteCode(c.code);
  w.WriteEndFunction();
}

void Globals(XfmObjectWriter& w)
{
  w.WriteVariable(XfmRecGlobal, {"I", 0, XfmTypeInteger, 0, 0, 1, 0});
  w.WriteVariable(XfmRecGlobal, {"R", 1, XfmTypeReal, 0, 0, 1, 0});
  w.WriteVariable(XfmRecGlobal, {"S", 2, XfmTypeString, 0, 0, 1, 0});
  w.WriteVariable(XfmRecGlobal, {"RECORDNUMBER", 3, XfmTypeInteger, 0, 0, 1, 0});
  w.WriteVariable(XfmRecGlobal, {"T", 4, XfmTypeString, 1, 3, 1, 0});
  w.WriteLiteral(XfmRecGlobalLiteral, 0, "first");
  std::vector<uint8_t> init;
  // One 16-bit entry for each of T's three elements; each is 0, the index of the global literal
  // "first".
  XfmPutInt16(init, 0);
  XfmPutInt16(init, 0);
  XfmPutInt16(init, 0);
  w.WriteInitialValue(XfmRecGlobalInit, 4, init);
}

// The first three entries refer to globals by name, so I, R and S must also be declared by
// Globals. Slots 0 to 6 are taken here; a caller that appends a variable gives it slot 7.
std::vector<XfmVariableSpec> Aliases()
{
  return {{"I", 0, XfmTypeInteger, 0, 0, 1, XfmVarGlobalRef},
          {"R", 1, XfmTypeReal, 0, 0, 1, XfmVarGlobalRef},
          {"S", 2, XfmTypeString, 0, 0, 1, XfmVarGlobalRef},
          {"A", 3, XfmTypeInteger, 1, 4, 1, 0},
          {"M", 4, XfmTypeReal, 2, 2, 3, 0},
          {"L", 5, XfmTypeString, 0, 0, 1, 0},
          {"C", 6, XfmTypeInteger, 0, 0, 1, XfmVarStatic}};
}
} // namespace

int main(int argc, char** argv)
{
  folder = argc > 1 ? argv[1] : ".";
  {
    // Arithmetic loop over globals, an array and a static counter.
    XfmObjectWriter w;
    XfmCodeBuilder c;
    c.FileLine(1, 1).PushInt(0).Operand16(XfmOpStorVI, 0);
    c.Mark(0).FileLine(1, 2).Operand16(XfmOpPushVI, 0).PushInt(4).Op(XfmOpLtI).Jump(XfmOpIfFalse, 1);
    // An array store takes the value first and the subscript on top: i * i is pushed, then i, then
    // slot 3 (A) is written. For i = 3 this leaves a[3] = 9.
    c.Operand16(XfmOpPushVI, 0).Op(XfmOpDupI).Op(XfmOpMulI).Operand16(XfmOpPushVI, 0).Operand16(XfmOpStorVI, 3);
    c.Operand16(XfmOpPushVI, 0).Op(XfmOpIncI).Operand16(XfmOpStorVI, 0).Jump(XfmOpGoto, 0);
    // Label 1 is the loop's exit, named by the IfFalse jump before it is marked. The two
    // subscripts follow the value, so this is m[1][2] = 2.5, the last element of a 2 by 3 array.
    c.Mark(1).FileLine(1, 3).PushReal(2.5).PushInt(1).PushInt(2).Operand16(XfmOpStorVR, 4);
    c.PushInt(1).PushInt(2).Operand16(XfmOpPushVR, 4).PushReal(-1e35).Op(XfmOpAddR).Operand16(XfmOpStorVR, 1);
    c.Operand16(XfmOpPushVI, 6).Op(XfmOpIncI).Operand16(XfmOpStorVI, 6);
    // Pushes a[3] (3 is the subscript), then divides 7 by 0, so the run reaches an integer
    // division with a zero divisor before the sum is returned.
    c.PushInt(3).Operand16(XfmOpPushVI, 3).PushInt(7).PushInt(0).Op(XfmOpDivI).Op(XfmOpAddI).Op(XfmOpReturn);
    Function(w, "MAIN", XfmTypeInteger, 0, Aliases(), {}, {}, c);
    Globals(w);
    w.WriteSource({"", "seed.qor"}, {"", "i = 0;", "while (i < 4) a[i] = i * i;", "m[1][2] = 2.5;"});
    w.WriteEndOfFile();
    Save(w, "seed_arithmetic");
  }
  {
    // Strings: literals, concatenation, substrings, conversions, comparisons.
    XfmObjectWriter w;
    XfmCodeBuilder c;
    c.Operand16(XfmOpPushS, 0).Operand16(XfmOpPushS, 1).Op(XfmOpConcat).Operand16(XfmOpStorVS, 5);
    c.Operand16(XfmOpPushVS, 5).PushInt(1).PushInt(8).Op(XfmOpSubstr).Operand16(XfmOpStorVS, 2);
    c.Operand16(XfmOpPushS, 1).PushInt(2).PushInt(-1).Operand16(XfmOpStorSS, 2);
    c.PushReal(1.5e12).Op(XfmOpCvtRS).Operand16(XfmOpPushVS, 2).Op(XfmOpConcat).Operand16(XfmOpStorVS, 2);
    // The comparison result goes to text and back and then waits on the integer stack, while the
    // next line takes "42 world" through real to integer; AddI needs both.
    c.Operand16(XfmOpPushS, 0).Operand16(XfmOpPushS, 1).Op(XfmOpLtS).Op(XfmOpCvtIS).Op(XfmOpCvtSI);
    c.Operand16(XfmOpPushS, 1).Op(XfmOpDupS).Op(XfmOpPopS).Op(XfmOpCvtSR).Op(XfmOpCvtRI).Op(XfmOpAddI).Op(XfmOpReturn);
    Function(w, "MAIN", XfmTypeInteger, 1, [] {
      auto v = Aliases();
      v.push_back({"ARG", 7, XfmTypeString, 0, 0, 1, XfmVarParameter});
      return v;
    }(), {"hello ", "42 world"}, {}, c);
    Globals(w);
    w.WriteEndOfFile();
    Save(w, "seed_strings");
  }
  {
    // Calls with conversions, a by-reference argument, an array argument,
    // built-ins, StartRun and EndRun.
    XfmObjectWriter w;
    XfmCodeBuilder f;
    // Adds Y, converted to integer, to X. X is passed by reference, so its new value goes back to
    // the caller besides the result Z[0].
    f.Operand16(XfmOpPushVI, 0).Operand16(XfmOpPushVR, 1).Op(XfmOpCvtRI).Op(XfmOpAddI).Operand16(XfmOpStorVI, 0);
    f.PushInt(0).Operand16(XfmOpPushVI, 2).Op(XfmOpReturn);
    Function(w, "F", XfmTypeInteger, 3,
             {{"X", 0, XfmTypeInteger, 0, 0, 1, XfmVarParameter},
              {"Y", 1, XfmTypeReal, 0, 0, 1, XfmVarParameter},
              {"Z", 2, XfmTypeInteger, 1, 4, 1, XfmVarParameter}},
             {}, {}, f);
    XfmCodeBuilder m;
    // Arguments are pushed last to first, so that the first lies on top: array A, then 2.5, then
    // I. The descriptors in Call are in argument order instead.
    m.Operand16(XfmOpPushM, 3).PushReal(2.5).Operand16(XfmOpPushVI, 0);
    m.Call(0, {{XfmTypeInteger, XfmArgReference}, {XfmTypeReal, 0}, {XfmTypeInteger, XfmArgArray}});
    m.Operand16(XfmOpStorVI, 0).Op(XfmOpPopI);
    // Each result has to leave its stack: 34 gives a real for R, 114 an integer that is dropped,
    // 348 a string for S, and 1025 nothing.
    m.Builtin(34, {}).Operand16(XfmOpStorVR, 1).Builtin(114, {}).Op(XfmOpPopI);
    m.PushInt(31).Builtin(348, {{XfmTypeInteger, 0}}).Operand16(XfmOpStorVS, 2).Builtin(1025, {});
    // Entry 1 of the call table is NOWHERE, which no function in this object defines.
    m.Call(1, {}).Operand16(XfmOpPushVI, 0).Op(XfmOpReturn);
    Function(w, "MAIN", XfmTypeInteger, 0, Aliases(), {}, {"F", "NOWHERE"}, m);
    XfmCodeBuilder s;
    s.PushInt(5).Operand16(XfmOpStorVI, 0).Op(XfmOpReturn);
    Function(w, "STARTRUN", XfmTypeVoid, 0, Aliases(), {}, {}, s);
    XfmCodeBuilder e;
    e.Op(XfmOpStop).Op(XfmOpReturn);
    Function(w, "ENDRUN", XfmTypeVoid, 0, {}, {}, {}, e);
    Globals(w);
    // When the named object is not there, loading returns 10, which RunXfmObjectInput accepts
    // without running the program.
    w.WriteLoadWith("other");
    w.WriteEndOfFile();
    Save(w, "seed_calls");
  }
  {
    // Recursion to the stack's end and a subscript out of range.
    XfmObjectWriter w;
    XfmCodeBuilder r;
    r.Call(0, {}).Op(XfmOpReturn);
    Function(w, "R", XfmTypeVoid, 0, {}, {}, {"R"}, r);
    XfmCodeBuilder m;
    // Stores 1 at subscript 9 of A, which has 4 elements.
    m.PushInt(1).PushInt(9).Operand16(XfmOpStorVI, 3).Call(0, {}).PushInt(0).Op(XfmOpReturn);
    Function(w, "MAIN", XfmTypeInteger, 0, Aliases(), {}, {"R"}, m);
    Globals(w);
    w.WriteEndOfFile();
    Save(w, "seed_faults");
  }
  {
    // Damaged files: a cut record and an unknown record type.
    XfmObjectWriter w;
    w.WriteRecord(5, {1, 2, 3});
    w.WriteEndOfFile();
    Save(w, "seed_bad_type");
    XfmObjectWriter cut;
    cut.WriteFunctionHeader("MAIN", XfmTypeInteger, 10, 0, 0, 0, 0);
    XfmObjectWriter out;
    std::vector<uint8_t> bytes = cut.Bytes();
    // The size is unsigned, so the header record has to be at least 30 bytes long for this
    // subtraction to hold.
    bytes.resize(bytes.size() - 30);
    out.WriteRecord(XfmRecEndOfFile, {});
    FILE* file = fopen((folder + "/seed_cut.qox").c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
  }
  {
    // Finds of the outside review: main's string parameter kept with the
    // statics or bound to a global, so binding the argument wrote outside
    // the frame (and the static one leaked the argument's text).
    const int flags[] = {XfmVarParameter | XfmVarStatic, XfmVarParameter | XfmVarGlobalRef};
    const char* const names[] = {"crash_static_parameter", "crash_global_parameter"};
    for (int i = 0; i < 2; i++)
    {
      XfmObjectWriter w;
      XfmCodeBuilder m;
      m.PushInt(1).Op(XfmOpReturn);
      std::vector<XfmVariableSpec> vars = Aliases();
      // Pass 0 adds a new static name, ARG; pass 1 reuses S, because a global reference needs a
      // name that Globals declares.
      vars.push_back({i == 0 ? "ARG" : "S", 7, XfmTypeString, 0, 0, 1, flags[i]});
      Function(w, "MAIN", XfmTypeInteger, 1, vars, {}, {}, m);
      Globals(w);
      w.WriteEndOfFile();
      Save(w, names[i]);
    }
  }
  return 0;
}
