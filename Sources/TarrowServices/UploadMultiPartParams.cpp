/*
 * Builds the multipart form-data body that describes a watch and its preferences file. partsOf
 * reads the device and program values into an ordered name/value list and logs them once. bodyOf
 * turns such a list into a new QHttpMultiPart, marking the first part as binary. create does both
 * for a single body, while maker keeps the list so that each attempt can build its own body
 * without reading or logging again. getMuidErrorQueryParam is a separate check on whether the MUID
 * survives conversion to Latin-1.
 */
#include "TarrowServices/UploadMultiPartParams.h"

#include "TarrowBase/Logger.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QHttpMultiPart>
#include <QList>
#include <QPair>
#include <QTimeZone>

#include <memory>

namespace
{
using Parts = QList<QPair<QString, QByteArray>>;

// Booleans go into the form as the text "1" or "0".
QByteArray flag(bool aOn) { return aOn ? QByteArrayLiteral("1") : QByteArrayLiteral("0"); }

// The parts' names and values in body order, logged once.
Parts partsOf(const QString& aAppVersion, const FitnessDeviceInfo& aDevice, const QByteArray& aPreferencesFile,
              bool aPopulateExporters)
{
    // The log shows the MUID as a QString; the muid part carries its Latin-1 bytes.
    const QString muid = QString::fromStdWString(aDevice.getMUID());
    const QByteArray appVersion = (QLatin1Char('v') + aAppVersion).toLatin1();
    // Read on each call, so a body that maker builds later still carries the zone read here.
    const QByteArray timeZone = QTimeZone::systemTimeZoneId();
    const QByteArray hardware = QString::fromStdString(aDevice.getHwRevision()).toLatin1();
    const QByteArray product = QString::fromStdString(aDevice.getProductIdSwapped()).toLatin1();
    const QByteArray software = QString::fromStdString(aDevice.getSwVersion()).toLatin1();

    // Every line logs under create's name, whether create or maker asked for it.
    const char* where = "UploadMultiPartParams::create";
    Logger::LogInformation(where, QStringLiteral("MUID            = ") + muid);
    Logger::LogInformation(where, QStringLiteral("Prefs file size = %1").arg(aPreferencesFile.size()));
    Logger::LogInformation(where, QStringLiteral("App SW Ver      = ") + QString::fromLatin1(appVersion));
    Logger::LogInformation(where, QStringLiteral("App Time Zone   = ") + QString::fromLatin1(timeZone));
    Logger::LogInformation(where, QStringLiteral("Hardware Id     = ") + QString::fromLatin1(hardware));
    Logger::LogInformation(where, QStringLiteral("Product Id      = ") + QString::fromLatin1(product));
    Logger::LogInformation(where,
                           QStringLiteral("Recovery        = ") + QString::fromLatin1(flag(aDevice.inRecoveryMode())));
    Logger::LogInformation(where,
                           QStringLiteral("First Use       = ") + QString::fromLatin1(flag(aDevice.isFirstUse())));
    Logger::LogInformation(where, QStringLiteral("Populate Exp    = ") + QString::fromLatin1(flag(aPopulateExporters)));

    // Body order is list order, and bodyOf marks the binary part by position, so preferencesFile
    // must stay first.
    return {{QStringLiteral("preferencesFile"), aPreferencesFile},
            {QStringLiteral("muid"), muid.toLatin1()},
            {QStringLiteral("hardwareRevision"), hardware},
            {QStringLiteral("productId"), product},
            {QStringLiteral("softwareVersion"), software},
            {QStringLiteral("appSoftwareVersion"), appVersion},
            {QStringLiteral("appTimeZone"), timeZone},
            {QStringLiteral("recovery"), flag(aDevice.inRecoveryMode())},
            {QStringLiteral("firstUse"), flag(aDevice.isFirstUse())},
            {QStringLiteral("populateExporters"), flag(aPopulateExporters)}};
}

// Each call returns a new body with no parent, so the caller owns it.
QHttpMultiPart* bodyOf(const Parts& aParts)
{
    auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (int i = 0; i < aParts.size(); ++i)
    {
        // Every part gets only its Content-Disposition header here; the first is then marked as
        // binary.
        QHttpPart part = UploadMultiPartParams::makeHttpPart(aParts[i].first, aParts[i].second);
        // The preferences file, first, is the one binary part.
        if (i == 0)
            part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        body->append(part);
    }
    return body;
}
}

// Reads, logs and builds once; use maker when the same body may have to be sent again.
QHttpMultiPart* UploadMultiPartParams::create(const QString& aAppVersion, const FitnessDeviceInfo& aDevice,
                                              const QByteArray& aPreferencesFile, bool aPopulateExporters)
{
    return bodyOf(partsOf(aAppVersion, aDevice, aPreferencesFile, aPopulateExporters));
}

UploadRequest::MultiPartMaker UploadMultiPartParams::maker(const QString& aAppVersion, const FitnessDeviceInfo& aDevice,
                                                           const QByteArray& aPreferencesFile, bool aPopulateExporters)
{
    // Shared and const, so every copy of the maker reads the same list, and the list lives as long
    // as the last copy.
    const auto parts = std::make_shared<const Parts>(
        partsOf(aAppVersion, aDevice, aPreferencesFile, aPopulateExporters));
    // Each call builds a fresh body from the stored list; the device is not read and nothing is
    // logged again.
    return [parts] { return bodyOf(*parts); };
}

QHttpPart UploadMultiPartParams::makeHttpPart(const QString& aName, const QByteArray& aValue)
{
    QHttpPart part;
    // The name is placed between quotes, so "muid" gives form-data;name="muid".
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data;name=\"") + aName.toLatin1() + QByteArray("\""));
    part.setBody(aValue);
    return part;
}

QString UploadMultiPartParams::getMuidErrorQueryParam(const FitnessDeviceInfo& aDevice)
{
    const std::wstring& muid = aDevice.getMUID();
    const QString text = QString::fromStdWString(muid);
    const QByteArray latin1 = text.toLatin1();
    // Non-empty Latin-1 bytes mean the muid part can carry the MUID, so no parameter is added.
    if (!latin1.isEmpty())
        return QString();
    // Which form of the MUID was empty first; the bytes are, so one of them is.
    QString reason = QStringLiteral("latin1");
    // Tested from the source outward: an empty wide string gives cmuid, and an empty QString made
    // from a non-empty one gives qmuid.
    if (muid.empty())
        reason = QStringLiteral("cmuid");
    else if (text.isEmpty())
        reason = QStringLiteral("qmuid");
    // For example, an empty MUID gives "?muidError=cmuid", which the sender appends to the upload
    // address.
    return QStringLiteral("?muidError=") + reason;
}
