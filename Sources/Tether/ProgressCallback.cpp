/*
 * Forwards transfer progress to the session's listener, tagged with this session and the file id
 * text given at construction.
 */
#include "Tether/ProgressCallback.h"

#include "Tether/ISessionListener.h"

ProgressCallback::ProgressCallback(ISessionListener* listener, ISession* session, const std::string& fileId)
    : mListener(listener), mSession(session), mFileId(fileId)
{
}

void ProgressCallback::ReadProgress(const TransferProgress& progress)
{
    // With no listener the report is dropped; done and total are passed through unchanged.
    if (mListener)
        mListener->SessionReadProgress(mSession, mFileId, progress.mDone, progress.mTotal);
}

void ProgressCallback::WriteProgress(const TransferProgress& progress)
{
    if (mListener)
        mListener->SessionWriteProgress(mSession, mFileId, progress.mDone, progress.mTotal);
}
