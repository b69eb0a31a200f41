/*
 * Sends visitors to their ephemeris overload, and writes the held bytes under the item's id
 * through its owner, using empty bytes when none were set.
 */
#include "Stowage/EphemerisItem.h"

#include "Stowage/ContentItemVisitor.h"
#include "Stowage/SessionHandler.h"

#include "TarrowBase/Logger.h"

void EphemerisItem::accept(ContentItemVisitor& visitor) { visitor.visit(this); }

void EphemerisItem::SendToFitnessDevice()
{
    Logger::LogInformation("EphemerisItem::SendToFitnessDevice", m_file_name);
    if (m_owner != nullptr)
        m_owner->WriteFileToFitnessDevice(m_file_name, m_data != nullptr ? *m_data : QByteArray());
}
