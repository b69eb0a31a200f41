#pragma once

// Records what the program hands to the desktop (QDesktopServices::openUrl) for some schemes in
// place of opening it, from any thread, while it lives.
#include <QDesktopServices>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QUrl>

class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    explicit OpenedUrls(const QStringList& aSchemes) : iSchemes(aSchemes)
    {
        for (const QString& scheme : iSchemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~OpenedUrls() override
    {
        for (const QString& scheme : iSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> urls() const
    {
        QMutexLocker lock(&iMutex);
        return iUrls;
    }
    // Runs events until this many were opened or the time is up.
    bool waitFor(int aCount, int aMilliseconds = 20000) const
    {
        return QTest::qWaitFor([&] { return urls().size() >= aCount; }, aMilliseconds);
    }

public slots:
    void open(const QUrl& aUrl)
    {
        QMutexLocker lock(&iMutex);
        iUrls << aUrl;
    }

private:
    QStringList iSchemes;
    mutable QMutex iMutex;
    QList<QUrl> iUrls;
};
