// Growable text buffer.
//
// Long texts that are built by appending (the analysis report and its XML
// twin, compiler and run-time messages, the project text) collect in an
// ExpandableString. It holds bytes, not a C string: no terminating NUL is
// kept, and DuplicateText makes a NUL-terminated copy on request. The buffer
// grows by a fixed increment on top of what an append needs, so a long report
// is copied only once per increment; it never shrinks by itself.
//
// Every append checks its allocation: when memory runs out the append adds
// nothing, returns false and the text held so far stays as it was.
#pragma once

class ExpandableString
{
public:
  // Size of the scratch area AppendFormat formats into before it falls back
  // to a heap area of the exact size.
  static const int FormatScratchSize = 5000;

  // Allocates initialCapacity bytes when positive, else starts without a
  // buffer. growthIncrement is added on top of every growth.
  ExpandableString(int initialCapacity, int growthIncrement);
  virtual ~ExpandableString();

  ExpandableString(const ExpandableString&) = delete;
  ExpandableString& operator=(const ExpandableString&) = delete;

  // A buffer that holds text is replaced by a fresh 1-byte block (capacity 1,
  // length 0); an empty buffer is left as it is.
  void Clear();

  // Appends one byte; the NUL character is ignored.
  bool AppendChar(char c);

  // Appends count bytes; nothing for a count of 0 or less. data may point
  // into this buffer.
  bool AppendBytes(const void* data, int count);

  // Appends the text without its NUL.
  bool Append(const char* text);

  // Appends the text followed by CR LF.
  bool AppendLine(const char* text);

  // printf-style append of a formatted text of any length.
  bool AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // A new heap block (release it with free) holding the text and a
  // terminating NUL; null only when memory runs out.
  char* DuplicateText() const;

  // Makes room for count more bytes: grows to length + count + increment
  // when fewer are free.
  bool ReserveRoom(int count);

  // Shrinks the block to the length (at least 1 byte), capacity to match.
  void ShrinkToLength();

  // Copies at most count bytes of the text to destination, without a NUL;
  // returns the number copied.
  int CopyBytes(char* destination, int count) const;

  // Copies at most size - 1 bytes of the text and a NUL to destination;
  // nothing for a size below 1. Returns the number of text bytes copied.
  int CopyText(char* destination, int size) const;

  // The bytes of the text (not NUL-terminated; null before the first
  // allocation).
  const char* GetBytes() const { return buffer; }
  int GetLength() const { return length; }
  int GetCapacity() const { return capacity; }

private:
  // Moves the text into a new block of newCapacity bytes, appending count
  // bytes of extra behind it. false, with nothing changed, when memory runs
  // out.
  bool GrowAndAppend(int newCapacity, const void* extra, int count);

  int growthIncrement; // extra bytes added to the capacity at each growth
  char* buffer;        // heap block holding the text, or null
  int capacity;        // bytes allocated for the buffer
  int length;          // bytes of text held
};
