// E-mail built-ins: EMSTART makes a message, the setters fill it and EMSEND
// sends and ends it. A handle that EMSTART did not give, or that EMSEND
// spent, makes the setters do nothing and EMSEND give 35.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmMailMessage.h"
#include "xfm/runtime/XfmRuntime.h"

#include <string>

namespace
{
// Longest text argument kept (EMTEXT's text is kept whole).
const size_t MaxMailText = 511;

// Copies a string argument into an own string and cuts it to limit bytes. The copy must be made
// before the temporary is freed, and a null text becomes an empty string.
std::string Text(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d, size_t limit)
{
  XfmString s = XfmArgString(p, index, argc, st, d, nullptr);
  std::string text(s.text ? s.text : "", s.text ? s.length : 0);
  XfmFreeTemporary(s);
  return text.size() > limit ? text.substr(0, limit) : text;
}

int32_t Integer(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d)
{
  return XfmArgInteger(p, index, argc, st, d, nullptr);
}

// A setter of one text: the message's handle and the text.
template <typename Apply> void SetText(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d, Apply apply)
{
  // Both arguments are read before the message is looked up, so an unknown handle consumes the
  // same arguments as a good one and only the change is left out.
  int32_t handle = Integer(p, 0, argc, st, d);
  std::string text = Text(p, 1, argc, st, d, MaxMailText);
  XfmDiscardArgs(2, argc, st, d);
  if (XfmMailMessage* m = XfmFindMail(p, handle))
    apply(*m, text);
}

void Start(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(0, argc, st, d);
  st.PushI(XfmStartMail(p));
}

void Server(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  // Plain assignment: when a program sets the server twice, the last text counts. The other
  // single-value setters work the same way.
  SetText(p, argc, st, d, [](XfmMailMessage& m, const std::string& t) { m.server = t; });
}

void Domain(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  SetText(p, argc, st, d, [](XfmMailMessage& m, const std::string& t) { m.domain = t; });
}

void Sender(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  SetText(p, argc, st, d, [](XfmMailMessage& m, const std::string& t) { m.sender = t; });
}

void RealName(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  SetText(p, argc, st, d, [](XfmMailMessage& m, const std::string& t) { m.realName = t; });
}

void Recipient(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  // Recipients add up instead of replacing each other. Kind 0 marks a To address, and the sender
  // runs one transaction for each of these, in this order.
  SetText(p, argc, st, d, [](XfmMailMessage& m, const std::string& t) { m.recipients.push_back({t, 0}); });
}

void CcRecipient(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  // Kind 1 marks a Cc address. It goes into the same list, but a message with Cc addresses alone
  // is refused by XfmSendMail with 101.
  SetText(p, argc, st, d, [](XfmMailMessage& m, const std::string& t) { m.recipients.push_back({t, 1}); });
}

void Subject(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  SetText(p, argc, st, d, [](XfmMailMessage& m, const std::string& t) { m.subject = t; });
}

void Header(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  // Each call adds one line, which is sent as it stands. A line break inside it makes XfmSendMail
  // refuse the whole message.
  SetText(p, argc, st, d, [](XfmMailMessage& m, const std::string& t) { m.headers.push_back(t); });
}

void Charset(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  // Affects only parts added later, because NewPart copies the character set into each part.
  SetText(p, argc, st, d, [](XfmMailMessage& m, const std::string& t) { m.charset = t; });
}

void NoMime(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int32_t handle = Integer(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  // Nothing here sets the flag back, so it holds until the message is sent.
  if (XfmMailMessage* m = XfmFindMail(p, handle))
    m->noMime = true;
}

// Starts a part with the defaults and the message's present character set. A part added before
// EMCHARSET therefore keeps "US-ASCII", while one added after it gets the new set.
XfmMailPart NewPart(const XfmMailMessage& m)
{
  XfmMailPart part;
  part.kind = 1;
  part.disposition = 1;
  part.base64 = 0;
  part.file = 0;
  part.charset = m.charset.empty() ? "US-ASCII" : m.charset;
  return part;
}

void TextPart(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int32_t handle = Integer(p, 0, argc, st, d);
  std::string text = Text(p, 1, argc, st, d, std::string::npos);
  // The arguments from here on are optional, and the defaults make an inline plain text part
  // without base64. The kind is not checked: outside 1 to 22 the part's header line names no type.
  int kind = argc > 2 ? Integer(p, 2, argc, st, d) : 1;
  std::string name = argc > 3 ? Text(p, 3, argc, st, d, MaxMailText) : "";
  int disposition = argc > 4 ? Integer(p, 4, argc, st, d) : 1;
  int base64 = argc > 5 ? Integer(p, 5, argc, st, d) : 0;
  XfmDiscardArgs(6, argc, st, d);
  XfmMailMessage* m = XfmFindMail(p, handle);
  if (!m)
    return;
  XfmMailPart part = NewPart(*m);
  part.kind = kind;
  part.text = text;
  part.name = name;
  part.disposition = disposition;
  part.base64 = base64;
  m->parts.push_back(part);
}

// Only stores the path. The file is opened when the message is sent, and again for each To
// recipient's copy, so it must stay in place until EMSEND has returned.
void FilePart(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int32_t handle = Integer(p, 0, argc, st, d);
  // The path is kept whole: a shortened path would name another file.
  std::string path = Text(p, 1, argc, st, d, std::string::npos);
  int kind = Integer(p, 2, argc, st, d);
  int disposition = Integer(p, 3, argc, st, d);
  int base64 = Integer(p, 4, argc, st, d);
  XfmDiscardArgs(5, argc, st, d);
  XfmMailMessage* m = XfmFindMail(p, handle);
  if (!m)
    return;
  XfmMailPart part = NewPart(*m);
  part.kind = kind;
  part.name = path;
  part.disposition = disposition;
  part.base64 = base64;
  part.file = 1;
  m->parts.push_back(part);
}

void Send(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int32_t handle = Integer(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  // Taking the message out first spends the handle whatever the result of sending, and lets the
  // slow dialogue run without the root's lock. The message is freed when this function returns.
  std::unique_ptr<XfmMailMessage> m = XfmTakeMail(p, handle);
  st.PushI(m ? XfmSendMail(p, *m) : 35);
}
} // namespace

// The handlers above are local to their source file, so these registrations are what makes them
// reachable. Each number must stay paired with its handler.
void XfmInstallMailBuiltins()
{
  XfmRegisterBuiltin(950, Start);
  XfmRegisterBuiltin(951, Server);
  XfmRegisterBuiltin(1024, Domain);
  XfmRegisterBuiltin(952, Recipient);
  XfmRegisterBuiltin(961, CcRecipient);
  XfmRegisterBuiltin(953, TextPart);
  XfmRegisterBuiltin(954, Sender);
  XfmRegisterBuiltin(955, RealName);
  XfmRegisterBuiltin(956, FilePart);
  XfmRegisterBuiltin(957, Send);
  XfmRegisterBuiltin(958, Subject);
  XfmRegisterBuiltin(962, Header);
  XfmRegisterBuiltin(1003, Charset);
  XfmRegisterBuiltin(1015, NoMime);
}
