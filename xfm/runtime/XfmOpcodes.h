// The instruction set of the XFM machine: opcodes and operand layouts.
//
// Defined once here and shared by the code emitter (XfmCodeBuilder), the
// loader's checks, the code listing and the machine, so that the three can
// never disagree on how many bytes an instruction takes. An instruction is
// one opcode byte followed by its operands, packed and little-endian.
#pragma once

#include <cstdint>

enum XfmOpcode : uint8_t
{
  XfmOpIfTrue = 1, XfmOpIfFalse = 2, XfmOpGoto = 3, XfmOpLine = 4, XfmOpStop = 5,
  XfmOpPushI = 6, XfmOpPushR = 7, XfmOpPushS = 8,
  XfmOpAddI = 9, XfmOpAddR = 10, XfmOpSubI = 11, XfmOpSubR = 12, XfmOpMulI = 13, XfmOpMulR = 14,
  XfmOpDivI = 15, XfmOpDivR = 16, XfmOpModI = 17, XfmOpModR = 18, XfmOpExp = 19,
  XfmOpNegI = 20, XfmOpNegR = 21,
  XfmOpLtI = 22, XfmOpLtR = 23, XfmOpLtS = 24, XfmOpLeI = 25, XfmOpLeR = 26, XfmOpLeS = 27,
  XfmOpGtI = 28, XfmOpGtR = 29, XfmOpGtS = 30, XfmOpGeI = 31, XfmOpGeR = 32, XfmOpGeS = 33,
  XfmOpEqI = 34, XfmOpEqR = 35, XfmOpEqS = 36, XfmOpNeI = 37, XfmOpNeR = 38, XfmOpNeS = 39,
  XfmOpAnd = 40, XfmOpOr = 41, XfmOpNot = 42, XfmOpSelI = 43, XfmOpSelR = 44, XfmOpSelS = 45,
  XfmOpIncI = 46, XfmOpIncR = 47, XfmOpDecI = 48, XfmOpDecR = 49,
  XfmOpDupI = 50, XfmOpDupR = 51, XfmOpDupS = 52, XfmOpPopI = 53, XfmOpPopR = 54, XfmOpPopS = 55,
  XfmOpCvtIR = 56, XfmOpCvtIS = 57, XfmOpCvtRI = 58, XfmOpCvtRS = 59, XfmOpCvtSI = 60, XfmOpCvtSR = 61,
  XfmOpPushVI = 62, XfmOpPushVR = 63, XfmOpPushVS = 64,
  XfmOpStorVI = 65, XfmOpStorVR = 66, XfmOpStorVS = 67, XfmOpStorSS = 68, XfmOpPushM = 69,
  XfmOpSubstr = 70, XfmOpConcat = 71, XfmOpReturn = 72, XfmOpCall = 73, XfmOpStorM = 74,
  XfmOpLibFun = 75, XfmOpBitAnd = 76, XfmOpBitOr = 77, XfmOpBitNot = 78, XfmOpFileLine = 79,
};

// Highest opcode number.
const int XfmOpcodeCount = 79;

// How the operands after the opcode byte are laid out.
enum XfmOperandLayout : uint8_t
{
  XfmLayoutNone,     // no operands
  XfmLayoutLabel,    // int16 label number
  XfmLayoutLine,     // int16 line
  XfmLayoutFileLine, // int16 file index, int16 line
  XfmLayoutInt32,    // int32 immediate
  XfmLayoutFloat64,  // float64 immediate
  XfmLayoutLiteral,  // int16 literal number
  XfmLayoutSlot,     // int16 slot number
  XfmLayoutCall,     // int16 function-reference number, byte count, count x 8-byte descriptors
  XfmLayoutBuiltin,  // int16 built-in id, byte count, count x 8-byte descriptors
  XfmLayoutInvalid,  // not an instruction
};

// Size of one argument descriptor (XfmArgDescriptor) in the code.
const int XfmArgDescriptorSize = 8;

// Argument descriptor flag bits (byte 4 of a descriptor).
const int XfmArgArray = 1;     // a whole array, on the array-reference stack
const int XfmArgReference = 2; // a variable passed by reference: its final value comes back
const int XfmArgAnyType = 4;   // a built-in's position of any type

struct XfmOpcodeInfo
{
  const char* name;        // mnemonic as the code listing shows it
  XfmOperandLayout layout; // operands that follow the opcode byte
};

// The row of an opcode; opcodes outside 1..79 give the invalid row.
const XfmOpcodeInfo& XfmOpcodeInfoOf(int opcode);

// Bytes taken by the operands of an instruction at code[at] (opcode byte
// included), or -1 when it cannot be decoded within size bytes.
int XfmInstructionLength(const uint8_t* code, int size, int at);
