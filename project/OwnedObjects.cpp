#include "project/OwnedObjects.h"

#include <atomic>
#include <cstdio>

#include "project/ModelRegistration.h"

namespace
{

// Releases of the kinds that are no model type's object (the XFM run time,
// confusion matrices). A model object's release is its type's registration.
std::atomic<OwnedObjectRelease> OtherReleases[OWNED_KIND_COUNT];
std::atomic<bool> MissingReleaseReported[OWNED_KIND_COUNT];

} // namespace

void SetOwnedObjectRelease(OwnedObjectKind kind, OwnedObjectRelease release)
{
  if (kind < 0 || kind >= OWNED_KIND_COUNT)
    return;
  ModelRegistration* owner = EditModelRegistration(ModelTypeOfObjectKind(kind));
  // Constructors may register again on worker threads; the entry is
  // written only when it changes, so such calls only read it.
  if (owner && owner->Release != release)
    owner->Release = release;
  else
    OtherReleases[kind].store(release);
}

OwnedObjectRelease GetOwnedObjectRelease(OwnedObjectKind kind)
{
  if (kind < 0 || kind >= OWNED_KIND_COUNT)
    return nullptr;
  int owner = ModelTypeOfObjectKind(kind);
  return owner ? GetModelRegistration(owner).Release : OtherReleases[kind].load();
}

void ReleaseOwnedObject(OwnedObjectKind kind, void* object)
{
  if (!object || kind < 0 || kind >= OWNED_KIND_COUNT)
    return;
  OwnedObjectRelease release = GetOwnedObjectRelease(kind);
  if (release)
  {
    release(object);
    return;
  }
  if (!MissingReleaseReported[kind].exchange(true))
    fprintf(stderr, "Internal error: no release function for owned object kind %d\n", (int)kind);
}
