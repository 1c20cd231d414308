// Status blocks whose stop is requested before a build begins, for the
// tests of what a stopped build leaves.
#pragma once

#include "project/ProjectClass.h"
#include "project/StatusClass.h"

inline StatusClass* CreateStoppedStatus(int modelType, bool)
{
  StatusClass* status = new StatusClass();
  status->ModelType = modelType;
  status->RequestStop();
  return status;
}

inline void DestroyStoppedStatus(StatusClass* status) { delete status; }

// Makes the project's status blocks ones whose stop is already requested.
inline void UseStoppedStatus(ProjectClass& project)
{
  project.SetCreateStatusHook(CreateStoppedStatus);
  project.SetDestroyStatusHook(DestroyStoppedStatus);
}
