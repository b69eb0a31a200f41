#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class ConfigService;

// Sends a previous run's crash reports (the dumps and the logs kept beside them) to the maker's
// crash-report service, the configuration's crash_report address, as one multipart post: the
// parts "product", "version", "comment" (when there is one) and one "file" part per report file,
// named by its file name. Requests that carry a report go only where SecretAddressRule lets a
// secret go: the logs are the user's.
//
// Each file is opened without following a link at its name, and only a regular file is read: a
// link left in the dump folder sends nothing of what it points at.
//
// finished() comes exactly once, from the event loop, with the files that may now be deleted:
// once the service took the post, the files sent and those that never can be (larger than
// MAX_FILE_BYTES, or no regular file at the name: a link, a folder), while a file that could not
// be read stays; all of them when no address is configured (they could never go); none when the
// post failed, so that they are offered again at the next start.
class MinidumpUploader : public QObject
{
    Q_OBJECT
public:
    // Dumps are a few KiB and the kept logs at most 4 MiB: a larger file is not sent.
    static constexpr qint64 MAX_FILE_BYTES = 16 * 1024 * 1024;
    static constexpr int RETRIES = 2;
    static constexpr int TIMEOUT_SECS = 120;

    MinidumpUploader(const QList<QString>& aFiles, const ConfigService* aConfigService, const QString& aComment,
                     QObject* aParent);
    ~MinidumpUploader() override;

    // Reads the files and posts them; a second call does nothing.
    void StartUpload();

signals:
    void finished(QList<QString> aFiles);

private slots:
    void onPosted(bool aOk);

private:
    struct Part
    {
        QString fileName;
        QByteArray bytes;
    };

    void finish(const QList<QString>& aFiles);

    QList<QString> iFiles;
    // Sent, or never to be sent: what may go once the post is taken.
    QList<QString> iGone;
    QPointer<const ConfigService> iConfigService;
    QString iComment;
    bool iStarted = false;
    bool iFinished = false;
};
