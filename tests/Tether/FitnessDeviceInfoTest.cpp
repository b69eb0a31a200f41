/*
 * Tests device information: a product id text read as a little-endian number, the model predicates
 * and derived capabilities that follow from that number, the REST interface gated by global
 * SystemConfig flags, volume status to action mapping, the connect time stamped at construction,
 * and JSON serialisation. The helpers build a watch from a product number and fold the ten model
 * predicates into one bit set, so a table row states the expected combination in a single value.
 * Serialise and deserialise round-trip identity fields only. Volume statuses and the connect time
 * come back as zero.
 */
#include "Tether/FitnessDeviceInfo.h"
#include "Tether/FitnessFileInfo.h"

#include "TarrowBase/SystemConfig.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>

namespace
{
// The product id text as the watch reports it: the product number little-endian.
std::string productIdText(unsigned int value)
{
    const unsigned int word = ((value & 0xFF) << 24) | ((value & 0xFF00) << 8) | ((value >> 8) & 0xFF00) | (value >> 24);
    return FitnessFileInfo::NumberToText(word, 16, 0);
}

// The hardware revision is non-zero because a watch with revision "0x0" and product 0 counts as a
// music watch (see AWatchWithoutIdentityCountsAsMusicWatch).
FitnessDeviceInfo watchOf(unsigned int value)
{
    FitnessDeviceInfo info(L"W");
    info.setProductId(productIdText(value));
    info.setHwRevision("0x3");
    return info;
}

// One bit per predicate lets predicatesOf report all ten at once. A mismatch then shows the whole
// combination as one number.
enum Model
{
    NONE = 0,
    ASHKIRK = 1 << 0,
    QUENWICK = 1 << 1,
    TAVI = 1 << 2,
    TOLLARD = 1 << 3,
    DOVAN = 1 << 4,
    PELLAM = 1 << 5,
    MERROW = 1 << 6,
    CARDIO = 1 << 7,
    MUSIC = 1 << 8,
    GOLF = 1 << 9
};

struct ModelCase
{
    unsigned int value;
    int predicates;
};

// Lets gtest print a failing parameter by its product number.
std::ostream& operator<<(std::ostream& out, const ModelCase& c) { return out << "product " << c.value; }

int predicatesOf(const FitnessDeviceInfo& info)
{
    int p = NONE;
    p |= info.isAshkirkDevice() ? ASHKIRK : 0;
    p |= info.isQuenwickDevice() ? QUENWICK : 0;
    p |= info.isTaviDevice() ? TAVI : 0;
    p |= info.isTollardDevice() ? TOLLARD : 0;
    p |= info.isDovanDevice() ? DOVAN : 0;
    p |= info.isPellamDevice() ? PELLAM : 0;
    p |= info.isMerrowDevice() ? MERROW : 0;
    p |= info.isCardioDevice() ? CARDIO : 0;
    p |= info.isMusicDevice() ? MUSIC : 0;
    p |= info.isGolfDevice() ? GOLF : 0;
    return p;
}
}

class ModelTableTest : public ::testing::TestWithParam<ModelCase>
{
};

// Besides the predicates, each row checks the rules derived from the number: mass storage exactly
// when music, tryToFixFiles below 2000, updateRTC from 2000 up, and GPS and language support on
// every product except 3001.
TEST_P(ModelTableTest, PredicatesFollowTheProductNumber)
{
    const ModelCase c = GetParam();
    const FitnessDeviceInfo info = watchOf(c.value);
    ASSERT_EQ(info.getProductIdValue(), c.value);
    EXPECT_EQ(predicatesOf(info), c.predicates) << "product " << c.value;
    EXPECT_EQ(info.hasMassStorage(), info.isMusicDevice());
    EXPECT_EQ(info.tryToFixFiles(), c.value < 2000);
    EXPECT_EQ(info.updateRTC(), c.value >= 2000);
    EXPECT_EQ(info.isGPSDevice(), c.value != 3001);
    EXPECT_EQ(info.hasLanguageSupport(), c.value != 3001);
}

// The rows sit on boundaries. 2000 has no model, 2001 to 2099 are Tavi except 2011, and 2100 has
// no model again. 1012 and 4002 lie just past known numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, ModelTableTest,
    ::testing::Values(ModelCase{1002, NONE}, ModelCase{1003, CARDIO}, ModelCase{1005, CARDIO}, ModelCase{1006, ASHKIRK},
                      ModelCase{1011, ASHKIRK}, ModelCase{1012, NONE}, ModelCase{1100, QUENWICK | GOLF},
                      ModelCase{1101, QUENWICK | GOLF}, ModelCase{2000, NONE}, ModelCase{2001, TAVI | MUSIC},
                      ModelCase{2002, TAVI}, ModelCase{2003, TAVI}, ModelCase{2004, TAVI | CARDIO | MUSIC},
                      ModelCase{2005, TAVI | CARDIO | MUSIC}, ModelCase{2006, TAVI | MUSIC},
                      ModelCase{2007, TAVI | CARDIO}, ModelCase{2009, TAVI | CARDIO},
                      ModelCase{2010, TAVI | CARDIO | MUSIC}, ModelCase{2011, TOLLARD | GOLF},
                      ModelCase{2012, DOVAN | TAVI}, ModelCase{2013, DOVAN | TAVI | MUSIC},
                      ModelCase{2014, DOVAN | TAVI}, ModelCase{2015, DOVAN | TAVI | MUSIC},
                      ModelCase{2016, DOVAN | TAVI | MUSIC}, ModelCase{2017, TAVI}, ModelCase{2099, TAVI},
                      ModelCase{2100, NONE}, ModelCase{3001, PELLAM}, ModelCase{4001, MERROW},
                      ModelCase{4002, NONE}));

TEST(FitnessDeviceInfoTest, ReadsTheProductNumberLittleEndian)
{
    FitnessDeviceInfo info;
    info.setProductId("0x4c040000");
    EXPECT_EQ(info.getProductIdValue(), 1100u);
    EXPECT_EQ(info.getProductIdSwapped(), "1100");
    EXPECT_TRUE(info.isQuenwickDevice());
    EXPECT_TRUE(info.isGolfDevice());
    EXPECT_TRUE(info.tryToFixFiles());
    EXPECT_TRUE(info.isGPSDevice());

    // A shorter text gives the value 0. getProductIdSwapped then returns the digits unchanged, and
    // because 0 is below 2000, tryToFixFiles holds.
    info.setProductId("0x7d1");
    EXPECT_EQ(info.getProductIdValue(), 0u);
    EXPECT_EQ(info.getProductIdSwapped(), "7d1");
    EXPECT_TRUE(info.tryToFixFiles());
    EXPECT_FALSE(info.isTaviDevice());

    info.setProductId("4c040000");  // no prefix: still eight digits
    EXPECT_EQ(info.getProductIdValue(), 1100u);
    // A non-hex digit makes the whole value 0.
    info.setProductId("0x4c04zz00");
    EXPECT_EQ(info.getProductIdValue(), 0u);
}

TEST(FitnessDeviceInfoTest, AWatchWithoutIdentityCountsAsMusicWatch)
{
    FitnessDeviceInfo info;
    info.setProductId("0x0");
    info.setHwRevision("0x0");
    EXPECT_EQ(info.getProductIdValue(), 0u);
    EXPECT_TRUE(info.isMusicDevice());
    EXPECT_TRUE(info.hasMassStorage());
    info.setHwRevision("0x1");
    EXPECT_FALSE(info.isMusicDevice());
}

// 3001 needs the Pellam flag, and 2001 to 2099 need the Tavi flag. 2011, 2005 and 2100 have no
// REST interface with the flags shown, and 1100 never does. The flags are global, so they are
// reset afterwards for later tests in the process.
TEST(FitnessDeviceInfoTest, RestInterfaceAsksTheSystemConfiguration)
{
    struct Case
    {
        unsigned int value;
        bool pellam;
        bool tavi;
        bool rest;
    };
    const Case cases[] = {{3001, true, false, true},  {3001, false, true, false}, {2001, false, true, true},
                          {2099, false, true, true},  {2011, true, true, false},  {2005, true, false, false},
                          {1100, true, true, false},  {2100, true, true, false}};
    for (const Case& c : cases)
    {
        SystemConfig::SetPellamRestEnabled(c.pellam);
        SystemConfig::SetTaviRestEnabled(c.tavi);
        EXPECT_EQ(watchOf(c.value).hasRestInterface(), c.rest) << c.value;
    }
    SystemConfig::SetPellamRestEnabled(false);
    SystemConfig::SetTaviRestEnabled(false);
}

// Statuses 0, 2 and 22 give no action, 1 gives action 3, 18 gives action 1, and the others listed
// give action 2. The internal volume follows this on both watches, while the external one does so
// only on the music watch (2001). On 2002 it is always NONE.
TEST(FitnessDeviceInfoTest, VolumeActions)
{
    const struct
    {
        unsigned int status;
        FitnessDeviceInfo::VolAction action;
    } cases[] = {{0, FitnessDeviceInfo::VOL_ACTION_NONE}, {1, FitnessDeviceInfo::VOL_ACTION_3},
                 {2, FitnessDeviceInfo::VOL_ACTION_NONE}, {3, FitnessDeviceInfo::VOL_ACTION_2},
                 {9, FitnessDeviceInfo::VOL_ACTION_2},    {12, FitnessDeviceInfo::VOL_ACTION_2},
                 {13, FitnessDeviceInfo::VOL_ACTION_2},   {15, FitnessDeviceInfo::VOL_ACTION_2},
                 {18, FitnessDeviceInfo::VOL_ACTION_1},   {21, FitnessDeviceInfo::VOL_ACTION_2},
                 {22, FitnessDeviceInfo::VOL_ACTION_NONE}};
    FitnessDeviceInfo music = watchOf(2001);
    FitnessDeviceInfo plain = watchOf(2002);
    for (const auto& c : cases)
    {
        music.setIntVolStatus(c.status);
        music.setExtVolStatus(c.status);
        plain.setIntVolStatus(c.status);
        plain.setExtVolStatus(c.status);
        EXPECT_EQ(music.getIntVolAction(), c.action) << c.status;
        EXPECT_EQ(music.getExtVolAction(), c.action) << c.status;
        EXPECT_EQ(plain.getIntVolAction(), c.action) << c.status;
        EXPECT_EQ(plain.getExtVolAction(), FitnessDeviceInfo::VOL_ACTION_NONE) << c.status;
    }
}

TEST(FitnessDeviceInfoTest, ConstructionSetsTheConnectTime)
{
    // A default-constructed object has no connect time, and one built with a MUID is stamped with
    // std::time. Whole seconds make both bounds inclusive.
    EXPECT_EQ(FitnessDeviceInfo().getConnectTime(), 0);
    const std::int64_t before = std::time(nullptr);
    const FitnessDeviceInfo info(L"MUID1");
    EXPECT_GE(info.getConnectTime(), before);
    EXPECT_LE(info.getConnectTime(), static_cast<std::int64_t>(std::time(nullptr)));
    EXPECT_EQ(info.getSessionID(), SessionID(L"MUID1"));
    EXPECT_FALSE(info.inRecoveryMode());
    EXPECT_EQ(info.getBLEVersion(), 0u);
}

TEST(FitnessDeviceInfoTest, SerializeWritesTheIndentedDocument)
{
    FitnessDeviceInfo info(L"SER-1");
    info.setHwRevision("0x3");
    info.setProductId("0x4c040000");
    info.setSwVersion("1.2.345");
    info.setBLEVersion(12);
    info.setInRecoveryMode(false);
    info.setIsFirstUse(true);
    // Members are written in alphabetical order with a three-space indent, and booleans as 0 or 1.
    // Volumes and connect time are not written.
    EXPECT_EQ(info.serialize(),
              "{\n"
              "   \"MUID\" : \"SER-1\",\n"
              "   \"bleVersion\" : 12,\n"
              "   \"hwRevision\" : \"0x3\",\n"
              "   \"inRecovery\" : 0,\n"
              "   \"isFirstUse\" : 1,\n"
              "   \"productId\" : \"0x4c040000\",\n"
              "   \"swVersion\" : \"1.2.345\"\n"
              "}\n");
}

TEST(FitnessDeviceInfoTest, RoundTripKeepsIdentityNotVolumesOrTime)
{
    FitnessDeviceInfo info(L"SER-2");
    info.setHwRevision("0x1");
    info.setProductId("0xd1070000");
    info.setSwVersion("99.99.99");
    info.setBLEVersion(0x01020304);
    info.setInRecoveryMode(true);
    info.setIsFirstUse(true);
    info.setIntVolStatus(18);
    info.setExtVolStatus(3);

    // The copy starts default-constructed, so the unserialised volumes and connect time read 0.
    // All 32 bits of the BLE version survive.
    FitnessDeviceInfo copy;
    ASSERT_TRUE(copy.deserialize(info.serialize()));
    EXPECT_EQ(copy.getMUID(), L"SER-2");
    EXPECT_EQ(copy.getHwRevision(), "0x1");
    EXPECT_EQ(copy.getProductId(), "0xd1070000");
    EXPECT_EQ(copy.getSwVersion(), "99.99.99");
    EXPECT_EQ(copy.getBLEVersion(), 0x01020304u);
    EXPECT_TRUE(copy.inRecoveryMode());
    EXPECT_TRUE(copy.isFirstUse());
    EXPECT_EQ(copy.getIntVolStatus(), 0u);
    EXPECT_EQ(copy.getExtVolStatus(), 0u);
    EXPECT_EQ(copy.getConnectTime(), 0);
}

TEST(FitnessDeviceInfoTest, DeserializeReadsMissingMembersAsEmptyAndCutsNumbers)
{
    FitnessDeviceInfo info;
    // 4294967298 is 2^32 + 2 and is cut to its low 32 bits, giving 2. The value 7 reads as true,
    // and missing members read as empty or false.
    ASSERT_TRUE(info.deserialize("{\"productId\":\"0x4c040000\",\"bleVersion\":4294967298,\"isFirstUse\":7}"));
    EXPECT_EQ(info.getMUID(), L"");
    EXPECT_EQ(info.getSwVersion(), "");
    EXPECT_EQ(info.getBLEVersion(), 2u);
    EXPECT_TRUE(info.isFirstUse());
    EXPECT_FALSE(info.inRecoveryMode());
}

TEST(FitnessDeviceInfoTest, DeserializeRefusesTextThatIsNoJson)
{
    FitnessDeviceInfo info(L"KEEP");
    info.setSwVersion("1.1.1");
    // Text that is not JSON is refused with false, and the existing values stay as they were.
    EXPECT_FALSE(info.deserialize("not json {"));
    EXPECT_EQ(info.getMUID(), L"KEEP");
    EXPECT_EQ(info.getSwVersion(), "1.1.1");
}

TEST(FitnessDeviceInfoTest, DeserializeLogsAMemberOfTheWrongKind)
{
    LogCapture log;
    FitnessDeviceInfo info;
    const std::string text = "{\"MUID\":\"M1\",\"swVersion\":\"2.0.0\",\"bleVersion\":\"twelve\"}";
    // A member of the wrong kind makes deserialize return false, yet MUID and swVersion, which are
    // read successfully, are kept. Exactly one Error entry with code 0 is logged, and its text
    // starts with the whole input.
    EXPECT_FALSE(info.deserialize(text));
    // What was read before the bad member stays.
    EXPECT_EQ(info.getMUID(), L"M1");
    EXPECT_EQ(info.getSwVersion(), "2.0.0");

    const std::vector<Logger::Entry> entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, Logger::Error);
    EXPECT_EQ(entries[0].code, 0u);
    EXPECT_EQ(entries[0].where, QStringLiteral("FitnessDeviceInfo::deserialize"));
    EXPECT_TRUE(entries[0].text.startsWith(QStringLiteral("Parse:") + QString::fromStdString(text) + QStringLiteral(" Error:")))
        << entries[0].text.toStdString();
}
