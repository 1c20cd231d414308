// The dispatcher of built-in calls and the argument routines every
// built-in family shares.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace
{
// Highest id a function can be registered under.
const int MaxBuiltinId = 2047;
// Indexed directly by id. Static storage starts as null, which marks an id without a function.
XfmBuiltinFunction functions[MaxBuiltinId + 1];

void InstallFamilies()
{
  static std::once_flag once;
  // The first built-in call fills the table; threads that arrive meanwhile wait until it is
  // complete.
  std::call_once(once, [] {
    XfmInstallErrorStateBuiltins();
    XfmInstallDateBuiltins();
    XfmInstallStringBuiltins();
    XfmInstallPrintBuiltin();
    XfmInstallMathBuiltins();
    XfmInstallArrayBuiltins();
    XfmInstallStatisticsBuiltins();
    XfmInstallLagBuiltin();
    XfmInstallFileSystemBuiltins();
    XfmInstallWildcardBuiltins();
    XfmInstallTaggedRecordBuiltins();
    XfmInstallHandleBuiltins();
    XfmInstallValueRecordBuiltins();
    XfmInstallSearchBuiltins();
    XfmInstallFormatBuiltins();
    XfmInstallThreadBuiltins();
    XfmInstallProgramBuiltins();
    XfmInstallTimeServiceBuiltins();
    XfmInstallSocketBuiltins();
    XfmInstallMailBuiltins();
    XfmInstallFtpBuiltins();
  });
}
} // namespace

const XfmBuiltin* XfmFindBuiltin(const char* name)
{
  for (const XfmBuiltin& row : XfmBuiltinTable)
    if (strcasecmp(row.name, name) == 0)
      return &row;
  return nullptr;
}

const XfmBuiltin* XfmFindBuiltinById(int id)
{
  for (const XfmBuiltin& row : XfmBuiltinTable)
    if (row.id == id)
      return &row;
  return nullptr;
}

void XfmRegisterBuiltin(int id, XfmBuiltinFunction function)
{
  // An id out of range is dropped silently here and meets the unknown-function error when it is
  // called.
  if (id >= 0 && id <= MaxBuiltinId)
    functions[id] = function;
}

void XfmCallBuiltin(XfmProcess* process, int id, int argumentCount, XfmStacks& stacks, const uint8_t* descriptors)
{
  // Has to come before the table is read, or the first call would find no function.
  InstallFamilies();
  // The error-state built-ins and PRINTF read or keep the last error.
  if (id != 0 && id != 114 && id != 348 && id != 803)
  {
    // Cleared before the function runs, so an error left by an earlier call is not taken for one
    // of this call.
    process->lastError = 0;
    process->extendedError[0] = 0;
  }
  // The range is tested before indexing. Ids out of range and ids never registered then share the
  // error path, which pops no arguments and pushes no result.
  XfmBuiltinFunction function = id >= 0 && id <= MaxBuiltinId ? functions[id] : nullptr;
  if (!function)
  {
    char message[80];
    snprintf(message, sizeof message, "Call of unknown library function %d", id);
    process->runtime->FatalError(process, message);
    return;
  }
  function(process, argumentCount, stacks, descriptors);
}

namespace
{
// The flag is only ever set to true, so callers start it at false and can use one flag for several
// arguments. Nothing is popped when the argument is missing.
bool TooFew(XfmProcess* process, int index, int argumentCount, bool* error)
{
  if (index < argumentCount)
    return false;
  process->runtime->FatalError(process, "Too few arguments were passed to function");
  if (error)
    *error = true;
  return true;
}
} // namespace

// Pops one value from the stack that the descriptor's type names and converts it. Each type has
// its own stack with the first argument on top, so arguments must be fetched in index order.
int32_t XfmArgInteger(XfmProcess* process, int index, int argumentCount, XfmStacks& stacks,
                      const uint8_t* descriptors, bool* error)
{
  if (TooFew(process, index, argumentCount, error))
    return 0;
  switch (XfmArgType(descriptors, index))
  {
  case XfmTypeReal: return XfmRealToInteger(stacks.PopR());
  case XfmTypeString:
  {
    XfmString s = stacks.PopS();
    int32_t value = XfmStringToInteger(s);
    // Released only after the conversion has read the text.
    XfmFreeTemporary(s);
    return value;
  }
  default: return stacks.PopI();
  }
}

double XfmArgReal(XfmProcess* process, int index, int argumentCount, XfmStacks& stacks,
                  const uint8_t* descriptors, bool* error)
{
  if (TooFew(process, index, argumentCount, error))
    return 0.0;
  switch (XfmArgType(descriptors, index))
  {
  case XfmTypeInteger: return stacks.PopI();
  case XfmTypeString:
  {
    XfmString s = stacks.PopS();
    double value = XfmStringToReal(s);
    XfmFreeTemporary(s);
    return value;
  }
  // Any type other than integer or string is popped as a real; XfmArgInteger treats its own
  // default as integer in the same way.
  default: return stacks.PopR();
  }
}

XfmString XfmArgString(XfmProcess* process, int index, int argumentCount, XfmStacks& stacks,
                       const uint8_t* descriptors, bool* error)
{
  if (TooFew(process, index, argumentCount, error))
    return XfmString{nullptr, 0, XfmStringTemporary};
  switch (XfmArgType(descriptors, index))
  {
  case XfmTypeInteger: return XfmIntegerToString(stacks.PopI());
  case XfmTypeReal: return XfmRealToString(stacks.PopR());
  default:
  {
    XfmString s = stacks.PopS();
    // A string not marked temporary may still be in use elsewhere, so the caller is handed a new
    // one made from its text.
    if (!(s.flags & XfmStringTemporary))
      s = XfmMakeString(s.text, s.length);
    return s;
  }
  }
}

// Cuts the text to fit and returns the length stored: ten characters into a buffer of 8 store 7
// and a terminator. With size 0 nothing is written, but the string is still popped.
int XfmPopStringToBuffer(XfmStacks& stacks, char* buffer, int size)
{
  XfmString s = stacks.PopS();
  int n = 0;
  if (size > 0)
  {
    n = s.length < size - 1 ? s.length : size - 1;
    if (n > 0)
      memcpy(buffer, s.text, n);
    buffer[n] = 0;
  }
  XfmFreeTemporary(s);
  return n;
}

// The caller frees the copy. An empty string gives an allocated "", while null means that memory
// ran out; the popped string is released either way.
char* XfmPopStringCopy(XfmStacks& stacks)
{
  XfmString s = stacks.PopS();
  char* copy = (char*)malloc((size_t)s.length + 1);
  if (copy)
  {
    if (s.length > 0)
      memcpy(copy, s.text, s.length);
    copy[s.length] = 0;
  }
  XfmFreeTemporary(s);
  return copy;
}

void XfmPushStringCopy(XfmStacks& stacks, const char* text)
{
  stacks.PushS(XfmMakeString(text, (int32_t)strlen(text)));
}

// Takes over the text, which must come from malloc because it is released with free. Null or empty
// text is pushed as a null pointer with length 0, and an empty block is freed at once.
void XfmPushStringOwned(XfmStacks& stacks, char* text)
{
  if (!text || !*text)
  {
    free(text);
    stacks.PushS(XfmString{nullptr, 0, XfmStringTemporary});
    return;
  }
  stacks.PushS(XfmString{text, (int32_t)strlen(text), XfmStringTemporary});
}

// Pops what is left from index first on, so the earlier arguments must already be off the stacks.
void XfmDiscardArgs(int first, int argumentCount, XfmStacks& stacks, const uint8_t* descriptors)
{
  for (int i = first; i < argumentCount; i++)
  {
    int flags = XfmArgFlags(descriptors, i);
    // Arrays are not popped here; the built-in must take them off with PopA itself.
    if (flags & XfmArgArray)
      continue;
    // Output positions of upper-case letters pass nothing in.
    if ((flags & XfmArgReference) && !(flags & XfmArgAnyType))
      continue;
    switch (XfmArgType(descriptors, i))
    {
    case XfmTypeInteger: stacks.PopI(); break;
    case XfmTypeReal: stacks.PopR(); break;
    default:
    {
      XfmString s = stacks.PopS();
      XfmFreeTemporary(s);
    }
    }
  }
}

// Pushes 0, 0.0 or an empty string for each by-reference argument from first on, arrays excepted.
// They go on in ascending order, so the last output of a type ends on top of its stack.
void XfmPushDefaultOutputs(int first, int argumentCount, XfmStacks& stacks, const uint8_t* descriptors)
{
  for (int i = first; i < argumentCount; i++)
  {
    if (!(XfmArgFlags(descriptors, i) & XfmArgReference) || (XfmArgFlags(descriptors, i) & XfmArgArray))
      continue;
    switch (XfmArgType(descriptors, i))
    {
    case XfmTypeInteger: stacks.PushI(0); break;
    case XfmTypeReal: stacks.PushR(0.0); break;
    default: stacks.PushS(XfmString{nullptr, 0, XfmStringTemporary});
    }
  }
}

// Opens a zeroed integer beneath the integer arguments, so a result can be stored while they are
// still to be popped. Call it before popping any, since it counts all of them.
int32_t* XfmOpenResultSlot(int argumentCount, XfmStacks& stacks, const uint8_t* descriptors)
{
  int held = 0;
  for (int i = 0; i < argumentCount; i++)
    if (XfmArgType(descriptors, i) == XfmTypeInteger && !(XfmArgFlags(descriptors, i) & XfmArgArray))
      held++;
  if (held > stacks.ni)
    held = stacks.ni;
  if (stacks.ni >= XfmExprStackDepth)
  {
    // A full stack sets the fault flag and returns the lowest slot, so the caller always has an
    // address to write to.
    stacks.fault = true;
    return &stacks.ints[0];
  }
  // With 5 integers on the stack and 2 of them arguments, bottom is 3: slots 3 and 4 move to 4 and
  // 5, and slot 3 becomes the result.
  int bottom = stacks.ni - held;
  // The two ranges overlap, which memmove allows and memcpy does not.
  memmove(&stacks.ints[bottom + 1], &stacks.ints[bottom], held * sizeof(int32_t));
  stacks.ni++;
  stacks.ints[bottom] = 0;
  return &stacks.ints[bottom];
}
