#include "KeptActivities.h"

#include "Tether/Crc32.h"
#include "Tether/FitnessFileInfo.h"

KeptActivities::KeptActivities(const QString& aFolder) : iStore(aFolder) {}

unsigned long KeptActivities::keep(const QString& aMUID, const QByteArray& aActivity)
{
    // The activity is no longer a file on the watch: it goes under the id of a stored activity.
    return iStore.addFile(PendingUploadsStore::File(
        aMUID, QString::fromStdString(FitnessFileInfo::getReprocessWorkoutName()), aActivity));
}

void KeptActivities::drop(unsigned long aKey)
{
    if (aKey != 0)
        iStore.removeFile(aKey);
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

QString KeptActivities::describe(const QByteArray& aActivity)
{
    return QStringLiteral("activity of %1 bytes, CRC-32 %2")
        .arg(aActivity.size())
        .arg(Crc32::compute(aActivity.constData(), static_cast<std::size_t>(aActivity.size())), 8, 16, QLatin1Char('0'));
}
