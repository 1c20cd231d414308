// Date and time built-ins.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"

void XfmInstallDateBuiltins()
{
}
