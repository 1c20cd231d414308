// The engine's own settings, section "RJN\QOR" of the settings files: read
// from the user's file first, then from the machine-wide file; only the
// user's file is ever written. Also the engine's installation folder and the
// include search path of compilations made while a program runs.
//
// Every function here is safe to call from program threads: the settings
// store locks its files.
#pragma once

#include <cstdint>
#include <string>

// Section of the settings files that holds the engine's values.
extern const char* const XfmSettingsSection;

// Installation folder used when neither settings file names one.
extern const char* const XfmDefaultInstallFolder;

// Longest setting text kept, in bytes.
const size_t XfmSettingTextLimit = 199;

// Makes sure the user's settings file holds the engine's section; a failure
// is ignored. The machine-wide file is never written.
void XfmEnsureSettingsKey();

// Value `name` as text (at most XfmSettingTextLimit bytes), from the user's
// file, else the machine's. False and an empty text when neither has it.
bool XfmGetSettingText(const char* name, std::string& out);

// Value `name` as a 32-bit number (decimal, or hexadecimal after "0x"), user
// first. False and 0 when missing or not a number.
bool XfmGetSettingNumber(const char* name, int32_t* out);

// The engine's folder (setting `path`, else XfmDefaultInstallFolder) joined
// with a relative path. An absolute path, or one with a drive letter, comes
// back as it is. A '\' of a path written on Windows becomes '/'.
std::string XfmInstallPath(const char* relative);

// Include search list of run-time compilation: the first of QOXPATH,
// QORPATH and PATH that is set and not empty, then the install folder's
// "Include" folder; entries are separated by ';' (a ':' of the environment
// value separates entries too).
std::string XfmRunTimeIncludePath();
