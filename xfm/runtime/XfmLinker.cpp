// Linking a loaded program: the global data area, initial values, name
// binding, and the check of every instruction the machine will decode.
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/runtime/XfmOpcodes.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Allocates an array's zero-filled storage; false when too large or refused.
bool XfmAllocateArray(XfmArray* a, int type, int dims, int32_t dim1, int32_t dim2)
{
  // The product is taken in 64 bits so that 70000 by 70000 gives 4900000000 instead of wrapping to
  // a small size that would pass the limit below.
  int64_t count = (int64_t)dim1 * dim2;
  int64_t bytes = count * XfmElementSize(type);
  a->dim1 = dim1;
  a->dim2 = dims == 1 ? 1 : dim2;
  a->count = (int32_t)count;
  a->type = type;
  a->dims = dims;
  a->reference = 0;
  a->target = nullptr;
  a->data = bytes <= XfmMaxArrayBytes ? calloc((size_t)count, XfmElementSize(type)) : nullptr;
  return a->data != nullptr;
}

// Writes initial data (element order) into scalar or array storage.
// Strings take fresh copies of the literal each element names.
bool XfmApplyInit(void* place, int type, int dims, const std::vector<uint8_t>& data,
               const std::vector<std::string>* literals, const XfmUnit* unit)
{
  // For an array, place holds an XfmArray whose data must already be allocated; for a scalar,
  // place is the storage itself.
  uint8_t* out = dims > 0 ? (uint8_t*)((XfmArray*)place)->data : (uint8_t*)place;
  // A string takes 2 bytes here, its literal number, but a whole XfmString in storage. Six bytes
  // of data therefore fill three strings.
  size_t elements = data.size() / (type == XfmTypeString ? 2 : type == XfmTypeReal ? 8 : 4);
  for (size_t i = 0; i < elements; i++)
  {
    if (type == XfmTypeInteger)
    {
      int32_t v = XfmGetInt32(&data[i * 4]);
      memcpy(out + i * 4, &v, 4);
    }
    else if (type == XfmTypeReal)
    {
      double v = XfmGetFloat64(&data[i * 8]);
      memcpy(out + i * 8, &v, 8);
    }
    else
    {
      int number = XfmGetInt16(&data[i * 2]);
      static const std::string none;
      const std::string* text = nullptr;
      // XfmNoLiteral stands for an empty string. Statics pass their function's literals, indexed
      // by number; globals pass null and the number is searched for in their unit's
      // globalLiterals.
      if (number == XfmNoLiteral)
        text = &none;
      else if (literals)
        text = &(*literals)[number];
      else
        for (const auto& literal : unit->globalLiterals)
          if (literal.first == number)
          {
            text = &literal.second;
            break;
          }
      if (!text)
        return false;
      XfmString* s = (XfmString*)(out + i * sizeof(XfmString));
      // The old text is freed, so the storage must start zeroed or hold text from malloc.
      free(s->text);
      *s = XfmMakeString(text->data(), (int32_t)text->size());
      // Null text is normal for an empty literal and means a refused allocation for any other.
      if (!text->empty() && !s->text)
        return false;
      // XfmMakeString marks its result temporary. The variable owns this text now, and with the
      // flag left on, XfmFreeTemporary would free it under the variable.
      s->flags = 0;
    }
  }
  return true;
}

namespace
{
// A descriptor is 8 bytes long with the type in its first byte, so for two arguments bytes 0 and 8
// are tested.
bool ValidArgs(const uint8_t* descriptors, int count)
{
  for (int i = 0; i < count; i++)
    if (descriptors[i * 8] < XfmTypeString || descriptors[i * 8] > XfmTypeReal)
      return false;
  return true;
}

// Checks every instruction of a function that can be decoded: operands
// name existing slots of the right type, literals, references, built-ins
// and labels that land on an instruction.
bool VerifyCode(const XfmFunction* f)
{
  const uint8_t* code = f->code.data();
  int size = (int)f->code.size();
  std::vector<bool> starts(size + 1, false);
  // Labels are collected and checked after the walk, because a jump forward names an instruction
  // not yet marked in starts.
  std::vector<int> jumps;
  int at = 0;
  while (at < size)
  {
    int op = code[at];
    const XfmOpcodeInfo& info = XfmOpcodeInfoOf(op);
    if (info.layout == XfmLayoutInvalid)
      break; // the machine reports it when it gets there
    // The length is tested before the operands are read; a negative one rejects the function.
    int length = XfmInstructionLength(code, size, at);
    if (length < 0)
      return false;
    starts[at] = true;
    const uint8_t* operand = code + at + 1;
    switch (info.layout)
    {
    case XfmLayoutLabel:
      jumps.push_back(XfmGetInt16(operand));
      break;
    case XfmLayoutLiteral:
    {
      int literal = XfmGetInt16(operand);
      if (literal < 0 || literal >= (int)f->literals.size() || !f->literalDefined[literal])
        return false;
      break;
    }
    case XfmLayoutSlot:
    {
      int slot = XfmGetInt16(operand);
      if (slot < 0 || slot >= (int)f->vars.size() || !f->vars[slot].defined)
        return false;
      const XfmVariable& v = f->vars[slot];
      int wanted = 0;
      switch (op)
      {
      case XfmOpPushVI: case XfmOpStorVI: wanted = XfmTypeInteger; break;
      case XfmOpPushVR: case XfmOpStorVR: wanted = XfmTypeReal; break;
      case XfmOpPushVS: case XfmOpStorVS: case XfmOpStorSS: wanted = XfmTypeString; break;
      default: break;
      }
      // PushM takes an array of any type. The other slot instructions need a variable of exactly
      // the type set above.
      if (op == XfmOpPushM ? v.dims == 0 : v.type != wanted)
        return false;
      break;
    }
    case XfmLayoutCall:
    {
      // The operand is a 2-byte reference number, a count byte and then the argument descriptors.
      // Whether the name resolves to a function is not tested here.
      int reference = XfmGetInt16(operand);
      if (reference < 0 || reference >= (int)f->refNames.size() || !ValidArgs(operand + 3, operand[2]))
        return false;
      break;
    }
    case XfmLayoutBuiltin:
    {
      const XfmBuiltin* row = XfmFindBuiltinById(XfmGetInt16(operand));
      int count = operand[2];
      // A maxArgs of 99 means no upper limit.
      if (!row || count < row->minArgs || (row->maxArgs != 99 && count > row->maxArgs) ||
          !ValidArgs(operand + 3, count))
        return false;
      break;
    }
    default: break;
    }
    at += length;
  }
  // A jump to the very end is allowed only if the walk got there. After an early stop at an
  // invalid opcode, a label at or beyond that opcode fails the check.
  if (at >= size)
    starts[size] = true;
  for (int label : jumps)
  {
    if (label < 0 || label >= (int)f->labels.size())
      return false;
    int32_t target = f->labels[label];
    if (target < 0 || target > size || !starts[target])
      return false;
  }
  return true;
}

// Prints the reason, whose format takes name as its one %s, and stops the process and its
// children. The 31 matches "Invalid object file" in the error table.
int LinkFailure(XfmRuntime* runtime, XfmProcess* p, const char* why, const char* name)
{
  runtime->Print(why, name);
  p->stopped = 1;
  runtime->StopChildProcesses(p);
  return 31;
}
} // namespace

// Returns 0, or 31 at the first failure with the process stopped. Globals get their storage and
// values first. Then each function has its parameters listed, its global references bound, its
// statics set up, its called names resolved and its code checked.
int XfmRuntime::LinkProgram(XfmProcess* p)
{
  XfmProgram* program = p->program;
  // The size is rounded up to whole 8-byte words, so 13 bytes take 2 words, and an empty area
  // still gets one. The words align reals and pointers, and their zero filling gives strings the
  // null text that XfmApplyInit may free.
  size_t words = ((size_t)program->globalSize + 7) / 8;
  program->data.reset(new (std::nothrow) uint64_t[words ? words : 1]());
  if (!program->data)
    return LinkFailure(this, p, "Not enough memory for the global data of %s\n", program->path.c_str());
  uint8_t* area = program->Data();
  for (XfmGlobal* g = program->globals; g; g = g->next)
  {
    void* place = area + g->offset;
    // Array storage has to exist before the initial values below are written into it.
    if (g->dims > 0 && !XfmAllocateArray((XfmArray*)place, g->type, g->dims, g->dim1, g->dim2))
    {
      char message[120];
      snprintf(message, sizeof message, "Not enough memory for array %s", g->name);
      FatalError(p, message);
      return 31;
    }
    if (g->hasInit)
    {
      int64_t count = g->dims == 0 ? 1 : (int64_t)g->dim1 * g->dim2;
      int width = g->type == XfmTypeString ? 2 : g->type == XfmTypeReal ? 8 : 4;
      // The data must fill the global exactly: a 3 by 4 integer array needs 12 x 4 = 48 bytes. A
      // shorter or longer block fails the link.
      if ((int64_t)g->initData.size() != count * width || !XfmApplyInit(place, g->type, g->dims, g->initData, nullptr, g->unit))
        return LinkFailure(this, p, "Invalid initial value of global %s\n", g->name);
      g->hasInit = false;
      g->initData.clear();
    }
  }
  for (auto& owned : program->functions)
  {
    XfmFunction* f = owned.get();
    int parameter = 0;
    for (size_t slot = 0; slot < f->vars.size(); slot++)
    {
      XfmVariable& v = f->vars[slot];
      if (!v.defined)
        continue;
      // The list follows slot order: if slots 1 and 4 are parameters, entries 0 and 1 become 1 and
      // 4.
      if (v.flags & XfmVarParameter)
        f->parameters[parameter++] = (int)slot;
      // The slot takes over the global's offset, so both names reach the same storage. Type,
      // number of dimensions and array extents must therefore agree. A static keeps its own offset
      // in the area.
      if ((v.flags & XfmVarGlobalRef) && !(v.flags & XfmVarStatic))
      {
        XfmGlobal* g = program->FindGlobalExact(v.name);
        if (!g || g->type != v.type || g->dims != v.dims || (v.dims > 0 && (g->dim1 != v.dim1 || g->dim2 != v.dim2)))
          return LinkFailure(this, p, "Global variable %s does not match its declaration\n", v.name);
        v.alias = g;
        v.offset = g->offset;
      }
      if (v.flags & XfmVarStatic)
      {
        void* place = area + v.offset;
        if (v.dims > 0 && !XfmAllocateArray((XfmArray*)place, v.type, v.dims, v.dim1, v.dim2))
        {
          char message[120];
          snprintf(message, sizeof message, "Not enough memory for array %s", v.name);
          FatalError(p, message);
          return 31;
        }
        if (v.hasInit)
        {
          if (!XfmApplyInit(place, v.type, v.dims, v.initData, &f->literals, nullptr))
            return LinkFailure(this, p, "Invalid initial value of %s\n", v.name);
          v.hasInit = false;
          v.initData.clear();
        }
      }
    }
    // refs runs parallel to refNames. The search goes backwards, so of several functions with one
    // name the last in the program is bound. A name that is not found stays null and does not fail
    // the link.
    f->refs.assign(f->refNames.size(), nullptr);
    for (size_t r = 0; r < f->refNames.size(); r++)
      for (auto g = program->functions.rbegin(); g != program->functions.rend(); ++g)
        if ((*g)->name == f->refNames[r])
        {
          f->refs[r] = g->get();
          break;
        }
    if (!VerifyCode(f))
      return LinkFailure(this, p, "Invalid code in function %s\n", f->name.c_str());
  }
  return 0;
}
