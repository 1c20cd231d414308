// The install call of each built-in family; each registers its functions
// by id from its own file.
#pragma once

void XfmInstallErrorStateBuiltins();
void XfmInstallDateBuiltins();
void XfmInstallStringBuiltins();
void XfmInstallPrintBuiltin();
void XfmInstallMathBuiltins();
void XfmInstallArrayBuiltins();
void XfmInstallStatisticsBuiltins();
void XfmInstallLagBuiltin();
void XfmInstallFileSystemBuiltins();
void XfmInstallWildcardBuiltins();
void XfmInstallTaggedRecordBuiltins();
void XfmInstallHandleBuiltins();
void XfmInstallValueRecordBuiltins();
void XfmInstallSearchBuiltins();
void XfmInstallFormatBuiltins();
void XfmInstallThreadBuiltins();
void XfmInstallProgramBuiltins();
void XfmInstallTimeServiceBuiltins();
void XfmInstallSocketBuiltins();
void XfmInstallMailBuiltins();
void XfmInstallFtpBuiltins();
