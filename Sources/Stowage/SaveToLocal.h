#pragma once

#include "Stowage/ContentItemVisitor.h"

// Offers activity items to the main program; other kinds stay untouched.
class SaveToLocal : public ContentItemVisitor
{
public:
    void visit(EphemerisItem* item) override;
    void visit(WorkoutItem* item) override;
};
