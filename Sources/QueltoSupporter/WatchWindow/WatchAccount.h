#pragma once

#include "Stowage/UserProfile.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>

class ConfigService;
class GetUserRequestStridely;
class JoinStridelyRequest;
struct WatchRecord;

// The watch's account with the maker's sports service as the watch window keeps it: the join
// request that runs, whether the user's settings arrived, and the rules that decide what the
// account row offers. The window connects the requests' signals to its own slots, which forward
// here, and carries out the decisions on its widgets.
//
// Guarantees the window relies on:
// - At most one join request is held. cancelJoin ends it; its cancellation reaches the window
//   before the call returns.
// - A request that ended (a join completed, failed, cancelled or timed out; a settings or
//   MapMyFitness answer) is let go with ended(): deleted once control is back in the event loop,
//   and no longer held, so that no later cancel reaches a released request.
// - Requests are children of the parent given (the window), so their signals arrive on the GUI
//   thread and none outlives the window.
// - The settings flag goes from false to true with the first settings answer and stays set.
// - The rules are pure functions of the facts given.
// Knows no widget.
class WatchAccount : public QObject
{
    Q_OBJECT
public:
    WatchAccount(const WatchRecord& aWatch, QObject* aParent);

    // Joining: null while none runs.
    JoinStridelyRequest* joinRequest() const;
    // Holds a new request; the caller cancels a running one first.
    JoinStridelyRequest* makeJoinRequest(QObject* aParent);
    void cancelJoin();
    void ended(QObject* aRequest);

    // A request for the user's settings with the watch's stored token pair; null without
    // preferences.
    GetUserRequestStridely* makeSettingsRequest(QObject* aParent) const;
    bool settingsRetrieved() const;
    // Sets the flag; answers the e-mail without its backslashes (which the service's escaping
    // leaves).
    QString settingsArrived(const QString& aEmail);

    // 13 or older on aToday: born on or before aToday.addYears(-13), which on 29 February is
    // 28 February thirteen years back.
    static bool isAdult(const QDate& aBirth, const QDate& aToday);

    // What a profile reported for the watch leads to.
    enum ProfileStep
    {
        FETCH_SETTINGS,  // joined: the account's settings are fetched
        SETTINGS_FETCHED,  // joined, and they arrived before
        OFFER_JOIN,
        HIDE_JOIN  // under 13: joining is not offered
    };
    static ProfileStep afterProfile(bool aJoined, bool aSettingsRetrieved, bool aAdult);

    // What the account link does.
    enum LinkStep
    {
        OPEN_ACCOUNT_PAGE,
        JOIN,
        NO_LINK
    };
    static LinkStep afterLinkClick(bool aJoined, bool aAdult);

    // A join completed on the page of a watch that has not joined (mode 9) sends the usage data
    // that populate the exporters, and leaves the account row as it is.
    static bool populatesExporters(int aMode);

    // The received profile gets the window's language (the service's is not the watch's); true
    // when it then differs from the window's profile.
    static bool profileToWrite(UserProfile& aReceived, const UserProfile& aOwn);

    // The account page, the e-mail in its "%1" percent-encoded; empty without a configured service
    // or an address for the page.
    static QString accountPage(const ConfigService* aService, const QString& aEmail);

private:
    const WatchRecord& iWatch;
    QPointer<JoinStridelyRequest> iJoinRequest;
    bool iSettingsRetrieved = false;
};
