#include "KeptActivities.h"

#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/TemporaryFiles.h"
#include "Tether/Crc32.h"
#include "Tether/FitnessFileInfo.h"

#include <QFile>
#include <QFileInfo>

namespace
{
// A list is a few exporter names; anything longer is not ours.
constexpr qint64 MAX_LIST_BYTES = 4096;
const char* const FOLDER = ".exportroad";
}

QString KeptActivities::folderBeside(const PendingUploadsStore* aPendingUploads)
{
    const QString base = aPendingUploads ? QFileInfo(aPendingUploads->getStorageDir()).path()
                                         : ExportHelper::getBaseDir();
    return base + QLatin1Char('/') + QLatin1String(FOLDER);
}

KeptActivities::KeptActivities(const QString& aFolder) : iFolder(aFolder), iStore(aFolder)
{
    // The store sweeps its own folder; the lists lie here.
    TemporaryFiles::removeLeftovers(iFolder);
}

unsigned long KeptActivities::keep(const QString& aMUID, const QByteArray& aActivity)
{
    // The activity is no longer a file on the watch: it goes under the id of a stored activity.
    return iStore.addFile(PendingUploadsStore::File(
        aMUID, QString::fromStdString(FitnessFileInfo::getReprocessWorkoutName()), aActivity));
}

void KeptActivities::drop(unsigned long aKey)
{
    if (aKey == 0)
        return;
    // The activity first: a list left alone names a key that is never used again.
    iStore.removeFile(aKey);
    QFile::remove(listPath(aKey));
}

QList<unsigned long> KeptActivities::keys(const QString& aMUID) const { return iStore.getKeys(aMUID); }

bool KeptActivities::read(unsigned long aKey, QByteArray& aActivity) const
{
    PendingUploadsStore::File file;
    if (!iStore.getFile(aKey, file))
        return false;
    aActivity = file.contents;
    return true;
}

bool KeptActivities::setExporters(unsigned long aKey, const QStringList& aExporters, QString* aFailure)
{
    return ExportHelper::writeFileAtomically(listPath(aKey), aExporters.join(QLatin1Char('\n')).toUtf8() + '\n',
                                             aFailure);
}

QStringList KeptActivities::exporters(unsigned long aKey) const
{
    QFile list(listPath(aKey));
    if (!list.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    const QList<QByteArray> lines = list.read(MAX_LIST_BYTES).split('\n');
    for (const QByteArray& line : lines)
    {
        const QString name = QString::fromUtf8(line.trimmed());
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

QString KeptActivities::listPath(unsigned long aKey) const
{
    return iFolder + QStringLiteral("/%1.exporters").arg(aKey);
}

QString KeptActivities::describe(const QByteArray& aActivity)
{
    return QStringLiteral("activity of %1 bytes, CRC-32 %2")
        .arg(aActivity.size())
        .arg(Crc32::compute(aActivity.constData(), static_cast<std::size_t>(aActivity.size())), 8, 16, QLatin1Char('0'));
}
