// The engine's growable text buffer: the compiler, the preprocessor and
// several built-ins build texts in it. A plain record; the owner frees the
// text with Free (or takes it over).
#pragma once

struct XfmTextBuffer
{
  char* text = nullptr; // owned; null until the first append; always NUL-ended after it
  int capacity = 0;     // bytes allocated
  int growthStep = 200; // grows with the buffer, at most 20000
  int length = 0;       // bytes in use
  bool failed = false;  // an allocation failed; the text holds what fitted before

  void Init();
  void Free();
  // A non-zero byte is appended; the byte 0 removes the last byte instead.
  void AppendChar(int byte);
  // Nothing for an empty text.
  void AppendText(const char* text);
  void AppendBytes(const char* bytes, int count);
  // A new NUL-terminated copy of the contents that the caller frees (null
  // when memory runs out).
  char* CopyText() const;

private:
  bool Reserve(int more);
};
