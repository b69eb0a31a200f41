/*
 * Implements the watch description. It parses the product id text into a number and answers every
 * model and capability question from that number. It also maps volume status codes to window
 * actions and converts the fields to and from a JSON object. All model checks go through
 * getProductIdValue, so an id that fails to parse answers as the number 0 would. Two capability
 * checks also consult system configuration.
 */
#include "Tether/FitnessDeviceInfo.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"

#include <json/json.h>

#include <cctype>
#include <ctime>
#include <exception>
#include <memory>
#include <sstream>

namespace
{
// Only a lower-case "0x" is stripped; "0X12345678" keeps its prefix, is ten characters long and so
// fails the length check.
std::string withoutPrefix(const std::string& text)
{
    return text.compare(0, 2, "0x") == 0 ? text.substr(2) : text;
}

bool inRange(unsigned int v, unsigned int low, unsigned int high) { return v >= low && v <= high; }
}

FitnessDeviceInfo::FitnessDeviceInfo(const std::wstring& muid)
    : mMUID(muid), mConnectTime(static_cast<std::int64_t>(std::time(nullptr)))
{
}

unsigned int FitnessDeviceInfo::getProductIdValue() const
{
    const std::string digits = withoutPrefix(mProductId);
    if (digits.size() != 8)
        return 0;
    unsigned int value = 0;
    // Digit pairs are taken from last to first, while the high digit of each pair still comes
    // first; "0xEB030000" gives 0x000003EB = 1003.
    for (int pair = 3; pair >= 0; --pair)
    {
        for (int i = 0; i < 2; ++i)
        {
            const unsigned char c = static_cast<unsigned char>(digits[static_cast<size_t>(pair * 2 + i)]);
            // Any non-hexadecimal character makes the whole result 0, the same as a wrong length.
            if (!std::isxdigit(c))
                return 0;
            value = value * 16 + static_cast<unsigned int>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
        }
    }
    return value;
}

const std::string FitnessDeviceInfo::getProductIdSwapped() const
{
    const std::string digits = withoutPrefix(mProductId);
    // Text of the wrong length is returned without "0x" as it stands. Otherwise the swapped number
    // is returned in decimal, so "0xEB030000" gives "1003" and a bad digit gives "0".
    if (digits.size() != 8)
        return digits;
    return std::to_string(getProductIdValue());
}

bool FitnessDeviceInfo::isCardioDevice() const
{
    const unsigned int v = getProductIdValue();
    return inRange(v, 1003, 1005) || v == 2004 || v == 2005 || inRange(v, 2007, 2010);
}

bool FitnessDeviceInfo::isMusicDevice() const
{
    // When both fields are exactly "0x0" the watch counts as a music device before any number is
    // read. "0x0" alone would parse to 0 and match none of the numbers below.
    if (mHwRevision == "0x0" && mProductId == "0x0")
        return true;
    const unsigned int v = getProductIdValue();
    return v == 2001 || v == 2004 || v == 2005 || v == 2006 || v == 2010 || v == 2013 || v == 2015 || v == 2016;
}

bool FitnessDeviceInfo::hasMassStorage() const { return isMusicDevice(); }

bool FitnessDeviceInfo::isGolfDevice() const
{
    const unsigned int v = getProductIdValue();
    return v == 1100 || v == 1101 || v == 2011;
}

// Every id except 3001, including the 0 of an unparsable id, counts as having GPS and language
// support.
bool FitnessDeviceInfo::isGPSDevice() const { return getProductIdValue() != 3001; }
bool FitnessDeviceInfo::hasLanguageSupport() const { return getProductIdValue() != 3001; }

bool FitnessDeviceInfo::hasRestInterface() const
{
    const unsigned int v = getProductIdValue();
    // 3001 and the Tavi range (2001 to 2099 except 2011) answer from system configuration
    // switches; every other id has no REST interface.
    if (v == 3001)
        return SystemConfig::IsPellamRestEnabled();
    if (inRange(v, 2001, 2099) && v != 2011)
        return SystemConfig::IsTaviRestEnabled();
    return false;
}

// The split at 2000 makes these two complementary, so an unparsable id (0) tries to fix files and
// never updates the clock.
bool FitnessDeviceInfo::tryToFixFiles() const { return getProductIdValue() < 2000; }
bool FitnessDeviceInfo::updateRTC() const { return getProductIdValue() >= 2000; }
bool FitnessDeviceInfo::isAshkirkDevice() const { return inRange(getProductIdValue(), 1006, 1011); }

bool FitnessDeviceInfo::isQuenwickDevice() const
{
    const unsigned int v = getProductIdValue();
    return v == 1100 || v == 1101;
}

bool FitnessDeviceInfo::isTaviDevice() const
{
    const unsigned int v = getProductIdValue();
    return inRange(v, 2001, 2099) && v != 2011;
}

bool FitnessDeviceInfo::isTollardDevice() const { return getProductIdValue() == 2011; }
bool FitnessDeviceInfo::isDovanDevice() const { return inRange(getProductIdValue(), 2012, 2016); }
bool FitnessDeviceInfo::isPellamDevice() const { return getProductIdValue() == 3001; }
bool FitnessDeviceInfo::isMerrowDevice() const { return getProductIdValue() == 4001; }

// Status codes not listed, 0 included, map to VOL_ACTION_NONE.
FitnessDeviceInfo::VolAction FitnessDeviceInfo::getVolAction(unsigned int status)
{
    switch (status)
    {
    case 1:
        return VOL_ACTION_3;
    case 3:
    case 9:
    case 12:
    case 13:
    case 15:
    case 21:
        return VOL_ACTION_2;
    case 18:
        return VOL_ACTION_1;
    default:
        return VOL_ACTION_NONE;
    }
}

FitnessDeviceInfo::VolAction FitnessDeviceInfo::getIntVolAction() const { return getVolAction(mIntVolStatus); }

FitnessDeviceInfo::VolAction FitnessDeviceInfo::getExtVolAction() const
{
    // The external volume counts only on a music device; every other model gets VOL_ACTION_NONE.
    return isMusicDevice() ? getVolAction(mExtVolStatus) : VOL_ACTION_NONE;
}

std::string FitnessDeviceInfo::serialize() const
{
    // Each wide character is cast to one char, and deserialize widens each byte back the same way.
    std::string muid;
    muid.reserve(mMUID.size());
    for (wchar_t c : mMUID)
        muid.push_back(static_cast<char>(c));

    // Only identity, version and the two flags are written. Volume statuses and connect time are
    // left out, so deserialize keeps whatever values the object already holds.
    Json::Value root(Json::objectValue);
    root["MUID"] = muid;
    root["hwRevision"] = mHwRevision;
    root["productId"] = mProductId;
    root["swVersion"] = mSwVersion;
    root["bleVersion"] = mBLEVersion;
    root["inRecovery"] = mInRecoveryMode ? 1 : 0;
    root["isFirstUse"] = mIsFirstUse ? 1 : 0;

    // No reals here, so jsoncpp's own indented writer gives the system's layout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(root);
#pragma GCC diagnostic pop
}

bool FitnessDeviceInfo::deserialize(const std::string& text)
{
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // Text that is not JSON returns false with no field changed.
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
        return false;

    try
    {
        // Missing keys read as empty strings or 0. A value of the wrong type makes jsoncpp throw,
        // which is logged and returns false after the earlier fields have already been assigned.
        const std::string muid = root["MUID"].asString();
        mMUID.clear();
        for (char c : muid)
            mMUID.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        mHwRevision = root["hwRevision"].asString();
        mProductId = root["productId"].asString();
        mSwVersion = root["swVersion"].asString();
        mBLEVersion = static_cast<unsigned int>(root["bleVersion"].asInt64());
        mInRecoveryMode = root["inRecovery"].asInt64() != 0;
        mIsFirstUse = root["isFirstUse"].asInt64() != 0;
    }
    catch (const std::exception& e)
    {
        Logger::LogError(0, "FitnessDeviceInfo::deserialize",
                         QStringLiteral("Parse:%1 Error:%2").arg(QString::fromStdString(text), QString::fromUtf8(e.what())));
        return false;
    }
    return true;
}
