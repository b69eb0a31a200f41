#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

struct WatchRecord;

// The error reports for one watch: the type each is shown as, and the copy sent on as anonymous
// data for an owner who shares data.
//
// Guarantees the window relies on:
// - A golf watch's exchange errors and a refused sign-in are shown as types of their own
//   (WatchPageRules::adjustedErrorType).
// - Once the anonymous upload itself failed (types 41 and 42), no report is sent any more by this
//   window: each would only fail again.
// Knows no widget; the window shows the report and chooses its problem page.
class WatchErrorReports : public QObject
{
    Q_OBJECT
public:
    WatchErrorReports(const WatchRecord& aWatch, QObject* aParent);

    // The type the report is shown as; sends it on where it should go.
    int take(int aErrorType, const QString& aDetails);
    bool anonymousReportsStopped() const;

signals:
    void sendAnonymousData(QString aUploadName, QByteArray aContent);

private:
    const WatchRecord& iWatch;
    bool iStopAnonymousReports = false;
};
