// TIOINIT, TIOPUTI/R/S, TIOGETI/R/S and TIOVALIDATE over tagged record lists.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmTaggedRecords.h"
#include "xfm/runtime/XfmRuntime.h"

#include <climits>
#include <cstring>

namespace
{
// Exposes tagged record lists to programs as built-ins that read their arguments, hand the byte
// work to the XfmTio functions and push the results. A list travels as an ordinary string whose
// length counts its binary bytes, so Bytes and Size turn it into the pointer and size those
// functions take. Put and Get are templates over the kind of value and share one body for
// integers, reals and strings. Both read the list first and free it after the last use of its
// bytes.
const uint8_t* Bytes(const XfmString& s)
{
  return (const uint8_t*)s.text;
}

// A length of zero or below becomes 0, so a negative one never turns into a huge size_t.
size_t Size(const XfmString& s)
{
  return s.length > 0 ? (size_t)s.length : 0;
}

void Init(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(0, argc, st, d);
  st.PushS(XfmMakeString("", 1));
}

// Kinds of value: integer, real, string.
enum class Kind
{
  Integer,
  Real,
  String
};

template <Kind K>
void Put(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmString list = XfmArgString(p, 0, argc, st, d, nullptr);
  int32_t tag = XfmArgInteger(p, 1, argc, st, d, nullptr);
  std::string value;
  if (K == Kind::Integer)
    value = XfmTioIntegerBytes(XfmArgInteger(p, 2, argc, st, d, nullptr));
  else if (K == Kind::Real)
  {
    // The real is stored as its raw bytes in memory order, which Get copies back the same way.
    double r = XfmArgReal(p, 2, argc, st, d, nullptr);
    value.assign((const char*)&r, sizeof r);
  }
  else
  {
    XfmString s = XfmArgString(p, 2, argc, st, d, nullptr);
    // The bytes are copied into value before s is freed, since the field is written later.
    value.assign(s.text ? s.text : "", Size(s));
    XfmFreeTemporary(s);
  }
  XfmDiscardArgs(3, argc, st, d);
  std::string result;
  // A tag of 0 would end the list; a list too long for a string is given back unchanged.
  if (tag < 1 || Size(list) + value.size() + 12 > (size_t)INT32_MAX)
  {
    // The result is rebuilt from the well-formed fields plus a fresh end byte, so bytes after the
    // first end byte or malformed field are dropped.
    size_t good = XfmTioFieldBytes(Bytes(list), Size(list));
    result.assign(list.text ? list.text : "", good);
    result.push_back(0);
  }
  else
    result = XfmTioPut(Bytes(list), Size(list), (uint32_t)tag, (const uint8_t*)value.data(), value.size());
  XfmFreeTemporary(list);
  st.PushS(XfmMakeString(result.data(), (int32_t)result.size()));
}

template <Kind K>
void Get(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmString list = XfmArgString(p, 0, argc, st, d, nullptr);
  int32_t tag = XfmArgInteger(p, 1, argc, st, d, nullptr);
  XfmDiscardArgs(2, argc, st, d);
  XfmTioField field;
  bool found = tag >= 1 && XfmTioFind(Bytes(list), Size(list), (uint32_t)tag, &field);
  // The found flag goes first, so for an integer field the value lies above it on the same stack.
  st.PushI(found ? 1 : 0);
  const uint8_t* value = found ? Bytes(list) + field.value : nullptr;
  if (K == Kind::Integer)
  {
    uint32_t v = 0;
    // Lowest byte first and without sign extension: the bytes 2C 01 give 300, and a single 80
    // gives 128. Bytes after the fourth are ignored, and a missing field gives 0.
    for (size_t i = 0; found && i < field.length && i < 4; i++)
      v |= (uint32_t)value[i] << (8 * i);
    st.PushI((int32_t)v);
  }
  else if (K == Kind::Real)
  {
    // A field shorter than a real gives its bytes, the rest 0.
    uint8_t bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (found)
      memcpy(bytes, value, field.length < 8 ? field.length : 8);
    double r;
    memcpy(&r, bytes, sizeof r);
    st.PushR(r);
  }
  else
    st.PushS(found ? XfmMakeString((const char*)value, (int32_t)field.length) : XfmString{nullptr, 0, XfmStringTemporary});
  // Freed last because value points into the list's own text.
  XfmFreeTemporary(list);
}

void Validate(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmString list = XfmArgString(p, 0, argc, st, d, nullptr);
  int32_t maxTag = XfmArgInteger(p, 1, argc, st, d, nullptr);
  int32_t maxField = XfmArgInteger(p, 2, argc, st, d, nullptr);
  int32_t maxList = XfmArgInteger(p, 3, argc, st, d, nullptr);
  XfmDiscardArgs(4, argc, st, d);
  st.PushI(XfmTioValidate(Bytes(list), Size(list), maxTag, maxField, maxList));
  XfmFreeTemporary(list);
}
} // namespace

void XfmInstallTaggedRecordBuiltins()
{
  XfmRegisterBuiltin(257, Init);
  XfmRegisterBuiltin(258, Put<Kind::Integer>);
  XfmRegisterBuiltin(259, Put<Kind::Real>);
  XfmRegisterBuiltin(260, Put<Kind::String>);
  XfmRegisterBuiltin(254, Get<Kind::Integer>);
  XfmRegisterBuiltin(255, Get<Kind::Real>);
  XfmRegisterBuiltin(256, Get<Kind::String>);
  XfmRegisterBuiltin(1021, Validate);
}
