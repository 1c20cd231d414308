#include "app/main/EngineOperations.h"

#include "app/batch/BatchOperations.h"
#include "project/ProjectClass.h"

void InstallEngineOperations()
{
  BatchOperations operations;
  TheBatchOperations = operations;
}
