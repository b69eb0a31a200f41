/*
 * A visitor that makes each item kind write itself to the watch; null items are skipped.
 */
#include "Stowage/WriteFileToWatch.h"

#include "Stowage/EphemerisItem.h"
#include "Stowage/WorkoutItem.h"

void WriteFileToWatch::visit(EphemerisItem* item)
{
    if (item != nullptr)
        item->SendToFitnessDevice();
}

void WriteFileToWatch::visit(WorkoutItem* item)
{
    if (item != nullptr)
        item->SendToFitnessDevice();
}
