// Symbol tables: variables of the current scope and the globals, functions,
// labels, the callee table and the call references for linking.
#include "xfm/compiler/XfmCompilerState.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace
{
// The cut to 61 characters applies to stored and searched names alike, so two names that differ
// only from the 62nd character on become the same symbol.
std::string Upper(const std::string& name)
{
  std::string out = name.substr(0, 61);
  for (char& c : out)
    c = (char)toupper((unsigned char)c);
  return out;
}

void SetName(XfmVariableSymbol* v, const std::string& name)
{
  std::string upper = Upper(name);
  // The zero fill supplies the terminator, because the copy takes only the characters. The field
  // must therefore hold at least 62 bytes.
  memset(v->name, 0, sizeof v->name);
  memcpy(v->name, upper.c_str(), upper.size());
}

void Append(std::vector<std::unique_ptr<XfmVariableSymbol>>& list, std::unique_ptr<XfmVariableSymbol> v)
{
  // The old last element is linked before the push, while back() still means it. The symbols live
  // on the heap, so these raw next pointers stay valid when the vector reallocates.
  if (!list.empty())
    list.back()->next = v.get();
  list.push_back(std::move(v));
}
} // namespace

// Does not look for an existing symbol of that name. Lookups return the first match, so a second
// symbol with the same name takes a number but is not found by name.
XfmVariableSymbol* XfmCompilerState::DeclareVariable(const std::string& name, int type)
{
  std::unique_ptr<XfmVariableSymbol> v(new XfmVariableSymbol());
  SetName(v.get(), name);
  v->type = type;
  XfmVariableSymbol* made = v.get();
  if (function)
  {
    // The size before the append makes the number equal to the index in locals: the first local is
    // 0.
    v->number = (int)function->locals.size();
    Append(function->locals, std::move(v));
  }
  else
  {
    v->number = globalCount++;
    v->flags = XfmSymbolGlobal;
    Append(globals, std::move(v));
  }
  return made;
}

XfmVariableSymbol* XfmCompilerState::FindLocal(const std::string& name) const
{
  if (!function)
    return nullptr;
  // strcasecmp ignores case but not length. Stored names are cut by Upper, so a longer name
  // matches only if the caller cut it first, as FindVariable does.
  for (const auto& v : function->locals)
    if (strcasecmp(v->name, name.c_str()) == 0)
      return v.get();
  return nullptr;
}

XfmVariableSymbol* XfmCompilerState::FindGlobal(const std::string& name) const
{
  for (const auto& v : globals)
    if (strcasecmp(v->name, name.c_str()) == 0)
      return v.get();
  return nullptr;
}

// A global that a function uses gets an alias among the function's locals.
XfmVariableSymbol* XfmCompilerState::FindVariable(const std::string& name, bool reachGlobals)
{
  std::string upper = Upper(name);
  // Locals come first, so they hide globals of the same name. An alias made by an earlier call is
  // also found here, which keeps a function from getting a second one for the same global.
  if (XfmVariableSymbol* local = FindLocal(upper))
    return local;
  // Outside a function the globals are searched whatever reachGlobals says; inside one, false ends
  // the search at the locals.
  if (!reachGlobals || !function)
    return function ? nullptr : FindGlobal(upper);
  XfmVariableSymbol* global = FindGlobal(upper);
  if (!global)
    return nullptr;
  std::unique_ptr<XfmVariableSymbol> alias(new XfmVariableSymbol());
  memcpy(alias->name, global->name, sizeof alias->name);
  alias->type = global->type;
  alias->dimensionCount = global->dimensionCount;
  alias->dimensions[0] = global->dimensions[0];
  alias->dimensions[1] = global->dimensions[1];
  alias->flags = XfmSymbolGlobal;
  // The alias is numbered among the locals, not with the global's number: after three locals it is
  // 3.
  alias->number = (int)function->locals.size();
  XfmVariableSymbol* made = alias.get();
  Append(function->locals, std::move(alias));
  return made;
}

XfmFunctionSymbol* XfmCompilerState::FindFunction(const std::string& name) const
{
  for (const auto& f : functions)
    if (strcasecmp(f->name.c_str(), name.c_str()) == 0)
      return f.get();
  return nullptr;
}

// Needs a current function. Flag 1 marks the label as generated, and ProgramLabel skips such
// labels when it compares names.
int XfmCompilerState::NewLabel()
{
  XfmLabelSymbol label;
  label.number = (int)function->labels.size();
  label.name = "$" + std::to_string(label.number);
  label.flags = 1;
  function->labels.push_back(label);
  return label.number;
}

// Creates the label at its first mention, so a number can be handed out before PlaceLabel gives it
// an offset.
int XfmCompilerState::ProgramLabel(const std::string& name)
{
  std::string upper = Upper(name);
  for (const XfmLabelSymbol& label : function->labels)
    if (!(label.flags & 1) && label.name == upper)
      return label.number;
  XfmLabelSymbol label;
  label.number = (int)function->labels.size();
  label.name = upper;
  function->labels.push_back(label);
  return label.number;
}

void XfmCompilerState::PlaceLabel(int number)
{
  if (!function)
    return;
  XfmLabelSymbol& label = function->labels[number];
  // Flag 2 means placed. A second placement is reported and the first offset stays.
  if (label.flags & 2)
  {
    LabelError("Label defined more than once: %s", label.name.c_str());
    return;
  }
  label.flags |= 2;
  label.offset = (int32_t)function->code.size();
  if (flags & XfmCompileCodeListing)
  {
    char text[120];
    if (label.flags & 1)
      snprintf(text, sizeof text, "%s:\tLABEL\t%d", label.name.c_str(), label.number);
    else
      snprintf(text, sizeof text, "%s:\tLABEL", label.name.c_str());
    Listing(text);
  }
}

// Returns the position in the function's callee list, adding the name if it is new. Entries are
// only appended here, so indexes given out earlier still hold.
int XfmCompilerState::CalleeIndex(const std::string& name)
{
  std::string upper = Upper(name);
  for (size_t i = 0; i < function->callees.size(); i++)
    if (function->callees[i] == upper)
      return (int)i;
  function->callees.push_back(upper);
  return (int)function->callees.size() - 1;
}

void XfmCompilerState::AddCallReference(const std::string& name, int count)
{
  std::string upper = Upper(name);
  for (XfmCallReference& call : calls)
    if (call.name == upper)
    {
      // Keeps the range of argument counts over the calls to one name: calls with 3, 2 and 5
      // arguments leave fewest 2 and most 5.
      if (count < call.fewest)
        call.fewest = count;
      if (count > call.most)
        call.most = count;
      return;
    }
  XfmCallReference call;
  call.name = upper;
  call.fewest = call.most = count;
  calls.push_back(call);
}
