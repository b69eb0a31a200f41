#pragma once

#include <QObject>
#include <QString>

// The process-wide error channel. Any library reports here, from any thread; the desktop
// receives errorReport with an automatic connection (queued when the report came from a worker).
class ErrorSignaller : public QObject
{
    Q_OBJECT
public:
    static ErrorSignaller* instance();

    // muid: the watch concerned (may be empty); aType: the program-wide error type number.
    void report(const QString& aMUID, int aType, const QString& aInfo);

signals:
    void errorReport(const QString& aMUID, int aType, const QString& aInfo);

private:
    ErrorSignaller();
    ~ErrorSignaller() override;
    Q_DISABLE_COPY(ErrorSignaller)
};
