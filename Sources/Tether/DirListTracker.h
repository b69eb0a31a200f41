#pragma once

#include <QByteArray>

#include <string>

// Process-wide store of the file contents read off each watch, keyed by their MD5 digest, so
// that callers can skip files whose contents did not change.
class DirListTracker
{
public:
    static void store(const std::wstring& muid, const QByteArray& bytes);
    static bool seenFileContents(const std::wstring& muid, const QByteArray& bytes);
    static void remove(const std::wstring& muid);
};
