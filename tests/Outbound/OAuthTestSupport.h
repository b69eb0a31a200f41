#pragma once

// An OAuth manager that signs nothing and reports no error, for tests that only need one to exist.

#include "Outbound/OAuth/IOAuthManager.h"

#include <QString>

namespace OutboundTest
{
class IdleOAuthManager : public IOAuthManager
{
public:
    void executeRequest(KQOAuthRequest*) override {}
    int lastError() const override { return 0; }
    QString lastErrorString() const override { return QString(); }
    int httpStatus() const override { return 0; }
};
}
