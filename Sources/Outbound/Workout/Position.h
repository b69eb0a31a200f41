#pragma once

// One geographic position: degrees, metres above sea level, and a weight that the smoothers set.
class Position
{
public:
    Position() = default;
    Position(double latitude, double longitude, double elevation);
    Position(double latitude, double longitude, double elevation, double weight);

    double getLatitude() const { return mLatitude; }
    double getLongitude() const { return mLongitude; }
    double getElevation() const { return mElevation; }
    double getWeight() const { return mWeight; }
    void setElevation(double elevation) { mElevation = elevation; }

    // The weight does not count: a position without coordinates carries nothing to export.
    bool isValid() const;

private:
    double mLatitude = 0.0;
    double mLongitude = 0.0;
    double mElevation = 0.0;
    double mWeight = 0.0;
};
