#pragma once

#include "TarrowServices/CourseSummaryUploader.h"

#include "Tether/FitnessDeviceInfo.h"
#include "Tether/SessionError.h"
#include "Tether/SessionID.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class Tether;

// Writes the golf map files of a course exchange to the watch; a global update first clears the
// watch's golf files. The writing itself comes with the golf work.
class GolfPayloadsHandler : public QObject
{
    Q_OBJECT
public:
    GolfPayloadsHandler(SessionID aID, Tether* aTether, QObject* parent);
    ~GolfPayloadsHandler() override;

public slots:
    void onGolfPayloads(const FitnessDeviceInfo& aDevInfo, SessionID aSessionID,
                        CourseSummaryUploader::GolfMapFiles aPayloads, bool isGlobal);

signals:
    void golfPayloadsState(SessionID aID, int aState);
    void golfPayloadsProcessed(SessionID aID, bool ok);

private slots:
    void onReadFile(SessionID aID, QString aFileID, QByteArray aBytes);
    void onWroteFile(SessionID aID, QString aFileID);
    void onSessionFormatted(SessionID aID);
    void onSessionError(SessionError aError);

private:
    SessionID iSessionID;
    Tether* iTether;
    int iState = 0;
};
