/*
 * Tracks single-shot timers in a multi-hash keyed by receiver, so they can be counted or cancelled
 * together. Each timer is a child of its receiver and is held through a QPointer, so an entry
 * whose timer was already deleted reads as null and is dropped when next met. A firing timer
 * removes its own entry and schedules its deletion before the call runs.
 */
#include "QueltoSupporterBase/RegisteredTimer.h"

#include <QByteArray>
#include <QMultiHash>
#include <QPointer>
#include <QTimer>

namespace
{
QMultiHash<const QObject*, QPointer<QTimer>>& timers()
{
    static QMultiHash<const QObject*, QPointer<QTimer>> all;
    return all;
}

void forget(const QObject* receiver, QTimer* timer)
{
    auto& all = timers();
    // Only entries with this key are visited, and null ones left by deleted timers are pruned on
    // the way.
    for (auto it = all.find(receiver); it != all.end() && it.key() == receiver;)
    {
        if (it.value().isNull() || it.value() == timer)
            it = all.erase(it);
        else
            ++it;
    }
}

bool isAncestor(const QObject* ancestor, const QObject* object)
{
    for (const QObject* o = object; o != nullptr; o = o->parent())
    {
        if (o == ancestor)
            return true;
    }
    return false;
}
}

void RegisteredTimer::singleShot(int msec, QObject* receiver, const char* slot)
{
    if (receiver == nullptr || slot == nullptr)
        return;
    // SLOT("onTick()") gives "1onTick()": the method's name is what is invoked.
    QByteArray name(slot);
    if (!name.isEmpty() && name.at(0) >= '0' && name.at(0) <= '9')
        name.remove(0, 1);
    // "onTick()" becomes "onTick", the bare member name invokeMethod takes.
    if (name.endsWith("()"))
        name.chop(2);
    singleShotCall(msec, receiver,
                   [receiver, name] { QMetaObject::invokeMethod(receiver, name.constData(), Qt::DirectConnection); });
}

void RegisteredTimer::singleShotCall(int msec, QObject* receiver, std::function<void()> call)
{
    auto* timer = new QTimer(receiver);
    timer->setSingleShot(true);
    // The timer is the sender while the call runs, as for a slot it would be connected to.
    QObject::connect(timer, &QTimer::timeout, receiver, [timer, receiver, call] {
        forget(receiver, timer);
        // deleteLater, not delete: the timer is still emitting timeout while this lambda runs.
        timer->deleteLater();
        call();
    });
    timers().insert(receiver, timer);
    timer->start(msec);
}

void RegisteredTimer::Cleanup(QObject* receiver, bool children)
{
    auto& all = timers();
    for (auto it = all.begin(); it != all.end();)
    {
        // isAncestor also matches the receiver itself, and with children it matches a grandchild's
        // timers as well.
        const bool mine = it.key() == receiver || (children && isAncestor(receiver, it.key()));
        if (!mine)
        {
            ++it;
            continue;
        }
        if (!it.value().isNull())
        {
            it.value()->stop();
            it.value()->deleteLater();
        }
        it = all.erase(it);
    }
}

int RegisteredTimer::PendingCount(const QObject* receiver)
{
    int count = 0;
    for (auto it = timers().constFind(receiver); it != timers().cend() && it.key() == receiver; ++it)
    {
        if (!it.value().isNull() && it.value()->isActive())
            ++count;
    }
    return count;
}
