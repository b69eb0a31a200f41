#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

// Files read off a watch that wait for their upload. A file is handed to the store once, gets a
// key, and stays on disk until its upload was accepted and the uploader removes it.
//
// Guarantees the callers rely on:
// - addFile returns a non-zero key only after the file's bytes are on disk under that key
//   (written through ExportHelper::writeFileAtomically: a temporary file renamed over the
//   target); on any failure it returns 0 and leaves no file behind, so the watch keeps its copy.
// - Opening a store removes the temporary files that a killed earlier run left in its folder
//   (TemporaryFiles::removeLeftovers); those of stores writing in this run are kept.
// - Keys are never reused, also across runs: the highest key handed out is kept in the folder.
// - Files are named by key only; the MUID and the file id (texts from the watch) never become
//   part of a path.
// - Every operation takes one mutex, so the GUI thread may call addFile directly although the
//   store lives on a thread of its own; no operation needs that thread's event loop.
//
// Layout: <folder>/.pending/<key>.upload, each holding a short text header (format, MUID, file
// id, size and CRC-32 of the contents) and the contents; <folder>/.pending/keys holds the
// highest key reserved so far.
class PendingUploadsStore : public QObject
{
    Q_OBJECT
public:
    struct File
    {
        File() = default;
        File(const QString& aMUID, const QString& aFileId, const QByteArray& aContents);

        QString muid;
        QString fileId;
        QByteArray contents;
    };

    // The folder is created when missing, an earlier run's temporaries in it are removed and the
    // files found in it are loaded.
    explicit PendingUploadsStore(const QString& aFolder, QObject* aParent = nullptr);
    ~PendingUploadsStore() override;

    // The key under which the file is stored durably, 0 when it could not be stored.
    unsigned long addFile(const File& aFile);
    // False when the key is unknown or its file cannot be read back intact.
    bool getFile(unsigned long aKey, File& aFile) const;
    bool hasFile(unsigned long aKey) const;
    // Size of the contents, 0 for an unknown key.
    qint64 getFileSize(unsigned long aKey) const;
    QString getFileId(unsigned long aKey) const;
    QString getMUID(unsigned long aKey) const;
    // True when the key was stored and its file is gone now.
    bool removeFile(unsigned long aKey);

    // The MUIDs that have files waiting, in the order of their oldest file.
    QStringList getMUIDs() const;
    // Keys of one watch, oldest first; with a type, only files whose id has that type (the upper
    // 16 bits of "0x" and eight hex digits).
    QList<unsigned long> getKeys(const QString& aMUID) const;
    QList<unsigned long> getKeys(const QString& aMUID, unsigned long aFileType) const;

    // Reads the folder again: files that another store wrote appear, removed ones disappear.
    void reload();

    // The folder that holds the files.
    QString getStorageDir() const;

private:
    struct Entry
    {
        QString muid;
        QString fileId;
        qint64 size = 0;
    };

    QString pathOf(unsigned long aKey) const;
    unsigned long reserveKey();
    bool readEntry(const QString& aPath, Entry& aEntry, QByteArray* aContents) const;
    void load();

    mutable QMutex iMutex;
    QString iDir;
    QMap<unsigned long, Entry> iEntries;
    unsigned long iLastKey = 0;
    unsigned long iReservedUpTo = 0;
};
