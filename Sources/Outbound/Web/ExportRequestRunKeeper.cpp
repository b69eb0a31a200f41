/*
 * Uploads a workout to RunKeeper in two requests that must run in order. doExport first gets the
 * user's profile. onProfileInfoRetrieved turns the profile's "profile" address into a page under
 * the fixed web site and stores it in mUserPage. Only then does it post the fitness activity built
 * by RunKeeperCreator. onActivityUploaded reads the new activity's number from the reply's
 * "Location" header and reports the user page plus "/activity/" and that number.
 */
#include "Outbound/Web/ExportRequestRunKeeper.h"

#include "Outbound/Road/ExportErrorType.h"
#include "Outbound/Road/ExportHelper.h"
#include "Outbound/Road/ExporterNames.h"
#include "Outbound/Road/IExporterConfig.h"
#include "Outbound/Web/JsonReply.h"
#include "Outbound/Web/RunKeeperCreator.h"
#include "Outbound/Workout/WorkoutInfo.h"
#include "TarrowBase/Logger.h"
#include "TarrowCore/INetworkAccessManager.h"
#include "TarrowCore/INetworkReply.h"

#include <QNetworkRequest>
#include <QUrl>

#include <json/json.h>

#include <cctype>
#include <exception>
#include <limits>

const char* const ExportRequestRunKeeper::WEB_SITE = "https://runkeeper.com";

namespace
{
// The "profile" text of the reply; empty when the body is not JSON or has none. Throws
// Json::Exception when the root is not an object or "profile" cannot be read as text.
std::string profileText(const QByteArray& body)
{
    Json::Value root;
    if (!JsonReply::read(body, root))
        return std::string();
    const Json::Value& profile = root["profile"];
    return profile.isNull() ? std::string() : profile.asString();
}

// Reads an unsigned decimal number at the start of the text the way a formatted stream does:
// leading white space skipped, digits up to the first other character; false without a number
// or when it does not fit.
bool readNumber(const std::string& text, unsigned long long& number)
{
    std::size_t at = 0;
    // The cast to unsigned char keeps std::isspace defined for bytes above 127.
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0)
        ++at;
    const std::size_t first = at;
    unsigned long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    {
        const unsigned digit = static_cast<unsigned>(text[at] - '0');
        // This tests whether value * 10 + digit would pass the maximum without computing it. With
        // a maximum of 18446744073709551615, a value of 1844674407370955161 still takes a 5 but
        // fails on a 6.
        if (value > (std::numeric_limits<unsigned long long>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    // A text with no digit, such as "abc" or an empty one, gives false. Digits followed by other
    // text, as in "42?x", still read 42.
    if (at == first)
        return false;
    number = value;
    return true;
}
}

ExportRequestRunKeeper::ExportRequestRunKeeper(const PreferenceData& preferences, const Workout::WorkoutInfo& workout,
                                               const IExporterConfig* config, INetworkAccessManager* network,
                                               QObject* parent)
    : WebExportRequest({ExportErrorType::RunKeeperReply, ExportErrorType::RunKeeperSsl}, preferences, config, network,
                       parent),
      mWorkout(workout)
{
}

ExportRequestRunKeeper::~ExportRequestRunKeeper() = default;

const char* ExportRequestRunKeeper::getName() const
{
    return ExporterNames::RunKeeper();
}

void ExportRequestRunKeeper::initRequest(QNetworkRequest& request, QString path, QString mediaType) const
{
    request.setUrl(QUrl(mConfig->getRunKeeperUrl() + path));
    request.setRawHeader("Authorization", ("Bearer " + mPreferences.runKeeperToken).toUtf8());
    // For mediaType "Profile" the header is "application/vnd.com.runkeeper.Profile+json".
    request.setRawHeader("Content-Type", QStringLiteral("application/vnd.com.runkeeper.%1+json").arg(mediaType).toUtf8());
}

void ExportRequestRunKeeper::connectReply(INetworkReply* reply, void (ExportRequestRunKeeper::*finishedSlot)())
{
    connect(reply, &INetworkReply::finished, this, finishedSlot);
    watchReplyErrors(reply);
}

void ExportRequestRunKeeper::doExport()
{
    if (mWorkout.getSportCount() == 0)
    {
        emit exportDone(QString());
        return;
    }
    // Cleared so that a page left from an earlier run cannot be used for this one.
    mUserPage.clear();
    QNetworkRequest request{QUrl()};
    initRequest(request, QStringLiteral("profile"), QStringLiteral("Profile"));
    connectReply(get(request), &ExportRequestRunKeeper::onProfileInfoRetrieved);
}

void ExportRequestRunKeeper::onProfileInfoRetrieved()
{
    QByteArray body;
    if (!ExportHelper::takeFinishedReply(sender(), body))
        return;

    mUserPage.clear();
    std::string profile;
    try
    {
        profile = profileText(body);
    }
    catch (const Json::Exception&)
    {
        // A root that is not an object or a "profile" that is not text: no user page.
        profile.clear();
    }
    const std::size_t slash = profile.rfind('/');
    if (slash != std::string::npos)
    {
        // The name comes from the server: kept as one path element of the fixed site.
        const QByteArray name = QUrl::toPercentEncoding(QString::fromStdString(profile.substr(slash + 1)));
        mUserPage = QString::fromLatin1(WEB_SITE) + QStringLiteral("/user/") + QString::fromLatin1(name);
    }
    // An empty page stops the export before any activity is posted, so no activity is created that
    // the export cannot link to.
    if (mUserPage.isEmpty())
    {
        emit exportError(ExportErrorType::RunKeeperNoLocation,
                         QStringLiteral("Profile URL not found: %1").arg(Logger::Excerpt(body)));
        return;
    }

    std::string document;
    bool created = false;
    try
    {
        RunKeeperCreator creator;
        creator.setRemovePauses(true);
        created = creator.create(document, mWorkout, 0);
    }
    catch (const std::exception&)
    {
        // Samples the model cannot give: no document.
        created = false;
    }
    if (!created)
    {
        emit exportError(ExportErrorType::RunKeeperBody, QStringLiteral("Failed to create RunKeeper JSON string"));
        return;
    }

    const QByteArray upload = QByteArray::fromStdString(document);
    QNetworkRequest request{QUrl()};
    initRequest(request, QStringLiteral("fitnessActivities"), QStringLiteral("NewFitnessActivity"));
    request.setRawHeader("Content-Length", QByteArray::number(upload.size()));
    connectReply(post(request, upload), &ExportRequestRunKeeper::onActivityUploaded);
}

void ExportRequestRunKeeper::onActivityUploaded()
{
    // The reply's error code is not read here; the outcome rests only on whether a usable
    // "Location" header came back.
    INetworkReply* reply = qobject_cast<INetworkReply*>(sender());
    if (reply == nullptr)
        return;
    const QList<INetworkReply::RawHeaderPair> headers = reply->getRawHeaderPairs();
    reply->deleteLater();

    QString link;
    for (const INetworkReply::RawHeaderPair& header : headers)
    {
        // Header names are compared byte for byte, so only "Location" spelled in this case counts,
        // and the first usable one wins.
        if (header.first != "Location")
            continue;
        const std::string value = header.second.toStdString();
        const std::size_t slash = value.rfind('/');
        unsigned long long number = 0;
        // A "Location" ending in "/fitnessActivities/123" gives 123 and the link mUserPage +
        // "/activity/123". A last piece with no leading digits makes the loop try the next header.
        if (slash == std::string::npos || !readNumber(value.substr(slash + 1), number))
            continue;
        link = QStringLiteral("%1/activity/%2").arg(mUserPage, QString::number(number));
        break;
    }
    if (link.isEmpty())
    {
        emit exportError(ExportErrorType::RunKeeperNoLocation,
                         QStringLiteral("Failed to get location of activity from reply"));
        return;
    }
    emit exportDone(link);
}
