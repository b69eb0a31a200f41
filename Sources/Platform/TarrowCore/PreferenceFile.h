#pragma once

#include "TarrowCore/PreferenceData.h"

#include <QByteArray>

// The watch's preferences file: UTF-8 text, one "Key=Value" per line (LF or CRLF). Keys are the
// PreferenceData member names with an upper-case first letter ("WatchName", "StravaEnabled");
// switches read "1" or "0" ("true"/"false" are accepted too); texts are percent-encoded UTF-8, so
// that no value can break a line. Empty lines and lines starting with '#' are skipped, unknown
// keys ignored; a key given twice keeps its last value.

// Replaces aData by the file's values (defaults for what the file lacks). False when a line is
// not "Key=Value", a switch is not readable or a number is not a number; what could be read is
// kept all the same.
bool populatePreferenceData(PreferenceData& aData, const QByteArray& aFile);

// The file that populatePreferenceData reads back into aData.
QByteArray streamPreferenceData(const PreferenceData& aData);

// True when any web service export is switched on (file formats do not count).
bool hasOnlineExporter(const PreferenceData& aData);
