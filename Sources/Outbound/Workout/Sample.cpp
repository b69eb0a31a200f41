/*
 * Merges what another record measured for the same second into this sample, field by field. The
 * time is never touched, so the sample stays filed under its second.
 */
#include "Outbound/Workout/Sample.h"

namespace Workout
{
void Sample::merge(const Sample& other)
{
    if (other.position.isValid())
        position = other.position;
    // A zero counter in `other` counts as not measured, so a real zero never replaces a non-zero
    // value here.
    if (other.calories != 0)
        calories = other.calories;
    if (other.distance != 0.0f)
        distance = other.distance;
    if (other.heartRate != 0)
        heartRate = other.heartRate;
    if (other.steps != 0.0f)
        steps = other.steps;
    if (other.speedValid)
    {
        speed = other.speed;
        speedValid = true;
    }
    if (other.spareValid)
    {
        spare = other.spare;
        spareValid = true;
    }
    if (other.cadenceValid)
    {
        cadence = other.cadence;
        cadenceValid = true;
    }
    // Pace and second speed share one flag, so they are taken together. The same holds for the
    // strokes and the stroke style byte below.
    if (other.paceValid)
    {
        pace = other.pace;
        secondSpeed = other.secondSpeed;
        paceValid = true;
    }
    if (other.cyclesValid)
    {
        cycles = other.cycles;
        swimValue = other.swimValue;
        cyclesValid = true;
    }
}
}
