/*
 * Sessions compare by their MUID string alone, so equal MUIDs name the same session, and operator<
 * uses std::wstring's lexicographic order.
 */
#include "Tether/SessionID.h"

SessionID::SessionID(const std::wstring& muid) : mMUID(muid) {}

bool SessionID::operator==(const SessionID& other) const { return mMUID == other.mMUID; }
bool SessionID::operator!=(const SessionID& other) const { return mMUID != other.mMUID; }
bool SessionID::operator<(const SessionID& other) const { return mMUID < other.mMUID; }

const std::wstring& SessionID::getUniqueWString() const { return mMUID; }
