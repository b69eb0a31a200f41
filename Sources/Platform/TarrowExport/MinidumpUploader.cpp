/*
 * Collects crash-report files into one multipart form, posts it through UploadRequest, then
 * reports which files may be deleted. StartUpload reads every file up front into a shared list of
 * parts and adds to iGone the paths that may later go. The post's result arrives in onPosted,
 * which passes on either iGone or nothing, and finish sends that list, queued. iStarted and
 * iFinished make both the start and the report happen once.
 */
#include "TarrowExport/MinidumpUploader.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/RegularFile.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/ConfigService.h"
#include "TarrowCore/UploadRequest.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QUrl>

#include <memory>

namespace
{
// One form field: a form-data Content-Disposition with the given name, and the value as its UTF-8
// body.
QHttpPart textPart(const QByteArray& aName, const QString& aValue)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + aName + '"');
    part.setBody(aValue.toUtf8());
    return part;
}

// A file name fit for the header: printable ASCII without quotes or backslashes.
QByteArray headerFileName(const QString& aName)
{
    QByteArray name = aName.toUtf8();
    for (char& c : name)
    {
        const auto byte = static_cast<unsigned char>(c);
        // Each byte outside 0x20..0x7e becomes '_', so a non-ASCII letter of two UTF-8 bytes
        // becomes two underscores; a quote or a backslash would end or escape the quoted header
        // value.
        if (byte < 0x20 || byte > 0x7e || c == '"' || c == '\\')
            c = '_';
    }
    return name;
}

// Scheme, host and path: an address may carry a key in its query.
QString loggedAddress(const QString& aUrl)
{
    return QUrl(aUrl).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}
}

MinidumpUploader::MinidumpUploader(const QList<QString>& aFiles, const ConfigService* aConfigService,
                                   const QString& aComment, QObject* aParent)
    : QObject(aParent),
      iFiles(aFiles),
      iConfigService(aConfigService),
      iComment(aComment)
{
}

MinidumpUploader::~MinidumpUploader() = default;

void MinidumpUploader::StartUpload()
{
    const char* const where = "MinidumpUploader::StartUpload";
    if (iStarted)
        return;
    iStarted = true;
    const QString url = iConfigService ? iConfigService->getServiceUrl(QString::fromLatin1(CSKey::crash_report))
                                       : QString();
    if (url.isEmpty())
    {
        Logger::LogWarning(where, QStringLiteral("No crash-report address: %1 files not sent").arg(iFiles.size()));
        finish(iFiles);
        return;
    }

    // Shared, so each copy of the maker, and each body it builds, uses this single read of the
    // files.
    auto parts = std::make_shared<QList<Part>>();
    for (const QString& path : iFiles)
    {
        QFile file;
        QString error;
        const RegularFile::Result opened = RegularFile::openForReading(file, path, &error);
        if (opened != RegularFile::Opened)
        {
            Logger::LogWarning(where, QStringLiteral("Cannot read %1: %2").arg(path, error));
            // A link or a folder never will be sent; removing it later removes the name only.
            if (opened == RegularFile::NotRegular)
                iGone << path;
            // Any other open failure leaves the path out of iGone, so the file is offered again
            // next time.
            continue;
        }
        if (file.size() > MAX_FILE_BYTES)
        {
            Logger::LogWarning(where,
                               QStringLiteral("Not sending %1: larger than %2 bytes").arg(path).arg(MAX_FILE_BYTES));
            iGone << path;
            continue;
        }
        // The size check came first; reading at most MAX_FILE_BYTES also bounds a file that grew
        // since then.
        const QByteArray bytes = file.read(MAX_FILE_BYTES);
        if (file.error() != QFileDevice::NoError)
        {
            Logger::LogWarning(where, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
            // A read error keeps the file, just as a failed open does.
            continue;
        }
        *parts << Part{QFileInfo(path).fileName(), bytes};
        iGone << path;
    }
    const QString product = SystemConfig::ApplicationShortName();
    const QString version = SystemConfig::ApplicationVersion();
    const QString comment = iComment;
    // Every attempt sends a whole body of its own.
    UploadRequest::MultiPartMaker body = [parts, product, version, comment]() -> QHttpMultiPart* {
        auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        multiPart->append(textPart("product", product));
        multiPart->append(textPart("version", version));
        if (!comment.isEmpty())
            multiPart->append(textPart("comment", comment));
        for (const Part& file : *parts)
        {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QByteArray("form-data; name=\"file\"; filename=\"") + headerFileName(file.fileName) + '"');
            part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
            part.setBody(file.bytes);
            multiPart->append(part);
        }
        return multiPart;
    };
    // The count is of the files that were read, not of those that were given.
    Logger::LogInformation(where, QStringLiteral("Send %1 files to %2").arg(parts->size()).arg(loggedAddress(url)));
    auto* request = new UploadRequest(iConfigService.data(), url, body, UploadRequest::Post, RETRIES, TIMEOUT_SECS,
                                      QString(), QString());
    request->setCarriesSecrets(true);
    // Nothing of the answer is read.
    request->setMaxBodyBytes(64 * 1024);
    // A child, so that an uploader released mid-post takes its request along.
    request->setParent(this);
    connect(request, &INetworkRequest::reply, this, &MinidumpUploader::onPosted);
}

void MinidumpUploader::onPosted(bool aOk)
{
    // The request is found through sender() and released on a later event loop pass, after its
    // error text is read below.
    auto* request = qobject_cast<INetworkRequest*>(sender());
    if (request != nullptr)
        request->deleteLater();
    if (!aOk)
    {
        Logger::LogWarning("MinidumpUploader::onPosted",
                           QStringLiteral("Crash reports not sent: %1")
                               .arg(request != nullptr ? request->getErrorReport() : QString()));
        // On failure nothing may be deleted, iGone included.
        finish({});
        return;
    }
    Logger::LogInformation("MinidumpUploader::onPosted", QStringLiteral("Crash reports sent"));
    finish(iGone);
}

void MinidumpUploader::finish(const QList<QString>& aFiles)
{
    // Only the first call counts, whichever path reached it.
    if (iFinished)
        return;
    iFinished = true;
    // From the event loop, as a request's reply: never from inside StartUpload.
    QMetaObject::invokeMethod(
        this, [this, aFiles] { emit finished(aFiles); }, Qt::QueuedConnection);
}
