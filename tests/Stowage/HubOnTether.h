/*
 * Connects the session manager's signals to the hub's slots, and the hub's requests back to the
 * session manager, so tests can run the two together. The result of each connect is kept in an
 * array and asserted row by row. A connection that cannot be made is then reported with its
 * direction and index.
 */
#pragma once

#include "Stowage/Stowage.h"
#include "Tether/Tether.h"

#include <QObject>

#include <iterator>

#include <gtest/gtest.h>

// Connects the session manager and the hub as the shell wires them.
inline void wireHubToTether(Tether* tether, Stowage* hub)
{
    // A QMetaObject::Connection converts to true only when the connection was made.
    const bool inbound[] = {
        bool(QObject::connect(tether, &Tether::sessionConnected, hub, &Stowage::onNewSession)),
        bool(QObject::connect(tether, &Tether::sessionDeviceInfo, hub, &Stowage::onSessionDeviceInfo)),
        bool(QObject::connect(tether, &Tether::sessionFilesListed, hub, &Stowage::onSessionFilesListed)),
        bool(QObject::connect(tether, &Tether::sessionFileReady, hub, &Stowage::onFileReadyToProcess)),
        bool(QObject::connect(tether, &Tether::sessionWroteFile, hub, &Stowage::onFileWriteComplete)),
        bool(QObject::connect(tether, &Tether::sessionDeletedFile, hub, &Stowage::onSessionDeletedFile)),
        bool(QObject::connect(tether, &Tether::sessionRestResponse, hub, &Stowage::onRestResponseReadyToProcess)),
        bool(QObject::connect(tether, &Tether::sessionFilesRead, hub, &Stowage::onAllFilesRead)),
        bool(QObject::connect(tether, &Tether::sessionError, hub, &Stowage::onSessionError)),
        bool(QObject::connect(tether, &Tether::sessionDisconnected, hub, &Stowage::onSessionDisconnected)),
    };
    // A failed ASSERT in this void helper returns from the helper at the first bad row.
    for (std::size_t i = 0; i < std::size(inbound); ++i)
        ASSERT_TRUE(inbound[i]) << "inbound row " << i;
    // The hub's requests go to the session manager, which carries them out on the watch.
    const bool outbound[] = {
        bool(QObject::connect(hub, &Stowage::WriteFile, tether, &Tether::onWriteFile)),
        bool(QObject::connect(hub, &Stowage::RestRequest, tether, &Tether::onRestRequest)),
        bool(QObject::connect(hub, &Stowage::DeleteFile, tether, &Tether::onDeleteFile)),
        bool(QObject::connect(hub, &Stowage::ReadFile, tether, &Tether::onReadFile)),
        bool(QObject::connect(hub, &Stowage::setUTCTimeOnWatch, tether, &Tether::onSetTime)),
        bool(QObject::connect(hub, &Stowage::QuickFixUpdate, tether, &Tether::onUpdateEphemeris)),
    };
    for (std::size_t i = 0; i < std::size(outbound); ++i)
        ASSERT_TRUE(outbound[i]) << "outbound row " << i;
}
