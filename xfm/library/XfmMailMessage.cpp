// The message table of a program, content types and base64 lines.
#include "xfm/library/XfmMailMessage.h"
#include "xfm/runtime/XfmProgram.h"

#include <mutex>
#include <new>

// Keeps a program's unsent messages by handle and prepares content types and base64 text for the
// sender. The table hangs on the root process, is made by the first XfmStartMail and is guarded by
// the root's lock during each start, find and take. A message is started, found by the setters,
// then taken out once for sending.
const char* const XfmMailBoundary = "UPIMSRGSo5";

int32_t XfmStartMail(XfmProcess* p)
{
  XfmProcess* root = p->root;
  std::lock_guard<std::recursive_mutex> hold(root->lock);
  try
  {
    if (!root->mail)
      root->mail = new XfmMailTable();
    // Stopping here keeps the increment below from overflowing; 0 is free to mean failure because
    // handles start at 1.
    if (root->mail->nextHandle == INT32_MAX)
      return 0;
    int32_t handle = root->mail->nextHandle++;
    root->mail->messages[handle].reset(new XfmMailMessage());
    return handle;
  }
  catch (const std::bad_alloc&)
  {
    return 0;
  }
}

// The table keeps ownership: the pointer is good only until the message is taken or the table is
// freed, and the lock is released on return.
XfmMailMessage* XfmFindMail(XfmProcess* p, int32_t handle)
{
  XfmProcess* root = p->root;
  std::lock_guard<std::recursive_mutex> hold(root->lock);
  if (!root->mail)
    return nullptr;
  auto found = root->mail->messages.find(handle);
  return found == root->mail->messages.end() ? nullptr : found->second.get();
}

std::unique_ptr<XfmMailMessage> XfmTakeMail(XfmProcess* p, int32_t handle)
{
  XfmProcess* root = p->root;
  std::lock_guard<std::recursive_mutex> hold(root->lock);
  std::unique_ptr<XfmMailMessage> message;
  if (!root->mail)
    return message;
  auto found = root->mail->messages.find(handle);
  if (found != root->mail->messages.end())
  {
    message = std::move(found->second);
    root->mail->messages.erase(found);
  }
  return message;
}

// Works on the given process itself and not on its root, so it must be called with the root.
void XfmFreeMailTable(XfmProcess* p)
{
  delete p->mail;
  p->mail = nullptr;
}

std::string XfmMailContentType(const XfmMailPart& part)
{
  static const char* const types[] = {
    nullptr, "text/plain; charset=", "audio/basic", "video/msvideo", "image/x-MS-bmp", "image/gif", "image/jpeg",
    "video/mpeg", "audio/x-midi", "application/x-stuffit", "audio/wav", "application/x-zip-compressed", "audio/aiff",
    "audio/x-pn-realaudio", "audio/x-pn-realaudio-plugin", "audio/x-mpeg", "audio/x_mpegurl",
    "application/vocaltec-media-format", "audio/voxware", "image/tiff", "application/octet-stream",
    "text/html; charset=", "message/rfc822"};
  std::string line = "Content-type: ";
  if (part.kind >= 1 && part.kind <= 22)
  {
    line += types[part.kind];
    // These two types end in "charset=" and need the name after them.
    if (part.kind == 1 || part.kind == 21)
      line += part.charset;
  }
  return line;
}

std::vector<std::string> XfmBase64Lines(const std::string& bytes)
{
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // 57 is a multiple of 3, so padding can occur only in the last line.
  const size_t BlockBytes = 57;
  std::vector<std::string> lines;
  for (size_t block = 0; block < bytes.size(); block += BlockBytes)
  {
    size_t end = block + BlockBytes < bytes.size() ? block + BlockBytes : bytes.size();
    std::string line;
    for (size_t k = block; k < end; k += 3)
    {
      // Without the cast to unsigned, bytes above 127 could be sign-extended and spoil the group.
      uint32_t a = (uint8_t)bytes[k];
      uint32_t b = k + 1 < end ? (uint8_t)bytes[k + 1] : 0;
      uint32_t c = k + 2 < end ? (uint8_t)bytes[k + 2] : 0;
      // "Hi" gives 0x486900, whose six-bit parts 18, 6 and 36 are "SGk"; the absent third byte
      // becomes "=".
      uint32_t group = a << 16 | b << 8 | c;
      line += alphabet[group >> 18 & 63];
      line += alphabet[group >> 12 & 63];
      line += k + 1 < end ? alphabet[group >> 6 & 63] : '=';
      line += k + 2 < end ? alphabet[group & 63] : '=';
    }
    lines.push_back(line);
  }
  return lines;
}
