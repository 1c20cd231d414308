// E-mail messages of XFM programs: the message EMSTART makes and the setters
// fill, the table that maps a program's message handles to messages, and the
// SMTP sender that EMSEND runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct XfmProcess;

struct XfmMailRecipient
{
  std::string address; // as given
  int kind;            // 0 To, 1 Cc
};

struct XfmMailPart
{
  int kind;            // content kind 1 to 22 (others: no type)
  int disposition;     // file parts: 1 inline, 2 attachment, else none
  std::string text;    // text parts: the whole text
  std::string name;    // file parts: the path; text parts: kept, not used
  int base64;          // non-zero: the body is sent in base64
  int file;            // 1 file part, 0 text part
  std::string charset; // the message's character set when added, else "US-ASCII"
};

struct XfmMailMessage
{
  std::vector<XfmMailRecipient> recipients; // in the order added
  std::vector<XfmMailPart> parts;           // in the order added
  std::vector<std::string> headers;         // extra header lines, sent as they are
  std::string sender;                       // sender address
  std::string realName;                     // sender's display name
  std::string server;                       // server name or dotted address
  std::string domain;                       // sent with HELO
  std::string subject;
  std::string charset;                      // empty until EMCHARSET
  bool noMime = false;                      // no MIME headers and no part headers
};

// The messages of one program, by handle; handles are never reused.
struct XfmMailTable
{
  std::map<int32_t, std::unique_ptr<XfmMailMessage>> messages;
  int32_t nextHandle = 1;
};

// A new message: its handle, or 0 when out of memory.
int32_t XfmStartMail(XfmProcess* process);
// The message of a handle, or null for one EMSTART did not give or EMSEND spent.
XfmMailMessage* XfmFindMail(XfmProcess* process, int32_t handle);
// Takes a message out of the table; null when there is none.
std::unique_ptr<XfmMailMessage> XfmTakeMail(XfmProcess* process, int32_t handle);
// Frees the root's table (at the end of the process).
void XfmFreeMailTable(XfmProcess* process);

// The multipart boundary.
extern const char* const XfmMailBoundary;
// "Content-type: " and the type of a part's kind.
std::string XfmMailContentType(const XfmMailPart& part);
// Base64 lines of 76 characters, from blocks of 57 bytes.
std::vector<std::string> XfmBase64Lines(const std::string& bytes);

// Sends a message with the SMTP dialogue; the result code of EMSEND.
int XfmSendMail(XfmProcess* process, const XfmMailMessage& message);
