#pragma once

#include <QMetaType>

#include <string>

// Names one watch session by the watch's MUID (its USB serial number).
class SessionID
{
public:
    SessionID() = default;
    explicit SessionID(const std::wstring& muid);
    SessionID(const SessionID& other) = default;
    SessionID& operator=(const SessionID& other) = default;
    ~SessionID() = default;

    bool operator==(const SessionID& other) const;
    bool operator!=(const SessionID& other) const;
    bool operator<(const SessionID& other) const;

    const std::wstring& getUniqueWString() const;

private:
    std::wstring mMUID;
};

Q_DECLARE_METATYPE(SessionID)
