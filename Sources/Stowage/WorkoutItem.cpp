/*
 * Hands the item's bytes to its owning SessionHandler, either as a new activity or as a file
 * written to the watch under m_file_name; accept is the visitor dispatch.
 */
#include "Stowage/WorkoutItem.h"

#include "Stowage/ContentItemVisitor.h"
#include "Stowage/SessionHandler.h"

#include "TarrowBase/Logger.h"

void WorkoutItem::accept(ContentItemVisitor& visitor) { visitor.visit(this); }

void WorkoutItem::SaveToDisk()
{
    Logger::LogInformation("WorkoutItem::SaveToDisk", QString());
    // Without an owner nothing happens; null data is passed on as an empty byte array.
    if (m_owner != nullptr)
        m_owner->NewActivityAvailable(m_data != nullptr ? *m_data : QByteArray());
}

void WorkoutItem::SendToFitnessDevice()
{
    Logger::LogInformation("WorkoutItem::SendToFitnessDevice", m_file_name);
    if (m_owner != nullptr)
        m_owner->WriteFileToFitnessDevice(m_file_name, m_data != nullptr ? *m_data : QByteArray());
}
