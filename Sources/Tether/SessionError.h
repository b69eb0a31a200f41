#pragma once

#include "Tether/SessionID.h"

#include <QMetaType>
#include <QString>

// An error of one watch session: a type code with a fixed text, what it concerned and the
// file (or REST address) it happened to.
class SessionError
{
public:
    // The type codes of failed session operations.
    enum Type
    {
        TIMEOUT = 1,
        CONNECT = 2,
        DISCONNECTED = 3,
        READ_FILE = 4,
        WRITE_FILE = 5,
        DELETE_FILE = 6,
        UPDATE_EPHEMERIS = 7,
        CHECK_EPHEMERIS = 8,
        FORMAT = 9,
        DEVICE_INFO = 10,
        LIST_FILES = 11,
        REBOOT = 12,
        SET_TIME = 13,
        SETTINGS = 14,
        FILE_ID = 15,
        PROD_UI = 16
    };

    SessionError() = default;
    SessionError(int type, const SessionID& id, const QString& info, const QString& fileId);
    SessionError(const SessionError& other) = default;
    SessionError& operator=(const SessionError& other) = default;
    ~SessionError() = default;

    const int& getType() const { return mType; }
    const SessionID& getID() const { return mID; }
    const QString& getInfoStr() const { return mInfo; }
    const QString& getFileID() const { return mFileID; }

    QString getTypeString() const;
    // Minor errors are bookkeeping mismatches that need no one's attention.
    bool isMinor() const;
    QString toString() const;

private:
    int mType = 0;
    SessionID mID;
    QString mInfo;
    QString mFileID;
};

Q_DECLARE_METATYPE(SessionError)
