/*
 * Declares the value type that describes one connected watch and registers it as a Qt meta-type.
 * Its fields are plain data with getters and setters. The model and capability queries, volume
 * actions and JSON conversion are computed from them in the source file, most of them from the
 * product id text.
 */
#pragma once

#include "Tether/SessionID.h"

#include <QMetaType>

#include <cstdint>
#include <string>

// Describes one connected watch: who it is, what model it is and what state it is in. Every
// model question is decided from the numeric product id.
class FitnessDeviceInfo
{
public:
    // What the watch window should do about a volume status.
    enum VolAction
    {
        // Zero means there is nothing to do; getVolAction maps each raw watch status code to one
        // of these values.
        VOL_ACTION_NONE = 0,
        VOL_ACTION_1 = 1,
        VOL_ACTION_2 = 2,
        VOL_ACTION_3 = 3
    };

    // A default-built info has an empty MUID and a connect time of 0. The MUID constructor stamps
    // the current time in seconds instead.
    FitnessDeviceInfo() = default;
    explicit FitnessDeviceInfo(const std::wstring& muid);
    FitnessDeviceInfo(const FitnessDeviceInfo& other) = default;
    FitnessDeviceInfo& operator=(const FitnessDeviceInfo& other) = default;
    virtual ~FitnessDeviceInfo() = default;

    const std::wstring& getMUID() const { return mMUID; }
    // A new SessionID is built from the MUID on every call.
    SessionID getSessionID() const { return SessionID(mMUID); }
    const std::string& getHwRevision() const { return mHwRevision; }
    const std::string& getProductId() const { return mProductId; }
    const std::string& getSwVersion() const { return mSwVersion; }
    unsigned int getBLEVersion() const { return mBLEVersion; }
    bool inRecoveryMode() const { return mInRecoveryMode; }
    bool isFirstUse() const { return mIsFirstUse; }
    unsigned int getIntVolStatus() const { return mIntVolStatus; }
    unsigned int getExtVolStatus() const { return mExtVolStatus; }
    std::int64_t getConnectTime() const { return mConnectTime; }

    void setMUID(const std::wstring& muid) { mMUID = muid; }
    void setHwRevision(const std::string& revision) { mHwRevision = revision; }
    void setProductId(const std::string& productId) { mProductId = productId; }
    void setSwVersion(const std::string& version) { mSwVersion = version; }
    void setBLEVersion(unsigned int version) { mBLEVersion = version; }
    void setInRecoveryMode(bool recovery) { mInRecoveryMode = recovery; }
    void setIsFirstUse(bool firstUse) { mIsFirstUse = firstUse; }
    void setIntVolStatus(unsigned int status) { mIntVolStatus = status; }
    void setExtVolStatus(unsigned int status) { mExtVolStatus = status; }
    void setConnectTime(std::int64_t seconds) { mConnectTime = seconds; }

    // The watch reports its product number little-endian; this undoes it (0 when the text is
    // not 8 hexadecimal digits after "0x").
    unsigned int getProductIdValue() const;
    // Decimal text of the swapped product number, or the id without "0x" when that is not eight
    // characters long.
    const std::string getProductIdSwapped() const;

    bool isCardioDevice() const;
    bool isMusicDevice() const;
    bool hasMassStorage() const;
    bool isGolfDevice() const;
    bool isGPSDevice() const;
    bool hasLanguageSupport() const;
    bool hasRestInterface() const;
    bool tryToFixFiles() const;
    bool updateRTC() const;
    bool isAshkirkDevice() const;
    bool isQuenwickDevice() const;
    bool isTaviDevice() const;
    bool isTollardDevice() const;
    bool isDovanDevice() const;
    bool isPellamDevice() const;
    bool isMerrowDevice() const;

    VolAction getIntVolAction() const;
    VolAction getExtVolAction() const;

    // serialize and deserialize use the same seven keys; volume statuses and connect time are not
    // among them.
    std::string serialize() const;
    bool deserialize(const std::string& text);

private:
    // Shared by the internal and external volume actions, so the same code gives the same action
    // for either volume.
    static VolAction getVolAction(unsigned int status);

    std::wstring mMUID;
    std::string mHwRevision;
    std::string mProductId;
    std::string mSwVersion;
    unsigned int mBLEVersion = 0;
    bool mInRecoveryMode = false;
    bool mIsFirstUse = false;
    // Raw status codes as reported by the watch, interpreted only through getVolAction.
    unsigned int mIntVolStatus = 0;
    unsigned int mExtVolStatus = 0;
    // Seconds since the epoch when built from a MUID, and 0 otherwise until it is set.
    std::int64_t mConnectTime = 0;
};

// Allows the type to be held in a QVariant; use in queued connections also needs a runtime
// registration.
Q_DECLARE_METATYPE(FitnessDeviceInfo)
