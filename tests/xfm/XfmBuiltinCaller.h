// Calls one built-in through the dispatcher, as compiled code does, with
// integer, real, string and array arguments and output positions, and
// gives back its result, its outputs, the text it printed and whether it
// stopped the program.
#pragma once

#include "XfmTestSupport.h"
#include "xfm/library/XfmBuiltinTable.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

struct Arg
{
  int type = XfmTypeInteger;
  int32_t i = 0;
  double r = 0;
  std::string s;
  bool output = false;
  XfmArray* array = nullptr;
};

inline Arg Int(int32_t v)
{
  Arg a;
  a.i = v;
  return a;
}
inline Arg Real(double v)
{
  Arg a;
  a.type = XfmTypeReal;
  a.r = v;
  return a;
}
inline Arg Text(const std::string& v)
{
  Arg a;
  a.type = XfmTypeString;
  a.s = v;
  return a;
}
inline Arg Output(int type)
{
  Arg a;
  a.type = type;
  a.output = true;
  return a;
}
inline Arg WholeArray(XfmArray* array, bool output = false)
{
  Arg a;
  a.type = array->type;
  a.array = array;
  a.output = output;
  return a;
}

struct CallResult
{
  int32_t integer = 0;
  double real = 0;
  std::string text;
  std::vector<int32_t> intOutputs;
  std::vector<double> realOutputs;
  std::vector<std::string> textOutputs;
  std::string printed;
  bool stopped = false;
};

// A loaded empty program to call built-ins in; its process has the tables a
// loaded program has.
struct BuiltinCaller
{
  Harness h;
  BuiltinCaller()
  {
    std::vector<TestFunction> f(1);
    f[0].code.PushInt(0).Op(XfmOpReturn);
    EXPECT_EQ(h.LoadProgram(f, UsualGlobals()), 0);
  }
  XfmProcess* Process() { return h.runtime.Process(); }

  CallResult Call(const char* name, const std::vector<Arg>& args)
  {
    const XfmBuiltin* row = XfmFindBuiltin(name);
    EXPECT_NE(row, nullptr) << name;
    if (!row)
      return CallResult();
    int32_t ints[XfmExprStackDepth];
    double reals[XfmExprStackDepth];
    XfmString strings[XfmExprStackDepth];
    XfmArray* arrays[XfmExprStackDepth];
    XfmStacks st{ints, reals, strings, arrays, 0, 0, 0, 0, false, false, nullptr};
    std::vector<uint8_t> d(args.size() * XfmArgDescriptorSize + 8, 0);
    for (size_t k = 0; k < args.size(); k++)
    {
      d[k * XfmArgDescriptorSize] = (uint8_t)args[k].type;
      d[k * XfmArgDescriptorSize + 4] =
        (uint8_t)((args[k].output ? XfmArgReference : 0) | (args[k].array ? XfmArgArray : 0));
    }
    for (size_t k = args.size(); k-- > 0;)
    {
      const Arg& v = args[k];
      if (v.array)
        st.PushA(v.array);
      else if (v.output)
        continue;
      else if (v.type == XfmTypeInteger)
        st.PushI(v.i);
      else if (v.type == XfmTypeReal)
        st.PushR(v.r);
      else
        st.PushS(XfmMakeString(v.s.data(), (int32_t)v.s.size()));
    }
    XfmProcess* p = Process();
    h.output.clear();
    XfmCallBuiltin(p, row->id, (int)args.size(), st, d.data());
    CallResult r;
    r.printed = h.output;
    r.stopped = p->stopped != 0;
    // Outputs lie above the result, the last on top.
    for (size_t k = args.size(); k-- > 0;)
    {
      const Arg& v = args[k];
      if (!v.output || v.array)
        continue;
      if (v.type == XfmTypeInteger)
        r.intOutputs.insert(r.intOutputs.begin(), st.PopI());
      else if (v.type == XfmTypeReal)
        r.realOutputs.insert(r.realOutputs.begin(), st.PopR());
      else
      {
        XfmString s = st.PopS();
        r.textOutputs.insert(r.textOutputs.begin(), std::string(s.text ? s.text : "", s.length));
        XfmFreeTemporary(s);
      }
    }
    if (row->resultType == XfmTypeString)
    {
      XfmString s = st.PopS();
      r.text.assign(s.text ? s.text : "", s.length);
      XfmFreeTemporary(s);
    }
    else if (row->resultType == XfmTypeInteger)
      r.integer = st.PopI();
    else if (row->resultType == XfmTypeReal)
      r.real = st.PopR();
    EXPECT_EQ(st.ni + st.nr + st.ns + st.na, 0) << name << ": the stacks are left as they were";
    EXPECT_FALSE(st.fault) << name;
    return r;
  }
};

// An array owned by a test.
struct TestArray
{
  XfmArray a{};
  TestArray(int type, int dims, int32_t dim1, int32_t dim2 = 1) { XfmAllocateArray(&a, type, dims, dim1, dim2); }
  ~TestArray() { XfmFreeArray(&a); }
  TestArray(const TestArray&) = delete;
  TestArray& operator=(const TestArray&) = delete;
  double* Reals() { return (double*)a.data; }
  int32_t* Ints() { return (int32_t*)a.data; }
  XfmString* Strings() { return (XfmString*)a.data; }
  std::string StringAt(int i) { return std::string(Strings()[i].text ? Strings()[i].text : "", Strings()[i].length); }
  void SetString(int i, const std::string& s)
  {
    free(Strings()[i].text);
    Strings()[i] = XfmMakeString(s.data(), (int32_t)s.size());
    Strings()[i].flags = 0;
  }
};

// Asks a process to stop from another thread after a delay, as THREADSTOP
// or the host does; the thread is joined when this goes.
struct DelayedStop
{
  std::thread thread;
  DelayedStop(XfmProcess* p, int milliseconds)
    : thread([p, milliseconds] {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        p->stopped = 1;
      })
  {
  }
  ~DelayedStop() { thread.join(); }
};
