#pragma once

#include "Stowage/ContentItemVisitor.h"

// Writes any item's bytes to the watch under its file id.
class WriteFileToWatch : public ContentItemVisitor
{
public:
    void visit(EphemerisItem* item) override;
    void visit(WorkoutItem* item) override;
};
