/*
 * A copyable value holding one wide-string MUID; two WatchIDs are equal only when their whole
 * strings match.
 */
#pragma once

#include <string>

// Names one watch by its MUID.
class WatchID
{
public:
    explicit WatchID(const std::wstring& muid);
    WatchID(const WatchID& other) = default;
    WatchID& operator=(const WatchID& other) = default;
    ~WatchID() = default;

    bool operator==(const WatchID& other) const;

    const std::wstring& getMUID() const;

private:
    std::wstring mMUID;
};
