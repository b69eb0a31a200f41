#pragma once

#include "Tether/IFileProgressCallback.h"

#include <string>

class ISession;
class ISessionListener;

// Passes the progress of one transfer on to the session's listener under the file id text (the
// URL for a REST exchange), since the connection only knows the file's number.
class ProgressCallback : public IFileProgressCallback
{
public:
    ProgressCallback(ISessionListener* listener, ISession* session, const std::string& fileId);

    void ReadProgress(const TransferProgress& progress) override;
    void WriteProgress(const TransferProgress& progress) override;

private:
    ISessionListener* mListener;
    ISession* mSession;
    std::string mFileId;
};
