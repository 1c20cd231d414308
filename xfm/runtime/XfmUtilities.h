// Small routines of the XFM engine shared by several built-in families.
#pragma once

#include <cstdint>
#include <string>

struct XfmProcess;

// Adds '.' and the extension to the file name of a path that has no '.' in
// its file name (trailing blanks and tabs removed first); the extension in
// upper case when the last character is an upper-case letter.
void XfmAddDefaultExtension(std::string& path, const char* extension);

// 0x00 becomes 0x80 0x80 and 0x80 becomes 0x80 0x81; a new NUL-terminated
// text that the caller frees.
char* XfmNullEncode(const uint8_t* bytes, int length);
// Reverses XfmNullEncode in place; returns the decoded length.
int XfmNullDecode(char* text);

// Capitalises names the way MIXCASE does.
void XfmMixCase(char* text);

// Digits of a non-negative value grouped by ',' and right-aligned in width;
// returns the end of the written text.
char* XfmFormatGroupedInteger(long long value, char* output, int width, int size);

// Bounded copy and append; both always end the buffer with a NUL.
void XfmCopyText(char* buffer, const char* text, int size);
void XfmAppendText(char* buffer, const char* text, int size);

// Value of the leading decimal digits of a counted text, 0 for none.
int XfmParseDigits(const char* text, int length);

// IPv4 address (network byte order) of a host name or dotted text, 0 on
// failure. A name is looked up three times, 5 seconds apart; the pauses end
// at once when the process (when given) is asked to stop.
uint32_t XfmLookupHost(XfmProcess* process, const char* host);
// 0: sockets are usable (always, on this platform).
int XfmStartSockets();
// The first IPv4 address of this machine's own host name, 0 when it has none.
uint32_t XfmOwnHostAddress(XfmProcess* process);
