/*
 * A probe for tests that records each call and says "finished" only when the test calls answer, so
 * a probe stays running for as long as the test needs. Both answer and cancel clear the running
 * flag that isRunning reports. waitUntil runs Qt events in 20 ms slices until a condition holds or
 * its deadline passes.
 */
#pragma once

#include "Netwatch/IReachabilityProbe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>

#include <functional>

// Answers only when the test says.
class ScriptedProbe : public IReachabilityProbe
{
public:
    struct Call
    {
        QString host;
        quint16 port;
        int timeoutMs;
    };
    QList<Call> calls;
    // Counts the calls to cancel, so a test can check that the detector cancelled the probe.
    int cancels = 0;

    void probe(const QString& host, quint16 port, int timeoutMs) override
    {
        calls << Call{host, port, timeoutMs};
        running = true;
    }
    void cancel() override
    {
        ++cancels;
        running = false;
    }
    bool isRunning() const override { return running; }
    void answer(int errorCode)
    {
        running = false;
        // The signal goes out from inside answer, so a direct connection acts on it before answer
        // returns.
        emit finished(errorCode);
    }

private:
    bool running = false;
};

// Runs events until done or the time is up; true when done.
inline bool waitUntil(const std::function<bool()>& done, int milliseconds = 5000)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Checked once more after the loop, so a condition met in the last slice still counts.
    return done();
}
