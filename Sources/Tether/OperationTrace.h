#pragma once

#include <string>

class ILogger;

// Brackets one watch operation in the log: "Enter {" now, "Exit OK }" or "Exit FAIL }" when
// the scope ends, read from the operation's result flag.
class OperationTrace
{
public:
    OperationTrace(ILogger* logger, const std::string& where, const bool* result);
    ~OperationTrace();

private:
    OperationTrace(const OperationTrace&) = delete;
    OperationTrace& operator=(const OperationTrace&) = delete;

    ILogger* mLogger;
    std::string mWhere;
    const bool* mResult;
};
