// Compiles XFM source text in memory for the compiler tests: the object
// bytes, every message and listing line, the error count and first error
// line, and the globals the compiler declared.
#pragma once

#include "xfm/compiler/XfmCompiler.h"
#include "xfm/compiler/XfmSourceReader.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct CompiledText
{
  int errors = 0;
  int firstErrorLine = 0;
  std::vector<uint8_t> bytes;
  std::vector<std::string> messages;
  std::vector<std::string> listing;
  std::vector<std::string> globals; // names in declaration order
};

// A host global: name, type and flags as DeclarePredefinedGlobal takes them.
struct HostGlobal
{
  std::string name;
  int type;
  int flags;
};

inline void KeepBytes(void* user, const uint8_t* bytes, int count)
{
  CompiledText* out = static_cast<CompiledText*>(user);
  out->bytes.insert(out->bytes.end(), bytes, bytes + count);
}

inline void KeepListing(void* user, const char* text)
{
  static_cast<CompiledText*>(user)->listing.push_back(text);
}

inline void KeepMessage(void* user, const char* text)
{
  static_cast<CompiledText*>(user)->messages.push_back(text);
}

// The project's own globals, declared before every program it compiles.
inline std::vector<HostGlobal> ProjectGlobals()
{
  return {{"RECORDNUMBER", XfmTypeInteger, 1}, {"MISSINGVALUE", XfmTypeReal, 1}, {"DOINGSCORE", XfmTypeInteger, 1}};
}

// Compiles text (or, when path is given, that file) with the listing callback set.
inline CompiledText CompileText(const std::string& text, int flags = 0,
                                const std::vector<HostGlobal>& hosts = ProjectGlobals(), bool listing = true,
                                const std::string& includeDirectory = std::string())
{
  CompiledText out;
  XfmSourceReader reader;
  if (!includeDirectory.empty())
    reader.SetIncludeDirectory(includeDirectory.c_str());
  reader.AddText(text.c_str());
  XfmCompiler compiler;
  for (const HostGlobal& host : hosts)
    compiler.DeclarePredefinedGlobal(host.name.c_str(), host.type, host.flags);
  out.errors = compiler.CompileAndLink(&out, flags, &reader, KeepBytes, listing ? KeepListing : nullptr, KeepMessage);
  out.firstErrorLine = compiler.FirstErrorLine();
  for (const XfmVariableSymbol* v = compiler.FirstGlobal(); v; v = v->next)
    out.globals.push_back(v->name);
  return out;
}

// The record types of an object image, in order.
inline std::vector<int> RecordTypes(const std::vector<uint8_t>& bytes)
{
  std::vector<int> types;
  size_t at = 0;
  while (at + 8 <= bytes.size())
  {
    int32_t type = (int32_t)(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | (uint32_t)bytes[at + 3] << 24);
    int32_t length = (int32_t)(bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | (uint32_t)bytes[at + 7] << 24);
    types.push_back(type);
    at += 8 + (size_t)length;
  }
  return types;
}
