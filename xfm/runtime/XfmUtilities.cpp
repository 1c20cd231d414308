/*
 * Edits text in place or into bounded buffers, converts numbers, and resolves IPv4 addresses,
 * keeping no state of its own between calls. The encode and decode pair lets bytes that include
 * zeros travel as NUL-terminated text. Number formatting finishes through the bounded copy. The
 * own-address routine gets the machine's name and passes it to the host lookup; both use a hook
 * from the network settings when one is set, and the system call otherwise.
 */
#include "xfm/runtime/XfmUtilities.h"
#include "xfm/runtime/XfmNetworkSeam.h"
#include "xfm/library/XfmThreads.h"

#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <thread>
#include <unistd.h>

void XfmAddDefaultExtension(std::string& path, const char* extension)
{
  size_t slash = path.find_last_of("/\\");
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // Only the part after the last slash counts, so a.b/PROG with extension abc becomes
  // a.b/PROG.ABC. A name that has a dot returns unchanged, trailing blanks included.
  if (path.find('.', nameStart) != std::string::npos)
    return;
  while (!path.empty() && (path.back() == ' ' || path.back() == '\t'))
    path.pop_back();
  bool upper = !path.empty() && path.back() >= 'A' && path.back() <= 'Z';
  path += '.';
  for (const char* e = extension; *e; e++)
    path += (char)(upper ? toupper((unsigned char)*e) : tolower((unsigned char)*e));
}

char* XfmNullEncode(const uint8_t* bytes, int length)
{
  // Each input byte can become two, and the extra byte holds the NUL. Null is returned when the
  // allocation fails.
  char* out = (char*)malloc((size_t)length * 2 + 1);
  if (!out)
    return nullptr;
  int n = 0;
  for (int i = 0; i < length; i++)
  {
    if (bytes[i] == 0)
    {
      out[n++] = (char)0x80;
      out[n++] = (char)0x80;
    }
    else if (bytes[i] == 0x80)
    {
      out[n++] = (char)0x80;
      out[n++] = (char)0x81;
    }
    else
      out[n++] = (char)bytes[i];
  }
  out[n] = 0;
  return out;
}

int XfmNullDecode(char* text)
{
  int n = 0;
  for (int i = 0; text[i]; i++)
  {
    // Bytes 41 80 80 80 81 decode to 41 00 80, length 3. Writing never overtakes reading, so one
    // buffer is enough. No NUL is added, so callers must rely on the returned length. A lone 0x80
    // at the very end is kept.
    if ((uint8_t)text[i] == 0x80 && text[i + 1])
    {
      text[n++] = (uint8_t)text[i + 1] == 0x80 ? 0 : (char)0x80;
      i++;
    }
    else
      text[n++] = text[i];
  }
  return n;
}

namespace
{
bool IsSeparator(char c)
{
  return c == ' ' || c == '-' || c == '.' || c == '_';
}

bool IsLetter(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char Upper(char c)
{
  return (char)toupper((unsigned char)c);
}

char Lower(char c)
{
  return (char)tolower((unsigned char)c);
}
} // namespace

void XfmMixCase(char* text)
{
  if (strchr(text, '@'))
    return;
  bool start = true;
  for (int i = 0; text[i]; i++)
  {
    char c = text[i];
    if (IsSeparator(c))
      start = true;
    else if (c == '\'')
    {
      // A possessive s before a blank or the end stays small, while o'sullivan becomes O'Sullivan.
      if (text[i + 1] == 's' || text[i + 1] == 'S')
        start = text[i + 2] != ' ' && text[i + 2] != 0;
      else
        start = true;
    }
    else if (IsLetter(c))
    {
      if (start)
      {
        text[i] = Upper(c);
        int end = i;
        bool roman = true;
        while (IsLetter(text[end]))
        {
          char u = Upper(text[end]);
          if (u != 'I' && u != 'V')
            roman = false;
          end++;
        }
        if ((text[i] == 'I' || text[i] == 'V') && roman)
        {
          for (int j = i; j < end; j++)
            text[j] = Upper(text[j]);
          i = end - 1;
        }
        start = false;
      }
      else
        text[i] = Lower(c);
    }
  }
  // This second pass needs the case set above: mcdonald is Mcdonald by now and becomes McDonald.
  // Here a word starts only at the beginning or after a blank.
  for (int i = 0; text[i]; i++)
  {
    if (i > 0 && text[i - 1] != ' ')
      continue;
    char* w = text + i;
    if (w[0] == 'M' && w[1] == 'c' && w[2] >= 'a' && w[2] <= 'z')
      w[2] = Upper(w[2]);
    else if (w[0] == 'D' && w[1] == 'e' && (w[2] == '\'' || w[2] == ' '))
      w[0] = 'd';
    else if (w[0] == 'L' && w[1] == 'a' && w[2] == ' ')
      w[0] = 'l';
    else if (w[0] == 'G' && w[1] == 'o' && w[2] == 'p' && (w[3] == ' ' || w[3] == 0))
    {
      w[1] = 'O';
      w[2] = 'P';
    }
  }
}

char* XfmFormatGroupedInteger(long long value, char* output, int width, int size)
{
  char plain[32], grouped[48];
  int n = snprintf(plain, sizeof plain, "%lld", value);
  int g = 0;
  for (int i = 0; i < n; i++)
  {
    // A comma goes in where a multiple of three digits remains: 1234567 gives 1,234,567.
    if (i > 0 && (n - i) % 3 == 0)
      grouped[g++] = ',';
    grouped[g++] = plain[i];
  }
  grouped[g] = 0;
  const char* text = grouped;
  char stars[48];
  // For 1234567, size 10 holds the grouped form, size 8 only the plain digits, and size 7 yields
  // six stars.
  if (size > 0 && g > size - 1)
  {
    text = plain;
    if (n > size - 1)
    {
      int k = size - 1 < 47 ? size - 1 : 47;
      memset(stars, '*', k);
      stars[k] = 0;
      text = stars;
    }
  }
  char padded[160];
  snprintf(padded, sizeof padded, "%*s", width < 150 ? width : 150, text);
  if (size <= 0)
    return output;
  XfmCopyText(output, padded, size);
  return output + strlen(output);
}

void XfmCopyText(char* buffer, const char* text, int size)
{
  if (size <= 0)
    return;
  // The fixed format keeps percent signs in the text from being read as conversions.
  snprintf(buffer, size, "%s", text);
}

void XfmAppendText(char* buffer, const char* text, int size)
{
  int n = (int)strlen(buffer);
  if (n < size)
    snprintf(buffer + n, size - n, "%s", text);
}

int XfmParseDigits(const char* text, int length)
{
  unsigned value = 0;
  // The length is tested first, so the text needs no NUL. Unsigned arithmetic makes overlong
  // numbers wrap with defined behaviour.
  for (int i = 0; i < length && text[i] >= '0' && text[i] <= '9'; i++)
    value = value * 10u + (unsigned)(text[i] - '0');
  return (int)value;
}

int XfmStartSockets()
{
  // POSIX sockets need no start-up; sends use MSG_NOSIGNAL, so a closed
  // peer never raises SIGPIPE.
  return 0;
}

uint32_t XfmLookupHost(XfmProcess* process, const char* host)
{
  int a, b, c, d;
  char tail;
  if (sscanf(host, "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail) == 4)
    return (uint32_t)(a & 0xff) | ((uint32_t)(b & 0xff) << 8) | ((uint32_t)(c & 0xff) << 16) |
           ((uint32_t)(d & 0xff) << 24);
  const XfmNetworkSettings& net = XfmNetwork();
  for (int attempt = 0; attempt < 3; attempt++)
  {
    if (net.resolve)
    {
      uint32_t address = net.resolve(host);
      if (address != 0)
        return address;
    }
    else
    {
      struct addrinfo hints = {};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      struct addrinfo* found = nullptr;
      if (getaddrinfo(host, nullptr, &hints, &found) == 0 && found)
      {
        // Only the first result is used, and it is copied out before the list is freed.
        uint32_t address = ((struct sockaddr_in*)found->ai_addr)->sin_addr.s_addr;
        freeaddrinfo(found);
        return address;
      }
    }
    // No pause follows the last attempt, so three tries wait twice at most.
    if (attempt == 2)
      break;
    if (!process)
      std::this_thread::sleep_for(std::chrono::milliseconds(net.lookupPauseMs));
    else if (!XfmSleepUnlessStopped(process, net.lookupPauseMs))
      break;
  }
  return 0;
}

uint32_t XfmOwnHostAddress(XfmProcess* process)
{
  char name[256] = {};
  const XfmNetworkSettings& net = XfmNetwork();
  // One byte less than the zeroed array is offered, so a cut-off name still ends in a NUL.
  int failed = net.hostName ? net.hostName(name, (int)sizeof name) : gethostname(name, sizeof name - 1);
  if (failed != 0 || !name[0])
    return 0;
  return XfmLookupHost(process, name);
}
