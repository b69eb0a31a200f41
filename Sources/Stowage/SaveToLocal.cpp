/*
 * Hands workout items to SaveToDisk and leaves ephemeris items alone.
 */
#include "Stowage/SaveToLocal.h"

#include "Stowage/WorkoutItem.h"

void SaveToLocal::visit(EphemerisItem*) {}

void SaveToLocal::visit(WorkoutItem* item)
{
    if (item != nullptr)
        item->SaveToDisk();
}
