#pragma once

#include "Stowage/ContentItem.h"

// GPS quick-fix data to write to the watch.
class EphemerisItem : public ContentItem
{
public:
    using ContentItem::ContentItem;

    void accept(ContentItemVisitor& visitor) override;
    void SendToFitnessDevice();
};
