// The deploy tests translate tree models as the program does: through the
// translators that the install enters in the single tree's registration,
// done once before any test runs.
#include "deploy/translate/SourceTranslator.h"

namespace
{
const bool TreeTranslatorsInstalled = (InstallTreeTranslators(), true);
} // namespace
