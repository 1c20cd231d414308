// The XFM machine: one call of a program function, decoded one instruction
// at a time in a single dispatch loop.
//
// The loader has checked every operand of every instruction it could decode
// and that every jump lands on an instruction; the machine checks the depth
// of the expression stacks and the end of the code.
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/runtime/XfmOpcodes.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Bytes the four expression stacks of a call take.
const int ExprBytes = XfmExprStackDepth * (4 + 8 + (int)sizeof(XfmString) + (int)sizeof(XfmArray*));

// The offset counts from the program's data area for statics and globals, and from this call's
// frame for the rest, so an offset means nothing without inGlobalArea.
uint8_t* Place(const XfmVariable& v, const XfmFunction* f, uint8_t* frame)
{
  return v.inGlobalArea ? f->program->Data() + v.offset : frame + v.offset;
}

// An array parameter holds a header that refers to the caller's array. One step is enough, because
// BindArguments resolves a reference to its target before storing it.
XfmArray* Follow(uint8_t* place)
{
  XfmArray* a = (XfmArray*)place;
  return a->reference ? a->target : a;
}

// The element an access names: pops the subscripts of an array and checks
// them; out of range is fatal and the access uses element 0.
inline uint8_t* Element(XfmRuntime* rt, XfmProcess* p, const XfmVariable& v, uint8_t* place, XfmStacks& st)
{
  if (__builtin_expect(v.dims == 0, 1))
    return place;
  XfmArray* a = Follow(place);
  int size = XfmElementSize(a->type);
  char message[200];
  if (a->dims == 1)
  {
    int32_t i = st.PopI();
    if (i < 0 || i >= a->dim1)
    {
      snprintf(message, sizeof message, "First subscript of %s has invalid value: %ld - The legal range is 0 to %d. ",
               v.name, (long)i, a->dim1 - 1);
      rt->FatalError(p, message);
      i = 0;
    }
    return (uint8_t*)a->data + (size_t)i * size;
  }
  int32_t j = st.PopI();
  int32_t i = st.PopI();
  if (i < 0 || i >= a->dim1)
  {
    snprintf(message, sizeof message, "First subscript of %s has invalid value: %ld - The legal range is 0 to %d. ",
             v.name, (long)i, a->dim1 - 1);
    rt->FatalError(p, message);
    // Execution can come back here after the error, so the access still needs a valid address;
    // dimensions are at least 1, so element 0 exists.
    return (uint8_t*)a->data;
  }
  if (j < 0 || j >= a->dim2)
  {
    snprintf(message, sizeof message, "Second subscript of %s has invalid value: %ld -  The legal range is 0 to %d. ",
             v.name, (long)j, a->dim2 - 1);
    rt->FatalError(p, message);
    return (uint8_t*)a->data;
  }
  // Elements lie row by row: with dim2 = 4, subscripts 2 and 1 give 2 * 4 + 1 = element 9.
  return (uint8_t*)a->data + ((size_t)i * a->dim2 + j) * size;
}

// Empties all four stacks. It runs at line instructions and at the end of a call, so strings left
// behind by expressions do not pile up.
void FreeTemporaries(XfmStacks& st)
{
  for (int i = 0; i < st.ns; i++)
    XfmFreeTemporary(st.strings[i]);
  st.ni = st.nr = st.ns = st.na = 0;
}

// Stores a string into a variable: a temporary's text is taken over; a
// view is copied, reusing the buffer when the length is equal or at most 11
// bytes shorter.
bool StoreString(XfmProcess* p, XfmString* var, XfmString value)
{
  // Taking over a temporary moves ownership of its text to the variable, so the caller must not
  // free the value afterwards.
  if (value.flags & XfmStringTemporary)
  {
    if (var->text != value.text)
    {
      XfmDetachViews(p, var->text);
      free(var->text);
    }
    *var = XfmString{value.text, value.length, 0};
    return true;
  }
  int32_t n = value.length, old = var->length;
  // With an old length of 20, texts of 9 to 20 bytes reuse the buffer, while 8 or 21 bytes get a
  // new one. An empty text drops the buffer unless the old length is 0 too.
  if (var->text && (n == old || (n >= 1 && old - n >= 1 && old - n <= 11)))
  {
    if (n > 0)
      memmove(var->text, value.text, n);
    var->length = n;
    return true;
  }
  char* text = nullptr;
  if (n > 0)
  {
    // The new text is complete before the old one is freed: the value may be a view of this very
    // variable, and a failed allocation leaves the old text in place.
    text = (char*)malloc(n);
    if (!text)
      return false;
    memcpy(text, value.text, n);
  }
  XfmDetachViews(p, var->text);
  free(var->text);
  *var = XfmString{text, n, 0};
  return true;
}

// A string of n bytes filled with blanks, as a temporary; text null on failure.
XfmString Blanks(int64_t n)
{
  // A count of 0 also comes back with null text, so callers ask for at least one blank and can
  // take null as failure.
  XfmString s{nullptr, 0, XfmStringTemporary};
  if (n <= 0 || n > XfmMaxArrayBytes)
    return s;
  s.text = (char*)malloc((size_t)n);
  if (s.text)
  {
    memset(s.text, ' ', (size_t)n);
    s.length = (int32_t)n;
  }
  return s;
}

// Instruction length by opcode for every fixed-size instruction; 0 for calls
// and for bytes that are no instruction.
struct XfmFixedLengths
{
  uint8_t length[256];
  XfmFixedLengths()
  {
    uint8_t probe[16] = {};
    for (int op = 0; op < 256; op++)
    {
      const XfmOpcodeInfo& info = XfmOpcodeInfoOf(op);
      probe[0] = (uint8_t)op;
      bool variable = info.layout == XfmLayoutCall || info.layout == XfmLayoutBuiltin;
      // Calls are left at 0 because their length depends on the descriptor count in the code,
      // which the zeroed probe cannot show.
      int n = variable ? -1 : XfmInstructionLength(probe, sizeof probe, 0);
      length[op] = (uint8_t)(n > 0 ? n : 0);
    }
  }
  int operator[](int op) const { return length[op]; }
};

bool IsMissing(double v, double missing)
{
  return v == missing;
}
} // namespace

void XfmFreeArray(XfmArray* a)
{
  // A reference header shares the data of its target and must not free it. Clearing data at the
  // end lets a second call return here.
  if (a->reference || !a->data)
    return;
  if (a->type == XfmTypeString)
    for (int32_t i = 0; i < a->count; i++)
      free(((XfmString*)a->data)[i].text);
  free(a->data);
  a->data = nullptr;
}

// Call this before freeing a variable's text. Views of it may wait on the stacks of this call or
// of the calls around it, for example when a global is pushed and a function called next assigns
// to it; those entries get their own copy.
void XfmDetachViews(XfmProcess* p, const char* text)
{
  if (!text)
    return;
  for (XfmStacks* st = p->activeStacks; st; st = st->outer)
    for (int i = 0; i < st->ns; i++)
    {
      XfmString& s = st->strings[i];
      if (!(s.flags & XfmStringTemporary) && s.text == text)
        s = XfmMakeString(s.text, s.length);
    }
}

// Moves the arguments from the caller's stacks into the parameter slots, converting scalars to the
// parameter's type. The first parameter is popped first, so the last argument has to be pushed
// first. On false, what was already bound stays in the frame for FreeLocals.
bool XfmRuntime::BindArguments(XfmProcess* p, XfmFunction* f, int argumentCount, XfmStacks& caller,
                               const uint8_t* descriptors, uint8_t* frame, bool mainCall)
{
  int parameters = (int)f->parameters.size();
  char message[300];
  if (mainCall)
  {
    if (parameters == 0)
    {
      XfmString ignored = caller.PopS();
      XfmFreeTemporary(ignored);
      return true;
    }
    if (parameters != 1)
    {
      ReportError(p, "Main program may have only a single string argument", false);
      parameters = 1;
    }
    const XfmVariable& first = f->vars[f->parameters[0]];
    if (first.dims > 0 || first.type != XfmTypeString)
    {
      ReportError(p, "Main program may have only a single string argument", false);
      parameters = 0;
    }
  }
  if (argumentCount != parameters)
  {
    snprintf(message, sizeof message, "Function %s was called with %d arguments rather than %d", f->name.c_str(),
             argumentCount, parameters);
    FatalError(p, message);
    return false;
  }
  for (int i = 0; i < parameters; i++)
  {
    XfmVariable& v = f->vars[f->parameters[i]];
    uint8_t* place = frame + v.offset;
    // A descriptor is 8 bytes, with the type at byte 0 and the flags at byte 4; the one for the
    // third argument starts at byte 16.
    int type = descriptors[i * 8];
    bool isArray = descriptors[i * 8 + 4] & XfmArgArray;
    if (v.dims > 0)
    {
      if (!isArray)
      {
        snprintf(message, sizeof message, "Scalar value passed to matrix variable: %s", v.name);
        FatalError(p, message);
        return false;
      }
      XfmArray* a = caller.PopA();
      if (a && a->reference)
        a = a->target;
      if (!a || a->type != v.type)
      {
        snprintf(message, sizeof message, "Array argument has different type than variable: %s", v.name);
        FatalError(p, message);
        return false;
      }
      if (a->dims != v.dims)
      {
        snprintf(message, sizeof message, "Argument array for %s has wrong number of dimensions", v.name);
        FatalError(p, message);
        return false;
      }
      // The frame gets a copy of the header marked as a reference to the owner, so the callee
      // works on the caller's elements and FreeLocals leaves them alone.
      XfmArray* header = (XfmArray*)place;
      *header = *a;
      header->reference = 1;
      header->target = a;
      continue;
    }
    if (isArray)
    {
      snprintf(message, sizeof message, "Array passed to scalar variable %s", v.name);
      FatalError(p, message);
      return false;
    }
    if (v.type == XfmTypeString)
    {
      XfmString value;
      if (type == XfmTypeString)
      {
        value = caller.PopS();
        // The parameter's text is freed when the call ends, so a view of text owned elsewhere has
        // to be copied; a temporary is simply kept.
        if (!(value.flags & XfmStringTemporary))
          value = XfmMakeString(value.text, value.length);
      }
      else if (type == XfmTypeInteger)
        value = XfmIntegerToString(caller.PopI());
      else
        value = XfmRealToString(caller.PopR());
      value.flags = 0;
      *(XfmString*)place = value;
    }
    else if (v.type == XfmTypeInteger)
    {
      int32_t value;
      if (type == XfmTypeString)
      {
        XfmString s = caller.PopS();
        value = XfmStringToInteger(s);
        XfmFreeTemporary(s);
      }
      else if (type == XfmTypeReal)
        value = XfmRealToInteger(caller.PopR());
      else
        value = caller.PopI();
      memcpy(place, &value, 4);
    }
    else
    {
      double value;
      if (type == XfmTypeString)
      {
        XfmString s = caller.PopS();
        value = XfmStringToReal(s);
        XfmFreeTemporary(s);
      }
      else if (type == XfmTypeInteger)
        value = caller.PopI();
      else
        value = caller.PopR();
      memcpy(place, &value, 8);
    }
  }
  return true;
}

// Pushes the final values of scalars passed by reference onto the caller's stacks, converted back
// to the argument's type. They go in argument order, above the function's result, so within a type
// the last one comes off first. Arrays need nothing, as the callee changed them in place.
void XfmRuntime::ReturnReferenceArguments(XfmProcess* p, XfmFunction* f, int argumentCount, XfmStacks& caller,
                                          const uint8_t* descriptors, uint8_t* frame)
{
  for (int i = 0; i < argumentCount && i < (int)f->parameters.size(); i++)
  {
    int flags = descriptors[i * 8 + 4];
    if (!(flags & XfmArgReference) || (flags & XfmArgArray))
      continue;
    XfmVariable& v = f->vars[f->parameters[i]];
    if (v.dims > 0)
      continue;
    uint8_t* place = frame + v.offset;
    int type = descriptors[i * 8];
    if (v.type == XfmTypeString)
    {
      XfmString* s = (XfmString*)place;
      if (type == XfmTypeString)
      {
        // The text moves to the caller's stack; clearing the slot right after keeps FreeLocals
        // from freeing it a second time.
        caller.PushS(XfmString{s->text, s->length, XfmStringTemporary});
        *s = XfmString{nullptr, 0, 0};
      }
      else if (type == XfmTypeInteger)
        caller.PushI(XfmStringToInteger(*s));
      else
        caller.PushR(XfmStringToReal(*s));
    }
    else if (v.type == XfmTypeInteger)
    {
      int32_t value;
      memcpy(&value, place, 4);
      if (type == XfmTypeString)
        caller.PushS(XfmIntegerToString(value));
      else if (type == XfmTypeReal)
        caller.PushR(value);
      else
        caller.PushI(value);
    }
    else
    {
      double value;
      memcpy(&value, place, 8);
      if (type == XfmTypeString)
        caller.PushS(XfmRealToString(value));
      else if (type == XfmTypeInteger)
        caller.PushI(XfmRealToInteger(value));
      else
        caller.PushR(value);
    }
  }
}

// Frees what the frame owns, parameters included. It also runs after a failed start, where slots
// not reached still hold null pointers that free and XfmFreeArray pass over.
void XfmRuntime::FreeLocals(XfmProcess* p, XfmFunction* f, uint8_t* frame)
{
  for (XfmVariable& v : f->vars)
  {
    if (!v.defined || v.inGlobalArea)
      continue;
    uint8_t* place = frame + v.offset;
    if (v.dims > 0)
      XfmFreeArray((XfmArray*)place);
    else if (v.type == XfmTypeString)
    {
      XfmString* s = (XfmString*)place;
      free(s->text);
      *s = XfmString{nullptr, 0, 0};
    }
  }
}

// Runs one call: takes stack space, sets up the locals, binds the arguments, dispatches until a
// return or stop, then releases it all. A program call inside the code is a nested call of this
// function with st as its caller, so results and reference arguments are pushed there.
void XfmExecuteCode(XfmRuntime* rt, XfmProcess* p, XfmFunction* f, int argumentCount, XfmStacks& caller,
                    const uint8_t* descriptors, bool mainCall)
{
  XfmProcess* root = p->root;
  // A stopped process gets no result pushed, and its arguments stay on the caller's stacks, which
  // a calling XfmExecuteCode clears at its own exit.
  if (root->stopped || p->stopped)
    return;
  bool trace = p->program->trace;
  if (trace)
    rt->TraceEnter(p, f);

  // Carve the expression stacks and the frame from the process stack.
  int32_t need = ExprBytes + f->frameSize;
  if ((int64_t)p->stackUsed + need > XfmProcessStackSize)
  {
    p->stopped = 1;
    rt->StopChildProcesses(p);
    rt->FatalError(p, "Run-time stack overflow");
    if (trace)
      rt->TraceExit(p);
    return;
  }
  // The stack is used from its high end down: the first call takes the topmost need bytes, and a
  // nested call the bytes just below.
  uint8_t* base = (uint8_t*)p->stack.get() + XfmProcessStackSize - p->stackUsed - need;
  p->stackUsed += need;
  // The cleanup at exit depends on this: null pointers mark arrays and strings that were not set
  // up.
  memset(base, 0, need);
  XfmStacks st;
  // Per level of depth the four stacks take 4 bytes, 8 bytes, one XfmString and one pointer, in
  // that order, so the reals begin at depth * 4 and the strings at depth * 12. The depth must be
  // even to keep the reals at a multiple of 8 from base.
  st.ints = (int32_t*)base;
  st.reals = (double*)(base + XfmExprStackDepth * 4);
  st.strings = (XfmString*)(base + XfmExprStackDepth * 12);
  st.arrays = (XfmArray**)(base + XfmExprStackDepth * (12 + sizeof(XfmString)));
  st.ni = st.nr = st.ns = st.na = 0;
  st.fault = st.underflow = false;
  uint8_t* frame = base + ExprBytes;

  // Local arrays, strings and initial values; then the arguments.
  bool ready = true;
  for (XfmVariable& v : f->vars)
  {
    // Statics and globals live outside the frame and outlast the call; parameters are filled by
    // BindArguments.
    if (!v.defined || v.inGlobalArea || (v.flags & XfmVarParameter))
      continue;
    uint8_t* place = frame + v.offset;
    if (v.dims > 0 && !XfmAllocateArray((XfmArray*)place, v.type, v.dims, v.dim1, v.dim2))
    {
      char message[120];
      snprintf(message, sizeof message, "Not enough memory for array %s", v.name);
      rt->FatalError(p, message);
      ready = false;
      break;
    }
    if (v.hasInit && !XfmApplyInit(place, v.type, v.dims, v.initData, &f->literals, nullptr))
    {
      rt->FatalError(p, "Not enough memory for string");
      ready = false;
      break;
    }
  }
  // The caller's place in the source is put back at exit. Binding still runs with the caller as
  // current function and its stacks active.
  XfmFunction* savedFunction = p->function;
  int savedFile = p->fileIndex, savedLine = p->line;
  int32_t savedAddress = p->address;
  XfmStacks* savedStacks = p->activeStacks;
  st.outer = savedStacks;
  if (ready)
    ready = rt->BindArguments(p, f, argumentCount, caller, descriptors, frame, mainCall);
  p->function = f;
  p->activeStacks = &st;

  // Built once, at the first call that gets here, and shared by all processes; C++ guards the
  // initialisation of a local static between threads.
  static const XfmFixedLengths fixedLength;
  const uint8_t* code = f->code.data();
  const int32_t size = (int32_t)f->code.size();
  const double missing = p->missing;
  int32_t pc = 0;
  char message[300];
  bool returned = false;
  while (ready && !root->stopped)
  {
    // A negative count means no limit. With 3 left, three instructions run and the fourth attempt
    // is the one that fails.
    if (p->instructionsLeft >= 0 && p->instructionsLeft-- == 0)
    {
      rt->FatalError(p, "Instruction limit reached");
      break;
    }
    // Only the main process asks the host: it runs on the host's thread.
    if (p == root && ++p->sinceStopPoll >= XfmStopPollInstructions)
    {
      p->sinceStopPoll = 0;
      if (rt->PollHost(p))
        break;
    }
    p->address = pc;
    // Running off the end of the code acts as a return, without reading a byte behind it.
    int op = pc < size ? (int)code[pc] : (int)XfmOpReturn;
    const uint8_t* operand = code + pc + 1;
    // Fixed lengths come from the table; calls carry their descriptor count.
    int length = fixedLength[op];
    if (length == 0)
      length = pc < size ? XfmInstructionLength(code, size, pc) : 1;
    // pc moves on before the instruction runs, so a jump just overwrites it.
    pc += length;
    switch (op)
    {
    case XfmOpIfTrue:
      if (st.PopI() != 0)
        pc = f->labels[XfmGetInt16(operand)];
      break;
    case XfmOpIfFalse:
      if (st.PopI() == 0)
        pc = f->labels[XfmGetInt16(operand)];
      break;
    case XfmOpGoto: pc = f->labels[XfmGetInt16(operand)]; break;
    case XfmOpLine:
    case XfmOpFileLine:
      if (op == XfmOpLine)
      {
        p->fileIndex = 0;
        p->line = XfmGetInt16(operand);
      }
      else
      {
        p->fileIndex = XfmGetInt16(operand);
        p->line = XfmGetInt16(operand + 2);
      }
      if (trace)
        rt->TraceLine(p, p->fileIndex, p->line);
      FreeTemporaries(st);
      break;
    case XfmOpStop:
      // Nothing is unwound here. The test after the switch leaves this call through the normal
      // cleanup, and the calls around it do the same when they get control back.
      p->stopped = 1;
      rt->StopChildProcesses(p);
      break;
    case XfmOpPushI: st.PushI(XfmGetInt32(operand)); break;
    case XfmOpPushR: st.PushR(XfmGetFloat64(operand)); break;
    case XfmOpPushS:
    {
      const std::string& literal = f->literals[XfmGetInt16(operand)];
      // The literal is pushed as a view of text the function owns, so it carries no temporary flag
      // and a store will copy it.
      st.PushS(XfmString{literal.empty() ? nullptr : (char*)literal.data(), (int32_t)literal.size(), 0});
      break;
    }
    // The right operand is on top. Unsigned arithmetic makes overflow wrap, 2147483647 + 1 giving
    // -2147483648, where signed overflow would be undefined.
    case XfmOpAddI: { uint32_t b = st.PopI(), a = st.PopI(); st.PushI((int32_t)(a + b)); break; }
    case XfmOpSubI: { uint32_t b = st.PopI(), a = st.PopI(); st.PushI((int32_t)(a - b)); break; }
    case XfmOpMulI: { uint32_t b = st.PopI(), a = st.PopI(); st.PushI((int32_t)(a * b)); break; }
    case XfmOpDivI:
    case XfmOpModI:
    {
      // A divisor of -1 is handled apart because -2147483648 / -1 does not fit in 32 bits;
      // negating in unsigned form gives -2147483648 again, and the remainder is 0.
      int32_t b = st.PopI(), a = st.PopI();
      if (b == 0)
      {
        snprintf(message, sizeof message, op == XfmOpDivI ? "Attempt to divide %ld by 0. " : "Attempt to mod %ld with 0. ",
                 (long)a);
        rt->ReportError(p, message, false);
        st.PushI(op == XfmOpDivI ? a : 0);
      }
      else if (b == -1)
        st.PushI(op == XfmOpDivI ? (int32_t)(0u - (uint32_t)a) : 0);
      else
        st.PushI(op == XfmOpDivI ? a / b : a % b);
      break;
    }
    case XfmOpAddR:
    case XfmOpSubR:
    case XfmOpMulR:
    case XfmOpDivR:
    case XfmOpModR:
    case XfmOpExp:
    {
      double b = st.PopR(), a = st.PopR();
      // The zero test comes before the missing test, so a missing value divided by zero is
      // reported as well. Both cases give the missing value.
      if ((op == XfmOpDivR || op == XfmOpModR) && b == 0.0)
      {
        snprintf(message, sizeof message, op == XfmOpDivR ? "Attempt to divide %lf by 0. " : "Attempt to mod %lf with 0. ", a);
        rt->ReportError(p, message, false);
        st.PushR(missing);
      }
      else if (IsMissing(a, missing) || IsMissing(b, missing))
        st.PushR(missing);
      else if (op == XfmOpAddR)
        st.PushR(a + b);
      else if (op == XfmOpSubR)
        st.PushR(a - b);
      else if (op == XfmOpMulR)
        st.PushR(a * b);
      else if (op == XfmOpDivR)
        st.PushR(a / b);
      else if (op == XfmOpModR)
        st.PushR(fmod(a, b));
      else
        st.PushR(pow(a, b));
      break;
    }
    case XfmOpNegI: st.PushI((int32_t)(0u - (uint32_t)st.PopI())); break;
    // The missing value is passed on unchanged, since its negative would count as an ordinary
    // number.
    case XfmOpNegR: { double a = st.PopR(); st.PushR(IsMissing(a, missing) ? a : -a); break; }
    case XfmOpLtI: case XfmOpLeI: case XfmOpGtI: case XfmOpGeI: case XfmOpEqI: case XfmOpNeI:
    {
      int32_t b = st.PopI(), a = st.PopI();
      int c = a < b ? -1 : a > b ? 1 : 0;
      st.PushI(op == XfmOpLtI ? c < 0 : op == XfmOpLeI ? c <= 0 : op == XfmOpGtI ? c > 0
             : op == XfmOpGeI ? c >= 0 : op == XfmOpEqI ? c == 0 : c != 0);
      break;
    }
    case XfmOpLtR: case XfmOpLeR: case XfmOpGtR: case XfmOpGeR: case XfmOpEqR: case XfmOpNeR:
    {
      double b = st.PopR(), a = st.PopR();
      st.PushI(op == XfmOpLtR ? a < b : op == XfmOpLeR ? a <= b : op == XfmOpGtR ? a > b
             : op == XfmOpGeR ? a >= b : op == XfmOpEqR ? a == b : a != b);
      break;
    }
    case XfmOpLtS: case XfmOpLeS: case XfmOpGtS: case XfmOpGeS: case XfmOpEqS: case XfmOpNeS:
    {
      XfmString b = st.PopS(), a = st.PopS();
      int c = XfmCompareStrings(a, b);
      XfmFreeTemporary(a);
      XfmFreeTemporary(b);
      st.PushI(op == XfmOpLtS ? c < 0 : op == XfmOpLeS ? c <= 0 : op == XfmOpGtS ? c > 0
             : op == XfmOpGeS ? c >= 0 : op == XfmOpEqS ? c == 0 : c != 0);
      break;
    }
    case XfmOpAnd: { int32_t b = st.PopI(), a = st.PopI(); st.PushI(a != 0 && b != 0); break; }
    case XfmOpOr: { int32_t b = st.PopI(), a = st.PopI(); st.PushI(a != 0 || b != 0); break; }
    case XfmOpNot: st.PushI(st.PopI() == 0); break;
    case XfmOpSelI: { int32_t c = st.PopI(), y = st.PopI(), x = st.PopI(); st.PushI(c ? x : y); break; }
    case XfmOpSelR: { int32_t c = st.PopI(); double y = st.PopR(), x = st.PopR(); st.PushR(c ? x : y); break; }
    case XfmOpSelS:
    {
      int32_t c = st.PopI();
      XfmString y = st.PopS(), x = st.PopS();
      // The text not chosen is freed here; the chosen entry goes back with its ownership
      // unchanged.
      XfmFreeTemporary(c ? y : x);
      st.PushS(c ? x : y);
      break;
    }
    case XfmOpIncI: st.PushI((int32_t)((uint32_t)st.PopI() + 1u)); break;
    case XfmOpDecI: st.PushI((int32_t)((uint32_t)st.PopI() - 1u)); break;
    case XfmOpIncR: { double a = st.PopR(); st.PushR(IsMissing(a, missing) ? a : a + 1); break; }
    case XfmOpDecR: { double a = st.PopR(); st.PushR(IsMissing(a, missing) ? a : a - 1); break; }
    case XfmOpDupI: { int32_t a = st.PopI(); st.PushI(a); st.PushI(a); break; }
    case XfmOpDupR: { double a = st.PopR(); st.PushR(a); st.PushR(a); break; }
    case XfmOpDupS:
    {
      XfmString a = st.PopS();
      st.PushS(a);
      // A copy of an entry that owns its text gets its own text, so that
      // dropping either never leaves the other pointing at freed storage.
      st.PushS(a.flags & XfmStringTemporary ? XfmMakeString(a.text, a.length) : XfmString{a.text, a.length, 0});
      break;
    }
    case XfmOpPopI: st.PopI(); break;
    case XfmOpPopR: st.PopR(); break;
    case XfmOpPopS: { XfmString a = st.PopS(); XfmFreeTemporary(a); break; }
    case XfmOpCvtIR: st.PushR(st.PopI()); break;
    case XfmOpCvtIS: st.PushS(XfmIntegerToString(st.PopI())); break;
    case XfmOpCvtRI: st.PushI(XfmRealToInteger(st.PopR())); break;
    case XfmOpCvtRS: st.PushS(XfmRealToString(st.PopR())); break;
    case XfmOpCvtSI: { XfmString a = st.PopS(); st.PushI(XfmStringToInteger(a)); XfmFreeTemporary(a); break; }
    case XfmOpCvtSR: { XfmString a = st.PopS(); st.PushR(XfmStringToReal(a)); XfmFreeTemporary(a); break; }
    case XfmOpPushVI: case XfmOpPushVR: case XfmOpPushVS:
    {
      const XfmVariable& v = f->vars[XfmGetInt16(operand)];
      uint8_t* at = Element(rt, p, v, Place(v, f, frame), st);
      if (op == XfmOpPushVI)
      {
        int32_t value;
        memcpy(&value, at, 4);
        st.PushI(value);
      }
      else if (op == XfmOpPushVR)
      {
        double value;
        memcpy(&value, at, 8);
        st.PushR(value);
      }
      else
      {
        XfmString* s = (XfmString*)at;
        // Pushes a view without copying; this is why XfmDetachViews must run before a variable's
        // text is freed.
        st.PushS(XfmString{s->text, s->length, 0});
      }
      break;
    }
    case XfmOpStorVI: case XfmOpStorVR: case XfmOpStorVS:
    {
      const XfmVariable& v = f->vars[XfmGetInt16(operand)];
      // The subscripts lie above an integer value on the same stack, so they have to be popped
      // before it.
      uint8_t* at = Element(rt, p, v, Place(v, f, frame), st);
      if (op == XfmOpStorVI)
      {
        int32_t value = st.PopI();
        memcpy(at, &value, 4);
      }
      else if (op == XfmOpStorVR)
      {
        double value = st.PopR();
        memcpy(at, &value, 8);
      }
      else
      {
        XfmString value = st.PopS();
        if (!StoreString(p, (XfmString*)at, value))
          rt->FatalError(p, "Not enough memory for string");
      }
      break;
    }
    case XfmOpStorSS:
    {
      const XfmVariable& v = f->vars[XfmGetInt16(operand)];
      // Here length and start lie above the subscripts, so they come off before Element runs.
      int32_t len = st.PopI(), start = st.PopI();
      XfmString value = st.PopS();
      XfmString* var = (XfmString*)Element(rt, p, v, Place(v, f, frame), st);
      if (start < 0)
      {
        rt->ReportError(p, "Substring operator start position is negative", false);
        start = 0;
      }
      // A negative length means up to the end of the current text: with a text of 10 and start 4
      // the field is 6. A field of 0 or less changes nothing.
      int64_t field = len < 0 ? (int64_t)var->length - start : len;
      if (field > 0)
      {
        int64_t end = (int64_t)start + field;
        if (end > XfmMaxArrayBytes)
          rt->FatalError(p, "Not enough memory for string");
        else
        {
          // "abc" with start 5, length 2 and value "x" grows to 7 blanks, takes back "abc" and
          // gets "x" at position 5, which leaves blanks at 3, 4 and 6.
          if (end > var->length)
          {
            XfmString grown = Blanks(end);
            if (!grown.text)
            {
              rt->FatalError(p, "Not enough memory for string");
              XfmFreeTemporary(value);
              break;
            }
            if (var->length > 0)
              memcpy(grown.text, var->text, var->length);
            XfmDetachViews(p, var->text);
            free(var->text);
            *var = XfmString{grown.text, grown.length, 0};
          }
          int64_t copied = value.length < field ? value.length : field;
          if (copied > 0)
            memmove(var->text + start, value.text, (size_t)copied);
          memset(var->text + start + copied, ' ', (size_t)(field - copied));
        }
      }
      XfmFreeTemporary(value);
      break;
    }
    case XfmOpPushM:
    {
      const XfmVariable& v = f->vars[XfmGetInt16(operand)];
      st.PushA(Follow(Place(v, f, frame)));
      break;
    }
    case XfmOpSubstr:
    {
      int32_t len = st.PopI(), start = st.PopI();
      XfmString s = st.PopS();
      if (start < 0)
      {
        snprintf(message, sizeof message, "Invalid starting position for substring: %ld", (long)start);
        rt->ReportError(p, message, false);
        start = 0;
      }
      XfmString result{nullptr, 0, XfmStringTemporary};
      // Only a start past the end gives an empty text; a start at the end
      // still gives the field of blanks.
      if (start <= s.length)
      {
        // "hello" from 3 for 4 gives n = 4 and have = 2, so the result is "lo" and two blanks; a
        // negative length gives just "lo".
        int64_t n = len < 0 ? (int64_t)s.length - start : len;
        if (n > XfmMaxArrayBytes)
          rt->FatalError(p, "Not enough memory for string");
        else if (n > 0)
        {
          result = Blanks(n);
          if (!result.text)
            rt->FatalError(p, "Not enough memory for string");
          else
          {
            // A start at the end, or a text never assigned (no buffer at
            // all), leaves only the blanks.
            int64_t have = (int64_t)s.length - start;
            int64_t copied = have < n ? have : n;
            if (copied > 0)
              memcpy(result.text, s.text + start, (size_t)copied);
          }
        }
      }
      XfmFreeTemporary(s);
      st.PushS(result);
      break;
    }
    case XfmOpConcat:
    {
      XfmString b = st.PopS(), a = st.PopS();
      if (b.length == 0)
      {
        // With an empty right side the left entry goes back as it was, without an allocation. Past
        // this point n is at least 1.
        XfmFreeTemporary(b);
        st.PushS(a);
        break;
      }
      int64_t n = (int64_t)a.length + b.length;
      XfmString result{nullptr, 0, XfmStringTemporary};
      if (n <= XfmMaxArrayBytes)
        result.text = (char*)malloc((size_t)n);
      if (!result.text)
        rt->FatalError(p, "Not enough memory for string");
      else
      {
        if (a.length > 0)
          memcpy(result.text, a.text, a.length);
        memcpy(result.text + a.length, b.text, b.length);
        result.length = (int32_t)n;
      }
      XfmFreeTemporary(a);
      XfmFreeTemporary(b);
      st.PushS(result);
      break;
    }
    case XfmOpReturn:
      if (f->returnType == XfmTypeString)
      {
        XfmString s = st.PopS();
        // The text of a view may belong to a local that FreeLocals is about to free, so the result
        // needs its own copy.
        if (!(s.flags & XfmStringTemporary))
          s = XfmMakeString(s.text, s.length);
        caller.PushS(s);
      }
      else if (f->returnType == XfmTypeInteger)
        caller.PushI(st.PopI());
      else if (f->returnType == XfmTypeReal)
        caller.PushR(st.PopR());
      if (!mainCall)
        rt->ReturnReferenceArguments(p, f, argumentCount, caller, descriptors, frame);
      returned = true;
      break;
    case XfmOpCall:
    {
      int reference = XfmGetInt16(operand);
      // The call table number picks both the function and, when none is bound, the name for the
      // message. This call then ends without pushing a result.
      XfmFunction* callee = f->refs[reference];
      if (!callee)
      {
        snprintf(message, sizeof message, "Call of undefined function: %s", f->refNames[reference].c_str());
        rt->FatalError(p, message);
        returned = true;
        break;
      }
      // The operand holds a 2-byte table number, a 1-byte argument count and then the descriptors.
      // This call's stacks serve as the caller's.
      XfmExecuteCode(rt, p, callee, operand[2], st, operand + 3, false);
      break;
    }
    case XfmOpLibFun:
      XfmCallBuiltin(p, XfmGetInt16(operand), operand[2], st, operand + 3);
      break;
    case XfmOpBitAnd: { int32_t b = st.PopI(), a = st.PopI(); st.PushI(a & b); break; }
    case XfmOpBitOr: { int32_t b = st.PopI(), a = st.PopI(); st.PushI(a | b); break; }
    case XfmOpBitNot: st.PushI(~st.PopI()); break;
    default:
      snprintf(message, sizeof message, "Invalid op code: %d\nExecuting line %ld of %s", op, (long)p->line,
               f->name.c_str());
      rt->FatalError(p, message);
      break;
    }
    // The stacks note a fault instead of failing in place, so the instruction runs to its end and
    // the report comes once, here.
    if (st.fault)
    {
      rt->FatalError(p, st.underflow ? "Run-time stack underflow" : "Run-time stack overflow");
      st.fault = false;
    }
    if (returned || p->stopped)
      break;
  }

  // Exit: temporaries left on the stacks, locals, then the saved state.
  FreeTemporaries(st);
  // The frame must still be reserved here; giving back the stack space is the last step, after
  // activeStacks has left st.
  rt->FreeLocals(p, f, frame);
  if (trace)
    rt->TraceExit(p);
  p->function = savedFunction;
  p->fileIndex = savedFile;
  p->line = savedLine;
  p->address = savedAddress;
  p->activeStacks = savedStacks;
  p->stackUsed -= need;
}
