#pragma once

#include "Tether/TransferProgress.h"

// Receives the progress of the reads and writes of a watch connection.
class IFileProgressCallback
{
public:
    virtual ~IFileProgressCallback() = default;
    virtual void ReadProgress(const TransferProgress& progress) = 0;
    virtual void WriteProgress(const TransferProgress& progress) = 0;
};
