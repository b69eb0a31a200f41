#pragma once

#include "QueltoSupporterBase/RegisteredThread.h"

#include <QUrl>

// Opens one web page with the desktop's handler on a short-lived thread of its own, so that the
// GUI thread never waits for the desktop. Only run() works on that thread, and it reads nothing
// but the URL that ShowURL stored before the start.
class ShowWebPageByURLThread : public RegisteredThread
{
    Q_OBJECT
public:
    explicit ShowWebPageByURLThread(QObject* parent);

    void ShowURL(const QUrl& aUrl);
    // One page opened by an opener of its own that deletes itself once its thread finished: for
    // windows that may be gone before the desktop answers.
    static void openDetached(const QUrl& aUrl);

protected:
    void run() override;

private:
    QUrl iUrl;
};
