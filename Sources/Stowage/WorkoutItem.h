#pragma once

#include "Stowage/ContentItem.h"

// An activity file to offer to the main program, or any file to write to the watch.
class WorkoutItem : public ContentItem
{
public:
    using ContentItem::ContentItem;

    void accept(ContentItemVisitor& visitor) override;
    void SaveToDisk();
    void SendToFitnessDevice();
};
