// A small buffered reader of data files, one record at a time.
#pragma once

#include <cstdio>
#include <string>

namespace WESKOlib
{
class Cfio
{
public:
  Cfio() = default;
  ~Cfio() { Close(); }
  Cfio(const Cfio&) = delete;
  Cfio& operator=(const Cfio&) = delete;

  // 0 on success, else the system's error code.
  int Open(const std::string& path);
  // Reads the next record, ending at a line feed or ';' (not stored);
  // carriage returns are skipped. Returns 1 when a record was delivered
  // (the last one may lack its line end), 0 at the end of the file or at a
  // NUL byte. A record longer than capacity - 1 bytes sets *tooLong and is
  // delivered cut; the caller treats it as a data error.
  int ReadLine(std::string* record, size_t capacity, bool* tooLong);
  // The next byte, 0 at the end of the file.
  char ReadChar();
  void Close();

private:
  FILE* file = nullptr;  // open handle or null
  char buffer[1024];     // read buffer
  size_t count = 0;      // bytes in the buffer
  size_t position = 0;   // read position in the buffer
  bool atEnd = false;    // the file or a NUL byte has ended the data
};
} // namespace WESKOlib
