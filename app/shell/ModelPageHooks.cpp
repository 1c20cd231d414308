/*
 * Keeps one program-wide copy of the hooks, empty until some are installed.
 */
#include "app/shell/ModelPageHooks.h"

namespace
{
ModelPageHooks Installed;
}

void SetModelPageHooks(const ModelPageHooks* hooks)
{
  Installed = hooks ? *hooks : ModelPageHooks();
}

const ModelPageHooks& GetModelPageHooks() { return Installed; }
