#pragma once

#include "TarrowBase/Logger.h"
#include "TarrowCore/INetworkRequest.h"

#include <QString>

#include <exception>

class INetworkReply;

// Hands the reply of a finished request (null after a time-out) to handle, logs what it throws
// under where, and releases the request.
template <typename Handle>
void handleFinishedRequest(INetworkRequest* request, const char* where, Handle handle)
{
    try
    {
        handle(request->getReply());
    }
    catch (const std::exception& e)
    {
        Logger::LogError(0, where, QString::fromLocal8Bit(e.what()));
    }
    request->deleteLater();
}
