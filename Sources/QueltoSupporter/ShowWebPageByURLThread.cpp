#include "ShowWebPageByURLThread.h"

#include "TarrowBase/Logger.h"

#include <QDesktopServices>

ShowWebPageByURLThread::ShowWebPageByURLThread(QObject* parent)
    : RegisteredThread(parent, QStringLiteral("ShowWebPageByURLThread"))
{
}

void ShowWebPageByURLThread::ShowURL(const QUrl& aUrl)
{
    iUrl = aUrl;
    start(QThread::InheritPriority);
}

void ShowWebPageByURLThread::run()
{
    Logger::LogInformation("ShowWebPageByURLThread::run", QStringLiteral("URL: %1").arg(iUrl.toString()));
    QDesktopServices::openUrl(iUrl);
}
