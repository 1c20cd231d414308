// What the formatted-text fuzz target does with one input, shared with the
// corpus replay and the tests: built-ins called straight through the
// dispatcher on a loaded (empty) program, and the text search query.
//
// An input is up to three parts separated by NUL bytes: a format (also
// parsed as a search query), an input text (scanned, and matched against
// the query), and seed bytes that choose the argument types and values.
#pragma once

#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmFormattedIo.h"
#include "xfm/library/XfmSearchQuery.h"
#include "xfm/runtime/XfmObjectFile.h"
#include "xfm/runtime/XfmOpcodes.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// One argument of a direct call: a value of a type, or an output position.
struct XfmCallValue
{
  int type;
  int32_t integer;
  double real;
  std::string text;
  bool output;
};

inline XfmCallValue XfmCallInteger(int32_t v)
{
  return XfmCallValue{XfmTypeInteger, v, 0.0, std::string(), false};
}
inline XfmCallValue XfmCallReal(double v)
{
  return XfmCallValue{XfmTypeReal, 0, v, std::string(), false};
}
inline XfmCallValue XfmCallText(const std::string& v)
{
  return XfmCallValue{XfmTypeString, 0, 0.0, v, false};
}
inline XfmCallValue XfmCallOutput(int type)
{
  return XfmCallValue{type, 0, 0.0, std::string(), true};
}

// What a call left: its result, its outputs in argument order, the text it
// printed and whether it stopped the program.
struct XfmCallResult
{
  int32_t integer = 0;
  std::string text;
  std::vector<XfmOutputValue> outputs;
  std::string printed;
  bool stopped = false;
  bool stacksBalanced = true;
};

// A runtime with a program of one empty main function, whose output is kept.
class XfmBuiltinCaller
{
public:
  XfmBuiltinCaller()
  {
    // The loader adds an extension to a name without one.
    char name[] = "/tmp/kavex-xfm-callerXXXXXX.qox";
    int fd = mkstemps(name, 4);
    if (fd < 0)
      return;
    close(fd);
    XfmCodeBuilder code;
    code.PushInt(0).Op(XfmOpReturn);
    XfmObjectWriter w;
    w.WriteFunctionHeader("MAIN", XfmTypeInteger, (int32_t)code.code.size(), 0, 0, 0, 0);
    w.WriteCode(code.code);
    w.WriteEndFunction();
    w.WriteEndOfFile();
    loaded = w.SaveTo(name) && runtime.LoadObjectFile(name, nullptr) == 0;
    unlink(name);
    if (loaded)
      runtime.SetOutputCallback(this, Keep);
  }

  bool Loaded() const { return loaded; }
  XfmProcess* Process() const { return runtime.Process(); }

  XfmCallResult Call(const char* builtinName, const std::vector<XfmCallValue>& args)
  {
    XfmCallResult r;
    const XfmBuiltin* row = XfmFindBuiltin(builtinName);
    if (!row || !loaded || args.size() > (size_t)XfmExprStackDepth)
      return r;
    int32_t ints[XfmExprStackDepth];
    double reals[XfmExprStackDepth];
    XfmString strings[XfmExprStackDepth];
    XfmArray* arrays[XfmExprStackDepth];
    XfmStacks st{ints, reals, strings, arrays, 0, 0, 0, 0, false, false, nullptr};
    std::vector<uint8_t> d(args.size() * XfmArgDescriptorSize + 8, 0);
    for (size_t k = 0; k < args.size(); k++)
    {
      d[k * XfmArgDescriptorSize] = (uint8_t)args[k].type;
      d[k * XfmArgDescriptorSize + 4] = args[k].output ? XfmArgReference : 0;
    }
    // The first argument lies on top.
    for (size_t k = args.size(); k-- > 0;)
    {
      const XfmCallValue& v = args[k];
      if (v.output)
        continue;
      if (v.type == XfmTypeInteger)
        st.PushI(v.integer);
      else if (v.type == XfmTypeReal)
        st.PushR(v.real);
      else
        st.PushS(XfmMakeString(v.text.data(), (int32_t)v.text.size()));
    }
    printed.clear();
    XfmProcess* p = runtime.Process();
    XfmCallBuiltin(p, row->id, (int)args.size(), st, d.data());
    r.printed = printed;
    r.stopped = p->stopped != 0;
    // Outputs lie above the result, the last one on top.
    for (size_t k = args.size(); k-- > 0;)
    {
      if (!args[k].output)
        continue;
      XfmOutputValue o{args[k].type, 0, 0.0, std::string()};
      if (o.type == XfmTypeInteger)
        o.integer = st.PopI();
      else if (o.type == XfmTypeReal)
        o.real = st.PopR();
      else
      {
        XfmString s = st.PopS();
        o.text.assign(s.text ? s.text : "", s.text ? s.length : 0);
        XfmFreeTemporary(s);
      }
      r.outputs.insert(r.outputs.begin(), o);
    }
    if (row->resultType == XfmTypeString)
    {
      XfmString s = st.PopS();
      r.text.assign(s.text ? s.text : "", s.text ? s.length : 0);
      XfmFreeTemporary(s);
    }
    else if (row->resultType == XfmTypeInteger)
      r.integer = st.PopI();
    else if (row->resultType == XfmTypeReal)
      st.PopR();
    r.stacksBalanced = st.ni + st.nr + st.ns + st.na == 0 && !st.fault;
    while (st.ns > 0)
    {
      XfmString s = st.PopS();
      XfmFreeTemporary(s);
    }
    return r;
  }

private:
  static void Keep(void* context, const char* text) { ((XfmBuiltinCaller*)context)->printed += text; }

  XfmRuntime runtime;
  bool loaded = false;
  std::string printed;
};

// Runs one fuzz input; 0 always (a fault is the sanitizer's to report).
inline int RunXfmFormatInput(const uint8_t* data, size_t size)
{
  std::string parts[3];
  size_t part = 0;
  for (size_t i = 0; i < size; i++)
  {
    if (data[i] == 0 && part < 2)
      part++;
    else
      parts[part] += (char)data[i];
  }
  const std::string& format = parts[0];
  const std::string& input = parts[1];
  const std::string& seed = parts[2];
  auto seedByte = [&](size_t k) { return seed.empty() ? (int)k * 37 : (uint8_t)seed[k % seed.size()]; };

  XfmBuiltinCaller caller;
  if (!caller.Loaded())
    return 0;
  // FORMAT with up to eight values of the seed's types.
  std::vector<XfmCallValue> args{XfmCallText(format)};
  int count = seedByte(0) % 9;
  for (int k = 1; k <= count; k++)
  {
    int b = seedByte((size_t)k);
    if (b % 3 == 0)
      args.push_back(XfmCallInteger((int32_t)(b * 2654435761u)));
    else if (b % 3 == 1)
      args.push_back(XfmCallReal(b % 7 == 0 ? 1e300 * b : (b - 128) * 1234.5678e-3));
    else
      args.push_back(XfmCallText(input.substr(0, (size_t)b)));
  }
  caller.Call("FORMAT", args);
  // SSCANF and SCAN into outputs of the seed's types.
  std::vector<XfmCallValue> scan{XfmCallText(input), XfmCallText(format)};
  for (int k = 0; k < count + 1; k++)
    scan.push_back(XfmCallOutput(XfmTypeString + seedByte((size_t)k + 9) % 3));
  caller.Call("SSCANF", scan);
  scan.erase(scan.begin() + 1);
  caller.Call("SCAN", scan);
  // The format as a search query, matched against the input.
  XfmSearchQuery query;
  if (query.Parse(format.c_str()) == 0)
  {
    query.Match(input.data(), input.size());
    query.Match(format.data(), format.size());
  }
  return 0;
}
