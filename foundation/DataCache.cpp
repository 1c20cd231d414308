#include "foundation/DataCache.h"

#include "foundation/AllocationFailure.h"

#include "platform/MessageBox.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

const char* const DataCache::MEMORY_MESSAGE =
    "There is insufficient memory space available to run this analysis.\r\n"
    "Try reducing the value of the \"Memory Cache\" parameter on the Data property page.";

namespace
{
// Rounds n up to a multiple of 8; negative values count as 0.
int RoundUpToEight(int n)
{
  if (n <= 0)
    return 0;
  if (n > INT32_MAX - 7)
    return INT32_MAX - 7;
  return (n + 7) & ~7;
}

// Splits a data file path into the folder that should hold its cache file
// ("." for a bare name) and the cache file's name prefix, the data file's
// name followed by "_Virtual_". Only the file name goes into the prefix, so
// a dot in a folder name plays no part.
void CacheFileLocation(const char* dataPath, char* folder, size_t folderSize, char* prefix,
                       size_t prefixSize)
{
  folder[0] = '\0';
  std::snprintf(prefix, prefixSize, "Data_Virtual_");
  if (dataPath == nullptr || dataPath[0] == '\0')
    return;
  const char* slash = std::strrchr(dataPath, '/');
  const char* name = slash ? slash + 1 : dataPath;
  if (slash == nullptr)
    std::snprintf(folder, folderSize, ".");
  else if (slash == dataPath)
    std::snprintf(folder, folderSize, "/");
  else
  {
    size_t length = static_cast<size_t>(slash - dataPath);
    if (length >= folderSize)
      length = 0;  // too long: the temporary folder serves
    std::memcpy(folder, dataPath, length);
    folder[length] = '\0';
  }
  // Keep the name well inside the file system's name limit.
  if (name[0] != '\0')
    std::snprintf(prefix, prefixSize, "%.200s_Virtual_", name);
}
} // namespace

DataCache::DataCache()
    : file(NO_FILE_HANDLE), rowBytes(0), pageSize(4096), slotCount(100), residentCount(1000),
      highestWritten(-1), pagesRead(0), pagesWritten(0), residentTable(nullptr),
      slotTable(nullptr), pageMemory(nullptr), pageMemoryBytes(0), fileError(false),
      openError(DATA_CACHE_OPENED), lockDepth(0), lockHolder(std::thread::id()), locked(false)
{
  filePath[0] = '\0';
  callerName[0] = '\0';
}

DataCache::~DataCache() { CloseFile(true); }

int DataCache::SetRowBytes(int bytes)
{
  rowBytes = static_cast<uint32_t>(RoundUpToEight(bytes));
  return static_cast<int>(rowBytes);
}

int DataCache::SetPageSize(int bytes)
{
  pageSize = RoundUpToEight(bytes);
  return pageSize;
}

void DataCache::SetResidentPageCount(int count) { residentCount = count; }

void DataCache::SetCachePageCount(int count) { slotCount = count; }

bool DataCache::OpenFile(const char* dataPath)
{
  if (file != NO_FILE_HANDLE || pageMemory != nullptr)
    CloseFile(true);
  openError = DATA_CACHE_OPENED;
  fileError = false;
  highestWritten = -1;
  pagesRead = 0;
  pagesWritten = 0;

  if (pageSize < 8 || slotCount < 1 || residentCount < 0)
  {
    openError = DATA_CACHE_BAD_SETTINGS;
    return false;
  }

  char folder[PATH_SIZE];
  char prefix[256];
  CacheFileLocation(dataPath, folder, sizeof folder, prefix, sizeof prefix);
  if (folder[0] != '\0')
    file = CreatePrivateTempFile(folder, prefix, filePath, sizeof filePath);
  if (file == NO_FILE_HANDLE)
    file = CreatePrivateTempFile(nullptr, prefix, filePath, sizeof filePath);
  if (file == NO_FILE_HANDLE)
  {
    filePath[0] = '\0';
    openError = DATA_CACHE_FILE_FAILED;
    return false;
  }
  AdviseRandomAccess(file);

  // All pages come from one page-aligned mapping. A request beyond the
  // machine's memory fails here rather than later, when the pages are used.
  uint64_t pageCount = static_cast<uint64_t>(residentCount) + static_cast<uint64_t>(slotCount);
  uint64_t bytes = pageCount * static_cast<uint64_t>(pageSize);
  uint64_t tableBytes = pageCount * sizeof(DataCachePage);
  uint64_t physical = PhysicalMemoryBytes();
  bool fits = bytes <= SIZE_MAX / 2 && (physical == 0 || bytes + tableBytes <= physical);
  if (fits)
  {
    void* mapped = ::mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED)
    {
      pageMemory = static_cast<char*>(mapped);
      pageMemoryBytes = static_cast<size_t>(bytes);
    }
    residentTable = new (std::nothrow) DataCachePage[static_cast<size_t>(residentCount)];
    slotTable = new (std::nothrow) DataCachePage[static_cast<size_t>(slotCount)];
  }
  if (pageMemory == nullptr || residentTable == nullptr || slotTable == nullptr)
  {
    ShowMessageBox(MEMORY_MESSAGE, "KAVEX", MESSAGE_ICON_ERROR);
    CloseFile(true);
    openError = DATA_CACHE_MEMORY_FAILED;
    return false;
  }

  char* page = pageMemory;
  for (int32_t i = 0; i < residentCount; ++i, page += pageSize)
    residentTable[i] = DataCachePage{-1, page, false};
  for (int32_t i = 0; i < slotCount; ++i, page += pageSize)
    slotTable[i] = DataCachePage{-1, page, false};

  ownerThread = std::this_thread::get_id();
  return true;
}

void DataCache::FreePages()
{
  if (pageMemory != nullptr)
    ::munmap(pageMemory, pageMemoryBytes);
  pageMemory = nullptr;
  pageMemoryBytes = 0;
  delete[] residentTable;
  residentTable = nullptr;
  delete[] slotTable;
  slotTable = nullptr;
}

void DataCache::CloseFile(bool deleteFile)
{
  if (file != NO_FILE_HANDLE)
  {
    CloseFileHandle(file);
    file = NO_FILE_HANDLE;
    if (deleteFile)
      DeleteFilePath(filePath);
  }
  FreePages();
  filePath[0] = '\0';
}

void DataCache::WriteBackSlot(DataCachePage* slot)
{
  int32_t page = slot->pageNumber;
  if (WriteFileAt(file, static_cast<off_t>(page) * pageSize, slot->memory,
                  static_cast<size_t>(pageSize)))
  {
    if (page > highestWritten)
      highestWritten = page;
    ++pagesWritten;
  }
  else
    fileError = true;
  slot->dirty = false;
}

int64_t DataCache::CellOffset(int row, int column) const
{
  if (pageMemory == nullptr)
    return -1;
  int64_t offset = static_cast<int64_t>(row) * static_cast<int64_t>(rowBytes) +
                   static_cast<int64_t>(column) * 8;
  if (offset < 0 || offset / pageSize > INT32_MAX)
    return -1;
  return offset;
}

// The slot of a file page (page counted from the start of the matrix),
// loaded when it holds another page. Null when reading a file page that
// was never stored. The caller holds slotGuard.
DataCachePage* DataCache::FindFilePage(int64_t page, bool forWrite)
{
  int32_t filePage = static_cast<int32_t>(page - residentCount);
  DataCachePage* slot = &slotTable[filePage % slotCount];
  if (slot->pageNumber == filePage)
    return slot;
  if (slot->pageNumber >= 0 && slot->dirty)
    WriteBackSlot(slot);
  if (filePage <= highestWritten)
  {
    if (ReadFileAt(file, static_cast<off_t>(filePage) * pageSize, slot->memory,
                   static_cast<size_t>(pageSize)))
      ++pagesRead;
    else
    {
      fileError = true;
      std::memset(slot->memory, 0, static_cast<size_t>(pageSize));
    }
  }
  else
  {
    // Never stored: a read finds nothing; a write starts from a clean page.
    if (!forWrite)
      return nullptr;
    std::memset(slot->memory, 0, static_cast<size_t>(pageSize));
  }
  slot->pageNumber = filePage;
  slot->dirty = false;
  return slot;
}

void DataCache::SetValue(int row, int column, double value)
{
  int64_t offset = CellOffset(row, column);
  if (offset < 0)
    return;
  int64_t page = offset / pageSize;
  int place = static_cast<int>(offset - page * pageSize);
  if (page < residentCount)
  {
    std::memcpy(residentTable[page].memory + place, &value, sizeof value);
    residentTable[page].dirty = true;
    return;
  }
  std::lock_guard<std::mutex> guard(slotGuard);
  DataCachePage* slot = FindFilePage(page, true);
  if (slot == nullptr)
    return;
  std::memcpy(slot->memory + place, &value, sizeof value);
  slot->dirty = true;
}

double DataCache::GetValue(int row, int column)
{
  int64_t offset = CellOffset(row, column);
  if (offset < 0)
    return DATA_CACHE_NO_VALUE;
  int64_t page = offset / pageSize;
  int place = static_cast<int>(offset - page * pageSize);
  double value;
  if (page < residentCount)
  {
    // Resident pages never move, so a read needs no guard.
    std::memcpy(&value, residentTable[page].memory + place, sizeof value);
    return value;
  }
  std::lock_guard<std::mutex> guard(slotGuard);
  DataCachePage* slot = FindFilePage(page, false);
  if (slot == nullptr)
    return DATA_CACHE_NO_VALUE;
  std::memcpy(&value, slot->memory + place, sizeof value);
  return value;
}

void DataCache::Lock(const char* callerName)
{
  lock.lock();
  ++lockDepth;
  lockHolder.store(std::this_thread::get_id());
  {
    std::lock_guard<std::mutex> guard(nameGuard);
    std::snprintf(this->callerName, sizeof this->callerName, "%s",
                  callerName ? callerName : "");
  }
  locked.store(true);
}

void DataCache::Unlock()
{
  // Only the holder may leave the lock; a stray Unlock does nothing.
  if (lockHolder.load() != std::this_thread::get_id())
    return;
  if (--lockDepth == 0)
  {
    locked.store(false);
    {
      std::lock_guard<std::mutex> guard(nameGuard);
      callerName[0] = '\0';
    }
    lockHolder.store(std::thread::id());
  }
  lock.unlock();
}

void DataCache::GetLockHolderName(char* out, size_t size) const
{
  if (out == nullptr || size == 0)
    return;
  std::lock_guard<std::mutex> guard(nameGuard);
  std::snprintf(out, size, "%s", callerName);
}
