#include "ApplicationMutex.h"

#include "ApplicationIdentity.h"
#include "SingleInstanceEvent.h"

#include "TarrowBase/Logger.h"

#include <cstdio>

namespace
{
constexpr int REST_AFTER_WAKE_MS = 1000;
}

ApplicationMutex::ApplicationMutex(QObject* parent) : RegisteredThread(parent, QStringLiteral("ApplicationMutex")) {}

ApplicationMutex::~ApplicationMutex()
{
    // Never close the handle under a waiting thread: clear, wake, join, then close.
    SingleInstanceEvent* event = iApplicationMutex.exchange(nullptr);
    if (event != nullptr)
        event->wake();
    if (isRunning())
        wait();
    delete iOwned;
    iOwned = nullptr;
}

bool ApplicationMutex::IsFirstInstance()
{
    if (iApplicationMutex.load() != nullptr)
        return true;
    const QString name = singleInstanceEventName();
    const SingleInstanceEvent::Claim claim = SingleInstanceEvent::create(name);
    for (const QString& note : claim.notes)
    {
        Logger::LogWarning("ApplicationMutex", note);
        std::fprintf(stderr, "%s\n", note.toLocal8Bit().constData());
    }
    SingleInstanceEvent* const event = claim.event;
    if (event == nullptr)
    {
        // Held by another instance: make it show itself. Otherwise the notes said why not.
        if (claim.heldElsewhere)
            SingleInstanceEvent::pulse(name);
        return false;
    }
    iOwned = event;
    iApplicationMutex.store(event);
    return true;
}

void ApplicationMutex::run()
{
    // The object stays alive until this thread is joined: the destructor only clears the field.
    SingleInstanceEvent* event = iApplicationMutex.load();
    SingleInstanceEvent* const owned = event;
    while (event != nullptr)
    {
        const SingleInstanceEvent::WaitResult result = owned->wait(-1);
        if (result != SingleInstanceEvent::Failed)
        {
            if (iApplicationMutex.load() == nullptr)
            {
                Logger::LogTrace("ApplicationMutex::run", QStringLiteral("iApplicationMutex is signaled and Stop() was called."));
                return;
            }
            if (result == SingleInstanceEvent::Signalled)
                emit unhide();
        }
        owned->rest(REST_AFTER_WAKE_MS);
        // Nobody waited during the rest: pulses of that time are not seen.
        owned->discardPulses();
        event = iApplicationMutex.load();
    }
    Logger::LogTrace("ApplicationMutex::run", QStringLiteral("iApplicationMutex is closed."));
}
