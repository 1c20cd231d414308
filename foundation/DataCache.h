// Disk-backed data matrix.
//
// DataCache holds a matrix of doubles (one per row and column) when the
// project's data should not live in memory as a whole. The matrix is cut
// into pages. The leading "resident" pages stay in memory; every later page
// lives in a private backing file and passes through a fixed number of cache
// slots, one page each, mapped directly (slot = file page mod slot count).
// A changed page is written back when its slot is needed for another page.
//
// Life: construct, set the row size and the page counts, OpenFile, then
// SetValue / GetValue, CloseFile, delete.
//
// A read of a file page may change a slot (write-back, page read), so every
// access to a file page runs under the cache's slot guard; resident pages
// are read without it. Reads from worker threads are therefore safe while no
// thread stores values. Code that needs a run of accesses to see one state
// (or stores from several threads) still brackets it with Lock (naming
// itself) and Unlock.
#pragma once

#include "platform/FileAccess.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// What GetValue returns for a cell it cannot hold: the system's missing-value
// code.
const double DATA_CACHE_NO_VALUE = -1e35;

// Why the last OpenFile failed.
enum DataCacheOpenError
{
  DATA_CACHE_OPENED = 0,           // the last OpenFile succeeded (or none was made)
  DATA_CACHE_FILE_FAILED = 1,      // the backing file could not be created
  DATA_CACHE_MEMORY_FAILED = 2,    // the page memory could not be had
  DATA_CACHE_BAD_SETTINGS = 3      // page size, slot count or resident count out of range
};

// One page held in memory: a resident page or the contents of a cache slot.
struct DataCachePage
{
  int32_t pageNumber;  // the page held (file page for a slot); -1 = none
  char* memory;        // page-size bytes inside the cache's page memory
  bool dirty;          // changed since it was last read from or written to the file
};

class DataCache
{
public:
  DataCache();
  ~DataCache();
  DataCache(const DataCache&) = delete;
  DataCache& operator=(const DataCache&) = delete;

  // Settings, made before OpenFile. The two sizes are rounded up to a
  // multiple of 8 and returned.
  int SetRowBytes(int bytes);
  int SetPageSize(int bytes);
  void SetResidentPageCount(int count);
  void SetCachePageCount(int count);

  // Creates the private backing file next to dataPath (in the temporary
  // folder when dataPath is null or empty, or when its folder does not take
  // the file) and allocates the page memory. False on failure, with the
  // reason in GetOpenError; when the page memory cannot be had the message
  // MEMORY_MESSAGE is shown and the file is removed again. An open cache is
  // closed (its file deleted) first.
  bool OpenFile(const char* dataPath);

  // Closes the backing file, frees the page memory and both page tables,
  // deletes the backing file when deleteFile is set, and empties the path.
  void CloseFile(bool deleteFile);

  // Stores / reads the value of a cell. A cell outside the addressable range
  // (negative offset, page number beyond 32 bits) or a cache that is not
  // open stores nothing and reads DATA_CACHE_NO_VALUE, as does a cell of a
  // file page that was never stored. A failed file transfer sets the file
  // error flag.
  void SetValue(int row, int column, double value);
  double GetValue(int row, int column);

  // Takes the cache's lock and records the caller's name (at most
  // CALLER_NAME_SIZE - 1 characters). The lock may be taken again by the
  // thread that holds it; each Lock needs its Unlock.
  void Lock(const char* callerName);
  void Unlock();

  // Whether a caller holds the lock, and the name it gave ("" when none).
  bool IsLocked() const { return locked.load(); }
  void GetLockHolderName(char* out, size_t size) const;

  // File page reads and writes since OpenFile.
  int GetReadCount() const { return pagesRead; }
  int GetWriteCount() const { return pagesWritten; }

  // True once a read or write of the backing file failed since OpenFile;
  // values of the pages involved may be lost, so the data are unreliable.
  bool HasFileError() const { return fileError; }

  DataCacheOpenError GetOpenError() const { return openError; }

  // The backing file's path; empty when none.
  const char* GetFilePath() const { return filePath; }

  // The text shown when the page memory cannot be had.
  static const char* const MEMORY_MESSAGE;

  enum
  {
    PATH_SIZE = 4096,
    CALLER_NAME_SIZE = 63
  };

private:
  // The cell's byte offset in the matrix; -1 when it is not addressable.
  int64_t CellOffset(int row, int column) const;
  DataCachePage* FindFilePage(int64_t page, bool forWrite);
  void WriteBackSlot(DataCachePage* slot);
  void FreePages();

  FileHandle file;                  // the open backing file, NO_FILE_HANDLE when none
  std::recursive_mutex lock;        // taken by Lock, left by Unlock
  std::thread::id ownerThread;      // the thread that opened the file (recorded only)
  char filePath[PATH_SIZE];         // the backing file's path; empty when none
  uint32_t rowBytes;                // bytes per data row, a multiple of 8
  int32_t pageSize;                 // bytes per page, a multiple of 8
  int32_t slotCount;                // number of cache slots
  int32_t residentCount;            // number of leading pages kept in memory
  int32_t highestWritten;           // highest file page ever written; -1 when none
  int32_t pagesRead;                // file page reads since OpenFile
  int32_t pagesWritten;             // file page writes since OpenFile
  DataCachePage* residentTable;     // one entry per resident page
  DataCachePage* slotTable;         // one entry per cache slot
  char* pageMemory;                 // the one mapping that holds all pages
  size_t pageMemoryBytes;           // the size of pageMemory
  bool fileError;                   // a file read or write failed since OpenFile
  DataCacheOpenError openError;     // why the last OpenFile failed
  int lockDepth;                    // how often the holder has taken the lock
  std::atomic<std::thread::id> lockHolder;  // the thread that holds the lock; none when free
  std::atomic<bool> locked;         // true while a caller holds the lock
  std::mutex slotGuard;             // guards the slot table and the file during one access
  mutable std::mutex nameGuard;     // guards callerName for readers on other threads
  char callerName[CALLER_NAME_SIZE];  // the name the current holder gave
};
