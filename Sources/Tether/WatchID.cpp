/*
 * Stores a watch's MUID and compares WatchIDs by exact string equality.
 */
#include "Tether/WatchID.h"

WatchID::WatchID(const std::wstring& muid) : mMUID(muid) {}

bool WatchID::operator==(const WatchID& other) const { return mMUID == other.mMUID; }

const std::wstring& WatchID::getMUID() const { return mMUID; }
