// A scripted USB watch that answers badly, under the session manager and the hub as the shell
// wires them: every bad answer ends the read with an error, closes the file on the watch, lets
// the session report that all files were read, and never has the file deleted.
#include "HubOnTether.h"
#include "HubRecorder.h"

#include "Stowage/Stowage.h"
#include "Tether/KelmarOpcode.h"
#include "Tether/Tether.h"
#include "Tether/WatchConnectionFactory.h"

#include "support/FakeHidWatch.h"
#include "support/LogCapture.h"
#include "support/QtEventWait.h"
#include "support/TetherSignalRelay.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
using Report = FakeHidWatch::Report;
using Answers = std::vector<Report>;

const std::wstring MUID = L"HOSTILE01";
const unsigned short PRODUCT = 0x7477;
// A watch log: the hub deletes it once it has read it.
const unsigned int LOG_ID = 0x00ab0001;
const QString LOG_NAME = QStringLiteral("0x00ab0001");
const unsigned int LOG_SIZE = 600;
const int OPERATION_TIMEOUT_MS = 400;
const int WAIT_MS = 10000;

// Answers the log file's command with `change` applied to the usual answer; every other file
// gets the usual answer.
FakeHidWatch::Handler forTheLog(FakeHidWatch& watch, std::function<Answers(Answers)> change)
{
    return [&watch, change](const Report& written) {
        Answers answers = watch.defaultAnswer(written);
        return FakeHidWatch::word(written, 0) == LOG_ID ? change(answers) : answers;
    };
}

struct Fault
{
    const char* name;
    unsigned char opcode;
    std::function<Answers(Answers)> change;
    // In the type 4 error of the log; empty when the read succeeds.
    QString errorText;
    // In the hub's log when it keeps the file.
    QString keptText;
    bool deleted;
};

std::function<Answers(Answers)> withWord(std::size_t offset, std::uint32_t value)
{
    return [offset, value](Answers answers) {
        FakeHidWatch::putWord(answers.at(0), offset, value);
        return answers;
    };
}

std::function<Answers(Answers)> withByte(std::size_t at, unsigned char value)
{
    return [at, value](Answers answers) {
        answers.at(0).at(at) = value;
        return answers;
    };
}
}

TEST(HostileWatch, BadAnswersEndTheReadWithAnErrorAndTheFileStaysOnTheWatch)
{
    const Fault faults[] = {
        {"a well-behaved watch", KELMSG_FILESTAT, [](Answers answers) { return answers; }, QString(), QString(), true},
        {"short report", KELMSG_FILESTAT,
         [](Answers answers) {
             answers.at(0).resize(12);
             return answers;
         },
         QStringLiteral("FileStat for read remote short answer to opcode 5: 12 of 24 bytes"), QString(), false},
        {"wrong opcode", KELMSG_FILESTAT, withByte(3, KELMSG_FILEOPENFORREAD),
         QStringLiteral("FileStat for read remote answer with opcode 6 to opcode 5"), QString(), false},
        {"wrong report id", KELMSG_FILESTAT, withByte(0, 0x08),
         QStringLiteral("FileStat for read remote answer with report id 8"), QString(), false},
        {"size 0 without CRC", KELMSG_FILESTAT, withWord(12, 0), QStringLiteral("FileStat for read remote: size 0"),
         QString(), false},
        {"size near 2 GB", KELMSG_FILESTAT, withWord(12, 0x7FFFFFF0),
         QStringLiteral("FileStat for read remote: size 2147483632 beyond 67108864"), QString(), false},
        {"answer lost for good", KELMSG_FILEREAD, [](Answers) { return Answers(); },
         QStringLiteral("FileRead during read remote no answer to opcode 7 within 800 ms"), QString(), false},
        {"fewer bytes than listed", KELMSG_FILESTAT, withWord(12, LOG_SIZE - 10), QString(),
         QStringLiteral("Keeping 0x00ab0001 on the watch: read 590 of 600 bytes"), false},
    };
    Tether::registerMetaTypes();
    for (const Fault& fault : faults)
    {
        SCOPED_TRACE(fault.name);
        FakeHidWatch watch(MUID);
        watch.answerLikeAHealthyWatch();
        watch.refuse(KELMSG_FILECRC);
        watch.addFile(LOG_ID, std::string(LOG_SIZE, 'L'));
        watch.onCommand(fault.opcode, forTheLog(watch, fault.change));

        LogCapture log;
        auto tether = std::make_unique<Tether>(nullptr, QString());
        tether->connectionFactory()->setOperationTimeout(OPERATION_TIMEOUT_MS);
        tether->connectionFactory()->setHidOpener(
            [&watch](unsigned short, unsigned short productId, const std::wstring&) -> HidDevice* {
                return productId == PRODUCT ? watch.newPlug() : nullptr;
            });
        auto hub = std::make_unique<Stowage>(nullptr);
        HubRecorder recorder(*hub);
        wireHubToTether(tether.get(), hub.get());
        TetherSignalRelay relay(tether.get());
        QSignalSpy info(&relay, &TetherSignalRelay::sessionDeviceInfo);
        QSignalSpy allRead(&relay, &TetherSignalRelay::sessionFilesRead);
        QSignalSpy errors(&relay, &TetherSignalRelay::sessionError);

        QMetaObject::invokeMethod(tether.get(), "onDeviceAdded", Qt::DirectConnection,
                                  Q_ARG(DeviceDetails, DeviceDetails(MUID, 0x1390, PRODUCT, 0)));
        ASSERT_TRUE(waitFor(info, 1, WAIT_MS));
        tether->onReadFiles(SessionID(MUID));
        ASSERT_TRUE(waitFor(allRead, 1, WAIT_MS));
        if (fault.deleted)
        {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.hasFile(LOG_ID); }, WAIT_MS));
        }
        QTest::qWait(100);  // a deletion asked for now would show

        EXPECT_EQ(fault.deleted, recorder.lines.contains(QStringLiteral("DeleteFile ") + LOG_NAME));
        EXPECT_EQ(fault.deleted, !watch.hasFile(LOG_ID));
        QStringList readErrors;
        QStringList allErrors;
        const auto collect = [&] {
            readErrors.clear();
            allErrors.clear();
            for (const QList<QVariant>& args : errors)
            {
                const SessionError error = args.at(0).value<SessionError>();
                allErrors << error.toString();
                if (error.getType() == SessionError::READ_FILE && error.getFileID() == LOG_NAME)
                    readErrors << error.getInfoStr();
            }
            return !readErrors.isEmpty();
        };
        if (fault.errorText.isEmpty())
        {
            collect();
            EXPECT_TRUE(readErrors.isEmpty()) << readErrors.join(QLatin1Char('|')).toStdString();
        }
        else
        {
            // The session manager tells that all files were read just before it reports the error.
            (void)QTest::qWaitFor(collect, WAIT_MS);
            ASSERT_EQ(readErrors.size(), 1) << allErrors.join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(readErrors.first().contains(fault.errorText)) << readErrors.first().toStdString();
        }
        if (!fault.keptText.isEmpty())
        {
            EXPECT_TRUE(log.contains(QStringLiteral("SessionHandler::DeleteReadFileFromDevice"), fault.keptText));
        }
        if (!fault.deleted)
        {
            // The last word to the watch about the file closed it.
            Report last;
            for (const Report& report : watch.written())
            {
                if (FakeHidWatch::word(report, 0) == LOG_ID)
                    last = report;
            }
            ASSERT_FALSE(last.empty());
            EXPECT_EQ(last.at(3), KELMSG_FILECLOSE);
        }

        hub.reset();
        tether.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
