#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <string>

// A folder of emulated watches, built by a test: one sub-folder per watch, named by its MUID.
class EmulatedWatchFolder
{
public:
    EmulatedWatchFolder();

    bool isValid() const { return mRoot.isValid(); }
    // The folder to hand to the session manager.
    std::string path() const;
    QString watchPath(const QString& muid) const;

    // Creates the watch's folder with a device description.
    void addWatch(const QString& muid, int productId = 1100, const QString& swVersion = QStringLiteral("1.2.3"),
                  int recoveryMode = 0);
    void writeFile(const QString& muid, const QString& name, const QByteArray& bytes);
    QByteArray readFile(const QString& muid, const QString& name) const;
    bool hasFile(const QString& muid, const QString& name) const;
    // Queues the watch's answer to a later REST request; answers go out in name order.
    void addRestAnswer(const QString& muid, const QString& name, const QByteArray& bytes);
    int restAnswersLeft(const QString& muid) const;

    // Markers the system-test harness reads: plug the watch in at start, a music watch, and the
    // watch's mass-storage volume (a folder; its path is returned).
    void markAutostart(const QString& muid);
    void markMusicWatch(const QString& muid);
    QString addMassStorage(const QString& muid);

private:
    QTemporaryDir mRoot;
};
