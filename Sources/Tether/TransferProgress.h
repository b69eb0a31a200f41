#pragma once

#include "Tether/SessionID.h"

// How far one file transfer has come.
struct TransferProgress
{
    SessionID mID;
    unsigned int mFileId = 0;
    unsigned int mTotal = 0;  // bytes
    unsigned int mDone = 0;   // bytes
};
