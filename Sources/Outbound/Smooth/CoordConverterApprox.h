#pragma once

namespace Smooth
{
// Flat-earth projection around one origin: metres east (x) and north (y) on the WGS84 ellipsoid's
// local radii. Good for the few kilometres of one trace.
class CoordConverterApprox
{
public:
    struct LocalPoint
    {
        double x;
        double y;
    };

    struct GeoPoint
    {
        double longitude;
        double latitude;
        double elevation;
    };

    CoordConverterApprox(double originLatitude, double originLongitude, double originNorthing, double originEasting);
    CoordConverterApprox(const CoordConverterApprox&) = default;
    CoordConverterApprox& operator=(const CoordConverterApprox&) = default;
    virtual ~CoordConverterApprox() = default;

    virtual LocalPoint toLocal(double latitude, double longitude) const;
    virtual GeoPoint toGeoPoint(double y, double x) const;
    virtual void toGeo(double y, double x, double& latitude, double& longitude) const;

private:
    double mOriginLatitude;
    double mOriginLongitude;
    double mOriginNorthing;
    double mOriginEasting;
    double mMetresPerDegLat;
    double mMetresPerDegLon;
    double mDegLatPerMetre;
    double mDegLonPerMetre;
};
}
