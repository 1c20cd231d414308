#include "project/OwnedObjects.h"

#include <atomic>
#include <cstdio>

namespace
{

std::atomic<OwnedObjectRelease> ReleaseFunctions[OWNED_KIND_COUNT];
std::atomic<bool> MissingReleaseReported[OWNED_KIND_COUNT];

} // namespace

void SetOwnedObjectRelease(OwnedObjectKind kind, OwnedObjectRelease release)
{
  if (kind >= 0 && kind < OWNED_KIND_COUNT)
    ReleaseFunctions[kind].store(release);
}

void ReleaseOwnedObject(OwnedObjectKind kind, void* object)
{
  if (!object || kind < 0 || kind >= OWNED_KIND_COUNT)
    return;
  OwnedObjectRelease release = ReleaseFunctions[kind].load();
  if (release)
  {
    release(object);
    return;
  }
  if (!MissingReleaseReported[kind].exchange(true))
    fprintf(stderr, "Internal error: no release function for owned object kind %d\n", (int)kind);
}
