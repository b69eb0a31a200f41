#pragma once

#include "Tether/FitnessFile.h"
#include "Tether/SessionError.h"
#include "Tether/SessionID.h"

#include <QMap>
#include <QObject>
#include <QString>

class Tether;

// Deletes a set of files from one watch through the session manager and reports once, when
// all are gone or when one could not be deleted.
class SessionFileDeleter : public QObject
{
    Q_OBJECT
public:
    SessionFileDeleter(const SessionID& id, Tether* manager);
    ~SessionFileDeleter() override = default;

    // Collects the watch's files whose id text contains match and not exclude (an empty exclude
    // excludes nothing); both ignore case. Nothing is collected while a run is under way.
    void addFilesToDelete(const QString& match, const QString& exclude);
    void start();

signals:
    void done(bool ok);

public slots:
    void onDeletedFile(const SessionID& id, const QString& file);
    void onSessionError(const SessionError& aError);

private:
    void add(const FitnessFile& file);
    void onDone(bool ok);

    SessionID mID;
    Tether* mManager;
    QMap<QString, bool> mFiles;  // lower-cased id text -> deleted
    bool mRunning = false;
    int mCount = 0;
};
