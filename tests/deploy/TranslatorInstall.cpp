// The deploy tests translate and score models as the program does: through
// the registrations that the install fills, done once before any test runs.
#include "deploy/InstallModelTypes.h"

namespace
{
const bool ModelTypesInstalled = (InstallAllModelTypes(), true);
} // namespace
