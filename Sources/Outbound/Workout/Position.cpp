/*
 * Holds a geographic position and tells whether any coordinate is set.
 */
#include "Outbound/Workout/Position.h"

Position::Position(double latitude, double longitude, double elevation)
    : mLatitude(latitude), mLongitude(longitude), mElevation(elevation)
{
}

Position::Position(double latitude, double longitude, double elevation, double weight)
    : mLatitude(latitude), mLongitude(longitude), mElevation(elevation), mWeight(weight)
{
}

// Only all three exactly zero counts as invalid; (0, 0, 5) is valid.
bool Position::isValid() const { return mLatitude != 0.0 || mLongitude != 0.0 || mElevation != 0.0; }
