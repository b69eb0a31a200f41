#pragma once

#include <QObject>
#include <QString>

// One test of whether a host can be reached. The detector and the supporter's internet test ask
// through this seam, so that tests can script the answers.
class IReachabilityProbe : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~IReachabilityProbe() override = default;

    // Starts one probe of the host's port, dropping one still running. Ends in exactly one
    // finished(), from the event loop, unless cancelled first.
    virtual void probe(const QString& host, quint16 port, int timeoutMs) = 0;
    virtual void cancel() = 0;
    virtual bool isRunning() const = 0;

    // Puts the probe in the owner's slot and gives it the owner as parent; the probe it replaces
    // is cancelled and released. The caller connects finished() of the new one.
    static void replace(IReachabilityProbe*& slot, IReachabilityProbe* probe, QObject* owner)
    {
        if (slot != nullptr)
        {
            slot->cancel();
            QObject::disconnect(slot, nullptr, owner, nullptr);
            slot->deleteLater();
        }
        slot = probe;
        if (slot != nullptr)
            slot->setParent(owner);
    }

signals:
    // 0: the host answered, by accepting or by refusing the connection; otherwise why it did not,
    // as a QAbstractSocket::SocketError number (QAbstractSocket::SocketTimeoutError after the
    // time-out).
    void finished(int errorCode);
};
