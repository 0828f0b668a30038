#pragma once
// The application log and its diagnostic images.
//
// writeLog appends one line to today's log file in the log directory
// (KTRMorvaneCommonUtility::getMorvaneLogDirectory): "Quillory-YYYY-MM-DD.log", so that the
// names sort oldest first. A line reads
//   "2026-03-09 14:05:07.123 [KTRScanner.cpp:212] --> pfnStartScan"
// (local time of the Foundation clock, the source file's last path component, the line).
// The format is printf's (pass strings as %s with c_str()). Safe from any thread: lines are
// whole and in call order. A log that cannot be written is reported once on standard error.
#include <string>

struct KTRImageBuffer;

void writeLog(const char* sourceFile, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Writes a diagnostic image into the log directory under fileName (its last path component
// only; the format comes from its extension, e.g. "Scan-0001-Deskew.tiff"). Returns false when
// nothing was written: no buffer, no file name, writing failed, or diagnostic images are off.
bool saveLogImage(const KTRImageBuffer* buffer, const char* fileName);
// Diagnostic images are on unless switched off (tests switch them off).
void setSaveLogImageEnabled(bool enabled);
bool isSaveLogImageEnabled();

// The path of the log file writeLog writes to now.
std::string currentLogFilePath();
