/*
 * Projects latitude and longitude linearly onto metres around a fixed origin. The constructor
 * evaluates the ellipsoid's radii of curvature once, at the origin's latitude, and every later
 * conversion is only a multiply and an add with those per-degree scales. Error therefore grows as
 * points move away from the origin.
 */
#include "Outbound/Smooth/CoordConverterApprox.h"

#include <cmath>

namespace Smooth
{
namespace
{
const double DEG_TO_RAD = 0.017453292519943295;
const double ECCENTRICITY_SQUARED = 0.006694380022898204;
const double SEMI_MAJOR_AXIS = 6378137.0;
const double SEMI_MINOR_AXIS_SQUARED = 40408299983324.25;
const double B2_OVER_A = SEMI_MINOR_AXIS_SQUARED / SEMI_MAJOR_AXIS;
// Metres per degree of longitude on the equator.
const double EQUATOR_METRES_PER_DEGREE = 111319.49079327357;
}

CoordConverterApprox::CoordConverterApprox(double originLatitude, double originLongitude, double originNorthing,
                                           double originEasting)
    : mOriginLatitude(originLatitude), mOriginLongitude(originLongitude), mOriginNorthing(originNorthing),
      mOriginEasting(originEasting)
{
    const double phi = originLatitude * DEG_TO_RAD;
    const double sinPhi = std::sin(phi);
    // k is 1 / sqrt(1 - e² sin²φ); at the equator sinPhi is 0 and k is 1, so metres per degree of
    // longitude come out as exactly EQUATOR_METRES_PER_DEGREE.
    const double k = 1.0 / std::sqrt(1.0 - ECCENTRICITY_SQUARED * sinPhi * sinPhi);
    // Meridional and prime-vertical radii of curvature, per degree.
    mMetresPerDegLat = B2_OVER_A * DEG_TO_RAD * k * k * k;
    mMetresPerDegLon = EQUATOR_METRES_PER_DEGREE * std::cos(phi) * k;
    mDegLatPerMetre = 1.0 / mMetresPerDegLat;
    mDegLonPerMetre = 1.0 / mMetresPerDegLon;
}

CoordConverterApprox::LocalPoint CoordConverterApprox::toLocal(double latitude, double longitude) const
{
    return {(longitude - mOriginLongitude) * mMetresPerDegLon + mOriginEasting,
            (latitude - mOriginLatitude) * mMetresPerDegLat + mOriginNorthing};
}

// Arguments come northing first (y, x), while the GeoPoint is built longitude first; its elevation
// is always 0.
CoordConverterApprox::GeoPoint CoordConverterApprox::toGeoPoint(double y, double x) const
{
    return {(x - mOriginEasting) * mDegLonPerMetre + mOriginLongitude,
            (y - mOriginNorthing) * mDegLatPerMetre + mOriginLatitude, 0.0};
}

void CoordConverterApprox::toGeo(double y, double x, double& latitude, double& longitude) const
{
    longitude = (x - mOriginEasting) * mDegLonPerMetre + mOriginLongitude;
    latitude = (y - mOriginNorthing) * mDegLatPerMetre + mOriginLatitude;
}
}
