// The table of built-in functions and the calling contract between the
// machine and the built-ins.
#pragma once

#include "xfm/runtime/XfmOpcodes.h"
#include "xfm/runtime/XfmProgram.h"

#include <cstdint>

// One row of the built-in table.
struct XfmBuiltin
{
  char name[62];       // upper case
  int16_t id;          // function number; several names may share one
  uint8_t resultType;  // 1 none, 2 string, 3 integer, 4 real
  uint8_t minArgs;     // minimum argument count
  uint8_t maxArgs;     // maximum; 99 for open-ended
  const char* letters; // argument letters
};

// Rows in the table.
const int XfmBuiltinCount = 325;
extern const XfmBuiltin XfmBuiltinTable[XfmBuiltinCount];

// First row whose name matches without regard to case, or null.
const XfmBuiltin* XfmFindBuiltin(const char* name);
// First row with that id, or null.
const XfmBuiltin* XfmFindBuiltinById(int id);

// A built-in's function: pops its arguments, pushes its result and outputs.
typedef void (*XfmBuiltinFunction)(XfmProcess* process, int argumentCount, XfmStacks& stacks,
                                   const uint8_t* descriptors);

// Registers the function of an id (each family registers its own from its
// own file); the last registration wins.
void XfmRegisterBuiltin(int id, XfmBuiltinFunction function);

// Runs the built-in with that id; an id without a function stops the
// program with "Call of unknown library function %d".
void XfmCallBuiltin(XfmProcess* process, int id, int argumentCount, XfmStacks& stacks,
                    const uint8_t* descriptors);

// Argument routines. The index counts from 0; arguments lie first on top.
// Too few arguments: fatal error, the flag is set and 0 / 0.0 / "" results.
int32_t XfmArgInteger(XfmProcess* process, int index, int argumentCount, XfmStacks& stacks,
                      const uint8_t* descriptors, bool* error);
double XfmArgReal(XfmProcess* process, int index, int argumentCount, XfmStacks& stacks,
                  const uint8_t* descriptors, bool* error);
XfmString XfmArgString(XfmProcess* process, int index, int argumentCount, XfmStacks& stacks,
                       const uint8_t* descriptors, bool* error);
int XfmPopStringToBuffer(XfmStacks& stacks, char* buffer, int size);
char* XfmPopStringCopy(XfmStacks& stacks);
void XfmPushStringCopy(XfmStacks& stacks, const char* text);
void XfmPushStringOwned(XfmStacks& stacks, char* text);
void XfmDiscardArgs(int first, int argumentCount, XfmStacks& stacks, const uint8_t* descriptors);
void XfmPushDefaultOutputs(int first, int argumentCount, XfmStacks& stacks, const uint8_t* descriptors);
int32_t* XfmOpenResultSlot(int argumentCount, XfmStacks& stacks, const uint8_t* descriptors);

// Value type and flags of the index-th argument descriptor.
inline int XfmArgType(const uint8_t* descriptors, int index)
{
  return descriptors[index * 8];
}
inline int XfmArgFlags(const uint8_t* descriptors, int index)
{
  return descriptors[index * 8 + 4];
}
