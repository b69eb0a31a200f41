/*
 * Puts the converter's origin at the centre of the trace's latitude and longitude box, with zero
 * northing and easting there.
 */
#include "Outbound/Smooth/CoordConverterApproxFactory.h"

#include "Outbound/Smooth/Trace.h"

namespace Smooth
{
CoordConverterApprox CoordConverterApproxFactory::create(const Trace& trace) const
{
    return CoordConverterApprox(0.5 * (trace.getMinLatitude() + trace.getMaxLatitude()),
                                0.5 * (trace.getMinLongitude() + trace.getMaxLongitude()), 0.0, 0.0);
}
}
