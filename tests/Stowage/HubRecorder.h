/*
 * Subscribes to the hub's signals and turns each into a short line, appended in emission order.
 * Activities, device lists and their payloads are also stored. The recorder plays the main
 * program's part for activities: it answers through onActivityKept according to answer. All
 * connections use the context member as their receiver, so they end when the recorder is
 * destroyed.
 */
#pragma once

#include "Stowage/Stowage.h"

#include <QStringList>

// Records what the hub emits, in order, as short lines such as "DeleteFile 0x00920001".
class HubRecorder
{
public:
    explicit HubRecorder(Stowage& hub);

    QStringList lines;
    // The bytes of each ActivityAvailable, in the order they were handed over.
    QList<QByteArray> activities;
    // The full list from each DeviceListChanged; the matching line records only the list's size.
    QList<QList<NamedDevice>> deviceLists;
    // How the recorder answers each activity handed over, as the main program would; none: no answer.
    enum class Answer
    {
        Kept,
        NotKept,
        None
    };
    // With the default Kept, the answer is given inside the ActivityAvailable handler, so any
    // DeleteFile it causes comes right after ActivityAvailable in lines.
    Answer answer = Answer::Kept;

private:
    // Destroying context disconnects every lambda that captures this, so the hub cannot call into
    // a recorder that is gone.
    QObject context;  // ends the connections with the recorder
};

inline
HubRecorder::HubRecorder(Stowage& hub)
{
    QObject::connect(&hub, &Stowage::DeviceListChanged, &context, [this](const QList<NamedDevice>& devices) {
        lines << QStringLiteral("DeviceListChanged %1").arg(devices.size());
        deviceLists << devices;
    });
    QObject::connect(&hub, &Stowage::QuickFixUpdate, &context, [this](const SessionID&) { lines << QStringLiteral("QuickFixUpdate"); });
    QObject::connect(&hub, &Stowage::RestartFitnessDevice, &context,
                     [this](const SessionID&) { lines << QStringLiteral("RestartFitnessDevice"); });
    QObject::connect(&hub, &Stowage::WriteFile, &context, [this](const SessionID&, const QString& fileId, const QByteArray&) {
        lines << QStringLiteral("WriteFile ") + fileId;
    });
    QObject::connect(&hub, &Stowage::RestRequest, &context, [this](const SessionID&, const QString& url, const QByteArray&) {
        lines << QStringLiteral("RestRequest ") + url;
    });
    QObject::connect(&hub, &Stowage::DeleteFile, &context,
                     [this](const SessionID&, const QString& fileId) { lines << QStringLiteral("DeleteFile ") + fileId; });
    QObject::connect(&hub, &Stowage::ActivityAvailable, &context,
                     [this, &hub](const SessionID& id, const QByteArray& bytes) {
                         lines << QStringLiteral("ActivityAvailable");
                         activities << bytes;
                         // The hub is re-entered from within its own signal. None leaves the
                         // activity waiting until a test calls onActivityKept itself.
                         if (answer != Answer::None)
                             hub.onActivityKept(id, answer == Answer::Kept);
                     });
    QObject::connect(&hub, &Stowage::SkipWorkouts, &context,
                     [this](const SessionID&, int count) { lines << QStringLiteral("SkipWorkouts %1").arg(count); });
    QObject::connect(&hub, &Stowage::ManifestAvailable, &context,
                     [this](const SessionID&, const QByteArray&) { lines << QStringLiteral("ManifestAvailable"); });
    QObject::connect(&hub, &Stowage::CourseSummaryAvailable, &context,
                     [this](const SessionID&, const QByteArray&) { lines << QStringLiteral("CourseSummaryAvailable"); });
    QObject::connect(&hub, &Stowage::showWebPage, &context, [this](const QString& url) { lines << QStringLiteral("showWebPage ") + url; });
    QObject::connect(&hub, &Stowage::ReadFile, &context,
                     [this](const SessionID&, const QString& fileId) { lines << QStringLiteral("ReadFile ") + fileId; });
    QObject::connect(&hub, &Stowage::UpdatedUserPrefs, &context,
                     [this](const SessionID&, const QByteArray&) { lines << QStringLiteral("UpdatedUserPrefs"); });
    QObject::connect(&hub, &Stowage::UpdatedUserProfile, &context,
                     [this](const SessionID&, const UserProfile&) { lines << QStringLiteral("UpdatedUserProfile"); });
    QObject::connect(&hub, &Stowage::watchResetComplete, &context,
                     [this](const SessionID&) { lines << QStringLiteral("watchResetComplete"); });
}
