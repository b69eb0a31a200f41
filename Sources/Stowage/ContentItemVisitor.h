#pragma once

class EphemerisItem;
class WorkoutItem;

// What is done with a content item: each visitor acts on the kinds it cares about.
class ContentItemVisitor
{
public:
    virtual void visit(EphemerisItem* item) = 0;
    virtual void visit(WorkoutItem* item) = 0;

protected:
    // Visitors are made on the stack, never deleted through this type.
    ~ContentItemVisitor() = default;
};
