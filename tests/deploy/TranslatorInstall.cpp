// The deploy tests translate tree and linear models as the program does: through the
// translators that the install enters in the single tree's registration,
// done once before any test runs.
#include "deploy/translate/LinearTranslation.h"
#include "deploy/translate/CascadeTranslation.h"
#include "deploy/translate/MlpTranslation.h"
#include "deploy/translate/RbfTranslation.h"
#include "deploy/translate/SourceTranslator.h"

namespace
{
const bool TreeTranslatorsInstalled = (InstallTreeTranslators(), true);
const bool LinearTranslatorsInstalled = (InstallLinearTranslators(), true);
const bool MlpTranslatorsInstalled = (InstallMlpTranslators(), true);
const bool CascadeTranslatorsInstalled = (InstallCascadeTranslators(), true);
const bool RbfTranslatorsInstalled = (InstallRbfTranslators(), true);
} // namespace
