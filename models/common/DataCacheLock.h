// Holds the data cache's lock for the life of the object when the project
// reads through a cache (the cache pages values in and out as it reads; a
// recursive lock, so nested holders are fine); nothing without a cache.
#pragma once

#include "foundation/DataCache.h"
#include "project/ProjectClass.h"

class DataCacheLock
{
public:
  DataCacheLock(ProjectClass* project, const char* name) : cache(project->Cache)
  {
    if (cache)
      cache->Lock(name);
  }
  ~DataCacheLock()
  {
    if (cache)
      cache->Unlock();
  }
  DataCacheLock(const DataCacheLock&) = delete;
  DataCacheLock& operator=(const DataCacheLock&) = delete;

private:
  DataCache* cache; // the project's cache, or null
};
