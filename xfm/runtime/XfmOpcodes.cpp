/*
 * Maps an opcode number to its mnemonic and operand layout, and derives from the layout how many
 * bytes an instruction occupies. Both functions rest on one constant table indexed by opcode. Code
 * is walked by adding each returned length to the position, stopping on -1.
 */
#include "xfm/runtime/XfmOpcodes.h"

#include <cstring>

namespace
{
// A row's position is its opcode, so the order must follow XfmOpcode exactly; a row left out would
// shift every later one. Row 0 stands for numbers outside the range. STORM keeps its name for
// listings but has the invalid layout, so it never decodes.
const XfmOpcodeInfo opcodeTable[XfmOpcodeCount + 1] = {
  {"?", XfmLayoutInvalid},
  {"IFtrue", XfmLayoutLabel}, {"IFfalse", XfmLayoutLabel}, {"GOTO", XfmLayoutLabel},
  {"LINE", XfmLayoutLine}, {"STOP", XfmLayoutNone},
  {"PUSHI", XfmLayoutInt32}, {"PUSHR", XfmLayoutFloat64}, {"PUSHS", XfmLayoutLiteral},
  {"ADDI", XfmLayoutNone}, {"ADDR", XfmLayoutNone}, {"SUBI", XfmLayoutNone}, {"SUBR", XfmLayoutNone},
  {"MULI", XfmLayoutNone}, {"MULR", XfmLayoutNone}, {"DIVI", XfmLayoutNone}, {"DIVR", XfmLayoutNone},
  {"MODI", XfmLayoutNone}, {"MODR", XfmLayoutNone}, {"EXP", XfmLayoutNone},
  {"NEGI", XfmLayoutNone}, {"NEGR", XfmLayoutNone},
  {"LTI", XfmLayoutNone}, {"LTR", XfmLayoutNone}, {"LTS", XfmLayoutNone},
  {"LEI", XfmLayoutNone}, {"LER", XfmLayoutNone}, {"LES", XfmLayoutNone},
  {"GTI", XfmLayoutNone}, {"GTR", XfmLayoutNone}, {"GTS", XfmLayoutNone},
  {"GEI", XfmLayoutNone}, {"GER", XfmLayoutNone}, {"GES", XfmLayoutNone},
  {"EQI", XfmLayoutNone}, {"EQR", XfmLayoutNone}, {"EQS", XfmLayoutNone},
  {"NEI", XfmLayoutNone}, {"NER", XfmLayoutNone}, {"NES", XfmLayoutNone},
  {"AND", XfmLayoutNone}, {"OR", XfmLayoutNone}, {"NOT", XfmLayoutNone},
  {"SELI", XfmLayoutNone}, {"SELR", XfmLayoutNone}, {"SELS", XfmLayoutNone},
  {"INCI", XfmLayoutNone}, {"INCR", XfmLayoutNone}, {"DECI", XfmLayoutNone}, {"DECR", XfmLayoutNone},
  {"DUPI", XfmLayoutNone}, {"DUPR", XfmLayoutNone}, {"DUPS", XfmLayoutNone},
  {"POPI", XfmLayoutNone}, {"POPR", XfmLayoutNone}, {"POPS", XfmLayoutNone},
  {"CVTIR", XfmLayoutNone}, {"CVTIS", XfmLayoutNone}, {"CVTRI", XfmLayoutNone},
  {"CVTRS", XfmLayoutNone}, {"CVTSI", XfmLayoutNone}, {"CVTSR", XfmLayoutNone},
  {"PUSHVI", XfmLayoutSlot}, {"PUSHVR", XfmLayoutSlot}, {"PUSHVS", XfmLayoutSlot},
  {"STORVI", XfmLayoutSlot}, {"STORVR", XfmLayoutSlot}, {"STORVS", XfmLayoutSlot},
  {"STORSS", XfmLayoutSlot}, {"PUSHM", XfmLayoutSlot},
  {"SUBSTR", XfmLayoutNone}, {"CONCAT", XfmLayoutNone}, {"RETURN", XfmLayoutNone},
  {"CALL", XfmLayoutCall}, {"STORM", XfmLayoutInvalid}, {"LIBFUN", XfmLayoutBuiltin},
  {"BITAND", XfmLayoutNone}, {"BITOR", XfmLayoutNone}, {"BITNOT", XfmLayoutNone},
  {"FILELINE", XfmLayoutFileLine},
};
} // namespace

const XfmOpcodeInfo& XfmOpcodeInfoOf(int opcode)
{
  // Code bytes can hold values up to 255, so this check keeps 0 and 80 to 255 from indexing past
  // the real rows.
  if (opcode < 1 || opcode > XfmOpcodeCount)
    return opcodeTable[0];
  return opcodeTable[opcode];
}

int XfmInstructionLength(const uint8_t* code, int size, int at)
{
  if (at < 0 || at >= size)
    return -1;
  // Starts at 1 for the opcode byte; the cases add their operands.
  int length = 1;
  switch (XfmOpcodeInfoOf(code[at]).layout)
  {
  case XfmLayoutNone: break;
  case XfmLayoutLabel: case XfmLayoutLine: case XfmLayoutLiteral: case XfmLayoutSlot: length += 2; break;
  case XfmLayoutFileLine: case XfmLayoutInt32: length += 4; break;
  case XfmLayoutFloat64: length += 8; break;
  case XfmLayoutCall:
  case XfmLayoutBuiltin:
    // The argument count lies three bytes after the opcode, behind the int16 operand, and must be
    // inside the code before it is read.
    if (at + 3 >= size)
      return -1;
    // With two arguments the total is 1 + 3 + 2 * 8 = 20 bytes.
    length += 3 + code[at + 3] * XfmArgDescriptorSize;
    break;
  case XfmLayoutInvalid: return -1;
  }
  // An instruction may end exactly at size; one that runs past it counts as undecodable, so a
  // caller given a positive length can read all its operands.
  return at + length <= size ? length : -1;
}
