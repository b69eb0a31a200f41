// The process-wide error channel re-emits every report unchanged, and a report made on a worker
// thread reaches a receiver on the main thread through its queue.
#include "TarrowCore/ErrorSignaller.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(ErrorSignaller, ReEmitsReportUnchanged)
{
    // The process-wide instance is observed directly. report runs on this same thread, so the
    // emission is synchronous and the spy has counted it by the next line.
    QSignalSpy spy(ErrorSignaller::instance(), &ErrorSignaller::errorReport);
    ErrorSignaller::instance()->report(QStringLiteral("1234ABCD"), 87, QStringLiteral("Reply error = x"));

    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("1234ABCD"));
    EXPECT_EQ(spy.at(0).at(1).toInt(), 87);
    EXPECT_EQ(spy.at(0).at(2).toString(), QStringLiteral("Reply error = x"));
}

TEST(ErrorSignaller, ReportFromWorkerThreadArrivesOnReceiversThread)
{
    QObject receiver;
    QStringList received;
    QThread* deliveredOn = nullptr;
    // receiver lives on the main thread. A functor connection with a context object is delivered
    // through that thread's event queue when the signal is emitted on another thread.
    QObject::connect(ErrorSignaller::instance(), &ErrorSignaller::errorReport, &receiver,
                     [&](const QString& aMUID, int aType, const QString& aInfo) {
                         received << QStringLiteral("%1/%2/%3").arg(aMUID).arg(aType).arg(aInfo);
                         deliveredOn = QThread::currentThread();
                     });

    // Atomic because the worker writes it and the main thread reads it.
    std::atomic<ErrorSignaller*> seenByWorker{nullptr};
    std::thread worker([&seenByWorker] {
        seenByWorker = ErrorSignaller::instance();
        ErrorSignaller::instance()->report(QStringLiteral("W1"), 42, QStringLiteral("SSL errors"));
    });
    // After the join the report has already been emitted and queued. qWaitFor below runs the event
    // loop that delivers it.
    worker.join();

    EXPECT_EQ(seenByWorker.load(), ErrorSignaller::instance());
    ASSERT_TRUE(QTest::qWaitFor([&received] { return !received.isEmpty(); }, 5000));
    EXPECT_EQ(received, QStringList{QStringLiteral("W1/42/SSL errors")});
    // Delivery happens on the application's main thread, not on the worker.
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
}
