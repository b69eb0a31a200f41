/*
 * Logs entry at construction and exit at destruction, so every return path of a scope gets its
 * closing line.
 */
#include "Tether/OperationTrace.h"

#include "Tether/ILogger.h"

OperationTrace::OperationTrace(ILogger* logger, const std::string& where, const bool* result)
    : mLogger(logger), mWhere(where), mResult(result)
{
    if (mLogger)
        mLogger->LogTrace(mWhere.c_str(), "Enter {");
}

OperationTrace::~OperationTrace()
{
    if (mLogger)
        mLogger->LogTrace(mWhere.c_str(), (mResult == nullptr || *mResult) ? "Exit OK }" : "Exit FAIL }");
}
