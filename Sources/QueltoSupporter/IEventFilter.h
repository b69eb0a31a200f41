#pragma once

// A filter of the platform's native events; true consumes the event.
class IEventFilter
{
public:
    virtual ~IEventFilter() = default;
    virtual bool FilterEvent(void* event) = 0;
};
