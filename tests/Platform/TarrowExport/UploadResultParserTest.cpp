// The result parser: which answers give resultParsed, how often, with which value; the store
// and the folder opener.
#include "UploadTestSupport.h"

#include "TarrowExport/UploadResultParser.h"

#include <QPointer>
#include <QSignalSpy>

#include <string>

using namespace UploadTest;

namespace
{
// One parser answer: the reply text, how many resultParsed signals it must give (0 or 1), and the
// value of that signal.
struct Case
{
    const char* name;
    QByteArray reply;
    int results;
    bool value;
};

class ParserCases : public UploadFixture, public ::testing::WithParamInterface<Case>
{
};

std::string caseName(const ::testing::TestParamInfo<Case>& aInfo) { return aInfo.param.name; }
}

TEST_P(ParserCases, AnswerGivesAtMostOneResult)
{
    const Case& c = GetParam();
    // QPointer becomes null when the parser deletes itself, which is how the failed-upload case is
    // seen. Key 1 is passed to the parser but was never added to the store.
    QPointer<UploadResultParser> parser = new UploadResultParser(1, store.get(), QString::fromUtf8(c.reply),
                                                                 UploadResultParser::Options(), preferences,
                                                                 &configService);
    QSignalSpy spy(parser.data(), &UploadResultParser::resultParsed);
    // The signal comes later from the event loop, never during construction, so a spy connected
    // after construction misses nothing.
    EXPECT_EQ(spy.count(), 0) << "never inside the constructor";
    if (c.results == 0)
    {
        // An empty reply counts as a failed upload. The parser deletes itself without emitting
        // anything.
        EXPECT_TRUE(QTest::qWaitFor([&] { return parser.isNull(); }, PATIENCE_MS)) << "a failed upload's parser goes";
        EXPECT_EQ(spy.count(), 0);
        return;
    }
    ASSERT_TRUE(spy.wait(PATIENCE_MS));
    // The wait gives a second emission the chance to arrive before the count is checked.
    QTest::qWait(50);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toBool(), c.value);
    // After a result, the parser stays alive until the receiver deletes it, and here the test acts
    // as the receiver.
    ASSERT_FALSE(parser.isNull()) << "the receiver releases it";
    delete parser.data();
}

INSTANTIATE_TEST_SUITE_P(
    UploadResultParser, ParserCases,
    ::testing::Values(
        Case{"FailedUpload", "", 0, false},
        Case{"Accepted", accepted({"0x00910000"}), 1, true},
        Case{"AcceptedAndExportsWorked",
             accepted({"0x00910000"}, R"([{"name":"Strava","error":false,"result":"https://x/1"}])"), 1, true},
        Case{"AcceptedButAnExportFailed",
             accepted({"0x00910000"}, R"([{"name":"Strava","error":false},{"name":"RunKeeper","error":true}])"), 1,
             false},
        Case{"NotAccepted", R"({"status":"done","files":[{"file_id":"0x00910000","status":"rejected"}]})", 1, false},
        Case{"NoFiles", R"({"status":"done","files":[]})", 1, false},
        Case{"Malformed", "{\"status\":", 1, false}),
    caseName);

// Two files are stored, and the accepted reply names only the first. The parser removes that key,
// leaves the other, and, with openFolder set, asks the replaced opener for the watch's folder.
TEST_F(UploadFixture, ParserRemovesAnAcceptedFileStillStoredAndOpensTheWatchFolder)
{
    const unsigned long key = add("0x00910000", "activity");
    const unsigned long other = add("0x00910001", "activity");
    QStringList opened;
    // The opener is replaced with one that records folders instead of opening them.
    UploadResultParser::setFolderOpener([&](const QString& aFolder) { opened << aFolder; });
    UploadResultParser::Options options;
    options.lastResult = true;
    options.openFolder = true;
    auto* parser = new UploadResultParser(key, store.get(), QString::fromUtf8(accepted({"0x00910000"})), options,
                                          preferences, &configService);
    QSignalSpy spy(parser, &UploadResultParser::resultParsed);
    ASSERT_TRUE(spy.wait(PATIENCE_MS));
    delete parser;
    // Reset so no later test calls the lambda, which refers to this test's local list.
    UploadResultParser::setFolderOpener(nullptr);

    EXPECT_FALSE(store->hasFile(key));
    EXPECT_TRUE(store->hasFile(other));
    EXPECT_EQ(opened, QStringList{ExportHelper::getBaseDir() + "/Runner"});
}
