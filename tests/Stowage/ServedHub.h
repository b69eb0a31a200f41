#pragma once

#include "HubRecorder.h"

#include "Stowage/Stowage.h"

#include "TarrowCore/ConfigService.h"

#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QMap>

#include <gtest/gtest.h>

#include <memory>

// A hub whose network answers come from a local server. Keeps every file written to a watch,
// by file id.
class ServedHubTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << server.errorText().toStdString();
        QObject::connect(&hub, &Stowage::WriteFile, &context,
                         [this](const SessionID&, const QString& fileId, const QByteArray& bytes) { written[fileId] = bytes; });
    }

    // The hub goes first, then what its sessions left for the event loop.
    void TearDown() override
    {
        hubOwner.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    LogCapture log;
    LocalHttpServer server;
    ConfigService config;
    std::unique_ptr<Stowage> hubOwner{new Stowage(nullptr)};
    Stowage& hub = *hubOwner;
    HubRecorder recorder{hub};
    QMap<QString, QByteArray> written;
    QObject context;
};
