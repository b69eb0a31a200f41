#pragma once

class IOAuthManager;

// Makes one OAuth manager per OAuth export request; the caller owns what it gets.
class IOAuthManagerFactory
{
public:
    IOAuthManagerFactory() = default;
    IOAuthManagerFactory(const IOAuthManagerFactory&) = default;
    IOAuthManagerFactory& operator=(const IOAuthManagerFactory&) = default;
    virtual ~IOAuthManagerFactory() = default;

    // Null when no manager can be made.
    virtual IOAuthManager* create(const char* exporterName) = 0;
};
