#pragma once

#include "Outbound/Smooth/CoordConverterApprox.h"

namespace Smooth
{
class Trace;

// Centres a converter on the box of a trace's fixes.
class CoordConverterApproxFactory
{
public:
    virtual ~CoordConverterApproxFactory() = default;

    // The trace needs at least one fix, else the origin is not finite.
    CoordConverterApprox create(const Trace& trace) const;
};
}
