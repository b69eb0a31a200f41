/*
 * Builds an upload name from device, file, batch and program fields and posts the raw bytes to the
 * configured anonymous-upload base address with that name appended. The constructor computes the
 * device prefix, the two versions and the batch id once, so repeated getFileName calls on one
 * request agree. upload() fixes mUrl and connects the reply's finished, error and sslErrors
 * signals. The error and SSL slots report through ErrorSignaller and anonymousUploadFailed, while
 * a finished reply without error emits anonymousUploadDone. The static helpers are plain string
 * transforms that need no instance.
 */
#include "Outbound/Road/AnonymousUploadRequest.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/IExporterConfig.h"
#include "Outbound/Road/SlotGuard.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/ErrorSignaller.h"
#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/INetworkReply.h"
#include "Tether/FitnessDeviceInfo.h"

#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QStringList>
#include <QTime>
#include <QUrl>

#include <cstdlib>

namespace
{
// The file id used when the file is not parsed, in place of the caller's name; paddedId still runs
// over it.
const QString UNPARSED_FILE_ID = QStringLiteral("91EFFFF");

// Upper case, without a leading "0X", at least eight characters.
QString paddedId(const QString& text)
{
    // Example: "0x1a2b" becomes "0X1A2B", then "1A2B", then "00001A2B".
    QString id = text.toUpper();
    if (id.startsWith(QLatin1String("0X")))
        id.remove(0, 2);
    // rightJustified only pads: a text longer than eight characters is kept whole.
    return id.rightJustified(8, QLatin1Char('0'));
}

// Example: "1.2.13" gives "01", "02" and "13", so "010213"; any fourth number is ignored.
QString versionId(const QString& version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    if (parts.size() < 3)
        return QStringLiteral("000000");
    QString id;
    for (int i = 0; i < 3; ++i)
    {
        QString part = parts.at(i);
        // Only an empty or one-digit part is padded, so an empty part adds a single "0".
        if (part.size() < 2)
            part.prepend(QLatin1Char('0'));
        // A longer part keeps its last two digits: "1.2.345" gives "010245".
        id += part.right(2);
    }
    return id;
}
}

AnonymousUploadRequest::AnonymousUploadRequest(const ConfigService* configService, const IExporterConfig* config,
                                               INetworkAccessManager* network, const FitnessDeviceInfo& device,
                                               const QString& name, const QByteArray& bytes, bool parsed,
                                               QObject* parent)
    : QObject(parent),
      mConfigService(configService),
      mConfig(config),
      mNetwork(network),
      mDevice(&device),
      mName(name),
      mBytes(bytes),
      mParsed(parsed)
{
    // These are set in the body because the helpers read mDevice and mConfig, which the
    // initializer list has set by then.
    mDevInfoPrefix = makeDevInfoPrefixString();
    mAppVersion = getAppVersion(mConfig);
    mOSVersion = getOSVersion(mConfig);
    mBatchId = makeBatchId();
}

AnonymousUploadRequest::~AnonymousUploadRequest() = default;

// right(5) of a shorter string returns it whole; an empty string stays empty.
QString AnonymousUploadRequest::getOSVersion(const QString& osVersion) { return osVersion.right(5); }

QString AnonymousUploadRequest::getOSVersion(const IExporterConfig* config)
{
    return config != nullptr ? getOSVersion(config->getOSVersion()) : QString();
}

QString AnonymousUploadRequest::getAppVersion(const QString& appVersion) { return versionId(appVersion); }

QString AnonymousUploadRequest::getAppVersion(const IExporterConfig* config)
{
    return getAppVersion(config != nullptr ? config->getAppVersion() : QString());
}

QString AnonymousUploadRequest::makeBatchId()
{
    // Seeded by the system, so that two watches exporting at the same moment (each on its own
    // thread) do not draw the same ids; the range is the C library's rand().
    const quint32 value = QRandomGenerator::system()->bounded(static_cast<quint32>(RAND_MAX) + 1u);
    // The two numbers are not separated, so the id's length varies: for example, 12345 and 7 ms
    // give "123457".
    return QString::number(value) + QString::number(QTime::currentTime().msec());
}

QString AnonymousUploadRequest::getProductId(const FitnessDeviceInfo& device)
{
    return paddedId(QString::fromStdString(device.getProductId()));
}

QString AnonymousUploadRequest::getHardwareId(const FitnessDeviceInfo& device)
{
    return paddedId(QString::fromStdString(device.getHwRevision()));
}

QString AnonymousUploadRequest::getSoftwareVersion(const FitnessDeviceInfo& device)
{
    // Six X's keep the field as wide as a six-digit version.
    if (device.inRecoveryMode())
        return QStringLiteral("XXXXXX");
    return versionId(QString::fromStdString(device.getSwVersion()));
}

QString AnonymousUploadRequest::makeDevInfoPrefixString() const
{
    // The real MUID goes into the name only with a configuration that is not production; otherwise
    // the serial is twelve X's.
    const QString serial = (mConfig == nullptr || mConfig->isProduction()) ? QStringLiteral("XXXXXXXXXXXX") : muid();
    // Example prefix: "0_0000ABCD_00000001_XXXXXXXXXXXX_010203", where the first field is 1 in
    // recovery mode.
    return QStringList{mDevice->inRecoveryMode() ? QStringLiteral("1") : QStringLiteral("0"), getProductId(*mDevice),
                       getHardwareId(*mDevice), serial, getSoftwareVersion(*mDevice)}
        .join(QLatin1Char('_'));
}

QString AnonymousUploadRequest::muid() const { return QString::fromStdWString(mDevice->getMUID()); }

QString AnonymousUploadRequest::getFileId() const { return paddedId(mParsed ? mName : UNPARSED_FILE_ID); }

QString AnonymousUploadRequest::getFileName() const
{
    const QString fileId = getFileId();
    // Six fields are joined by "_", followed by "." and the two characters of the file id at
    // offset 2. For the id "12345678", the extension is "34".
    return QStringList{mDevInfoPrefix, fileId, mBatchId, QString::number(mDevice->getConnectTime()), mOSVersion,
                       mAppVersion}
               .join(QLatin1Char('_'))
           + QLatin1Char('.') + fileId.mid(2, 2);
}

QString AnonymousUploadRequest::getUrl() const { return mUrl; }

void AnonymousUploadRequest::upload()
{
    // The name parts come from the watch and the caller: kept to one path element.
    const QString base = mConfig != nullptr ? mConfig->getAnonymousUploadUrl() : QString();
    // No "/" is inserted between base and name, so the base must end with its own separator. The
    // percent-encoding escapes "/" along with the other reserved characters.
    mUrl = base + QString::fromLatin1(QUrl::toPercentEncoding(getFileName()));

    INetworkReply* reply = nullptr;
    // A missing service or network leaves reply null, and that is reported like a post that
    // returned null.
    if (mConfigService != nullptr && mNetwork != nullptr)
    {
        QNetworkRequest request = mConfigService->getRequest(mUrl, QString(), QString(), false);
        ExportHelper::applyNetworkTimeout(mConfig, request);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, static_cast<qint64>(mBytes.size()));
        reply = mNetwork->post(request, mBytes);
    }
    if (reply == nullptr)
    {
        fail(ExportErrorType::AnonymousUploadReply, QStringLiteral("No network access"));
        return;
    }
    // Dies with this request should the driver let go of it first.
    reply->setParent(this);
    connect(reply, &INetworkReply::finished, this, &AnonymousUploadRequest::onUploadDone);
    connect(reply, &INetworkReply::error, this, &AnonymousUploadRequest::onReplyError);
    connect(reply, &INetworkReply::sslErrors, this, &AnonymousUploadRequest::onSslErrors);
}

void AnonymousUploadRequest::fail(int errorType, const QString& text)
{
    // The report is keyed by the device MUID, whatever the production setting that hid it in the
    // file name.
    ErrorSignaller::instance()->report(muid(), errorType, text);
    emit anonymousUploadFailed(text, mUrl);
}

void AnonymousUploadRequest::onUploadDone()
{
    guardSlot([&] {
        // With no sending reply, as in a direct call, the slot does nothing.
        auto* reply = qobject_cast<INetworkReply*>(sender());
        if (reply == nullptr)
            return;
        const int code = reply->getErrorCode();
        // deleteLater rather than delete, because the reply is still in the middle of emitting
        // finished.
        reply->deleteLater();
        // A nonzero code emits nothing here; in this class, failures are reported only by
        // onReplyError and onSslErrors.
        if (code == 0)
            emit anonymousUploadDone(mUrl);
    });
}

void AnonymousUploadRequest::onReplyError(QNetworkReply::NetworkError)
{
    guardSlot([&] {
        fail(ExportErrorType::AnonymousUploadReply,
             ExportHelper::getErrorReport(qobject_cast<INetworkReply*>(sender())));
    });
}

void AnonymousUploadRequest::onSslErrors(QList<QSslError> aErrors)
{
    guardSlot([&] { fail(ExportErrorType::AnonymousUploadSsl, ExportHelper::getSslErrorReport(aErrors)); });
}
