/*
 * Opens a URL with QDesktopServices on a worker thread: ShowURL stores the URL and starts the
 * thread, and run logs it and opens it. openDetached gives each URL an unparented opener that
 * deletes itself when its thread finishes.
 */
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

void ShowWebPageByURLThread::openDetached(const QUrl& aUrl)
{
    auto* opener = new ShowWebPageByURLThread(nullptr);
    connect(opener, &QThread::finished, opener, &QObject::deleteLater);
    opener->ShowURL(aUrl);
}

void ShowWebPageByURLThread::run()
{
    Logger::LogInformation("ShowWebPageByURLThread::run", QStringLiteral("URL: %1").arg(iUrl.toString()));
    QDesktopServices::openUrl(iUrl);
}
