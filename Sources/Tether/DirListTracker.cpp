/*
 * Keeps, for each watch id, a process-wide map from the MD5 hex digest of a file's contents to a
 * copy of those bytes, guarded by one mutex. store adds or replaces an entry, seenFileContents
 * asks whether identical bytes were stored for that watch, and remove drops everything stored for
 * one watch.
 */
#include "Tether/DirListTracker.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <map>
#include <vector>

namespace
{
using Contents = std::map<QString, std::vector<char>>;

struct Store
{
    QMutex mutex;
    std::map<std::wstring, Contents> byWatch;
};

Store& store()
{
    static Store s;
    return s;
}

QString digest(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
}

void DirListTracker::store(const std::wstring& muid, const QByteArray& bytes)
{
    // The digest is computed before the lock is taken, so hashing stays outside the critical
    // section.
    const QString key = digest(bytes);
    Store& s = ::store();
    QMutexLocker lock(&s.mutex);
    s.byWatch[muid][key] = std::vector<char>(bytes.constBegin(), bytes.constEnd());
}

bool DirListTracker::seenFileContents(const std::wstring& muid, const QByteArray& bytes)
{
    try
    {
        const QString key = digest(bytes);
        Store& s = ::store();
        QMutexLocker lock(&s.mutex);
        const auto watch = s.byWatch.find(muid);
        // A watch with nothing stored counts as unseen, and any exception from hashing or the
        // lookup also gives false instead of escaping.
        return watch != s.byWatch.end() && watch->second.count(key) != 0;
    }
    catch (...)
    {
        return false;
    }
}

void DirListTracker::remove(const std::wstring& muid)
{
    Store& s = ::store();
    QMutexLocker lock(&s.mutex);
    s.byWatch.erase(muid);
}
