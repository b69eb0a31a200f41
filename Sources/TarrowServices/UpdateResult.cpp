/*
 * Maps each UpdateResult value to its name for log lines; any number outside the enum falls to
 * "UNKNOWN".
 */
#include "TarrowServices/UpdateResult.h"

const char* UpdateResult::text(int aResult)
{
    switch (aResult)
    {
    case OK:
        return "OK";
    case WATCH_ERROR:
        return "WATCH_ERROR";
    case NETWORK_ERROR:
        return "NETWORK_ERROR";
    case OTHER_ERROR:
        return "OTHER_ERROR";
    default:
        return "UNKNOWN";
    }
}
