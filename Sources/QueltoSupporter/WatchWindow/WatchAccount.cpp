/*
 * Keeps one watch's join request to the sports service and whether its settings arrived, and
 * decides what the account row does. The join request is held through a QPointer, so it reads null
 * once the object is destroyed. makeJoinRequest replaces it, and cancelJoin or ended clear it and
 * schedule deletion. Settings requests are built fresh from the watch's preferences and stored
 * token pair and are not held here. The static rules read only their arguments.
 */
#include "WatchWindow/WatchAccount.h"

#include "WatchWindow/WatchRecord.h"

#include "TarrowCore/ConfigService.h"
#include "TarrowCore/Preferences.h"
#include "TarrowServices/GetUserRequestStridely.h"
#include "TarrowServices/JoinStridelyRequest.h"

#include <QUrl>

namespace
{
const int ADULT_AGE = 13;
}

// iWatch is a reference, so the WatchRecord must outlive this object.
WatchAccount::WatchAccount(const WatchRecord& aWatch, QObject* aParent) : QObject(aParent), iWatch(aWatch) {}

JoinStridelyRequest* WatchAccount::joinRequest() const { return iJoinRequest.data(); }

JoinStridelyRequest* WatchAccount::makeJoinRequest(QObject* aParent)
{
    // Overwrites the held pointer without deleting anything. A request still held before is no
    // longer tracked here.
    iJoinRequest = new JoinStridelyRequest(iWatch.session, aParent);
    return iJoinRequest.data();
}

void WatchAccount::cancelJoin()
{
    JoinStridelyRequest* request = iJoinRequest.data();
    if (!request)
        return;
    // Its cancellation runs the window's slot before this returns, which lets it go too.
    request->CancelRegistration();
    // Runs whether or not the window's slot already let the request go. By then the held pointer
    // may already be clear, and only the deleteLater repeats.
    ended(request);
}

void WatchAccount::ended(QObject* aRequest)
{
    if (!aRequest)
        return;
    // Only the held join request clears the pointer. Any other request passed in, such as a
    // settings request, is just scheduled for deletion.
    if (aRequest == iJoinRequest.data())
        iJoinRequest.clear();
    // Called from the request's own signal: it is deleted only once that has returned, and the
    // signal still reaches whoever else listens.
    aRequest->deleteLater();
}

GetUserRequestStridely* WatchAccount::makeSettingsRequest(QObject* aParent) const
{
    const Preferences* preferences = iWatch.preferences;
    if (!preferences)
        return nullptr;
    PreferenceData data = preferences->getData();
    // The stored token pair is read into the copy of the preference data before the request is
    // built from it.
    preferences->GetStridelyTokens(data.stridelyToken, data.stridelyTokenSecret);
    return new GetUserRequestStridely(iWatch.session, data, iWatch.configService, aParent);
}

bool WatchAccount::settingsRetrieved() const { return iSettingsRetrieved; }

QString WatchAccount::settingsArrived(const QString& aEmail)
{
    // Never reset, so once any settings answer arrives, afterProfile picks SETTINGS_FETCHED from
    // then on.
    iSettingsRetrieved = true;
    // The copy leaves the caller's string untouched. For example, "first\_last@mail" becomes
    // "first_last@mail".
    return QString(aEmail).remove(QLatin1Char('\\'));
}

// Someone born exactly thirteen years before aToday counts as an adult; someone born a day later
// does not.
bool WatchAccount::isAdult(const QDate& aBirth, const QDate& aToday) { return aBirth <= aToday.addYears(-ADULT_AGE); }

WatchAccount::ProfileStep WatchAccount::afterProfile(bool aJoined, bool aSettingsRetrieved, bool aAdult)
{
    if (aJoined)
        return aSettingsRetrieved ? SETTINGS_FETCHED : FETCH_SETTINGS;
    return aAdult ? OFFER_JOIN : HIDE_JOIN;
}

WatchAccount::LinkStep WatchAccount::afterLinkClick(bool aJoined, bool aAdult)
{
    if (aJoined)
        return OPEN_ACCOUNT_PAGE;
    return aAdult ? JOIN : NO_LINK;
}

bool WatchAccount::populatesExporters(int aMode) { return aMode == NOTREGISTERED; }

bool WatchAccount::profileToWrite(UserProfile& aReceived, const UserProfile& aOwn)
{
    // The language is overwritten before the comparison, so a difference in language alone never
    // reports a profile to write.
    aReceived.language = aOwn.language;
    return aReceived != aOwn;
}

QString WatchAccount::accountPage(const ConfigService* aService, const QString& aEmail)
{
    if (!aService || !aService->isConfigured())
        return QString();
    // An empty address stays empty after the replace. Every "%1" is replaced, and the encoding
    // turns "a+b@x" into "a%2Bb%40x".
    QString address = aService->getServiceUrl(QString::fromLatin1(CSKey::user_home_page));
    // The e-mail is the service's: in the address it is text, never a part of its own.
    return address.replace(QLatin1String("%1"), QString::fromLatin1(QUrl::toPercentEncoding(aEmail)));
}
