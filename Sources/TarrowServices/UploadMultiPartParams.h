#pragma once

#include "TarrowCore/UploadRequest.h"

#include <QByteArray>
#include <QHttpPart>
#include <QString>

class FitnessDeviceInfo;
class QHttpMultiPart;

// The form that describes a watch and its owner's preferences to the maker's activity service:
// ten parts, in this order, each with the header Content-Disposition: form-data;name="<name>"
// and no file name: preferencesFile (the preferences file as it is, with Content-Type
// application/octet-stream), muid, hardwareRevision, productId, softwareVersion (the watch's, as
// Latin-1), appSoftwareVersion ("v" and the program's version), appTimeZone (the system's IANA
// id), recovery, firstUse and populateExporters ("1" or "0").
class UploadMultiPartParams
{
public:
    // A new body without parent; the values are logged.
    static QHttpMultiPart* create(const QString& aAppVersion, const FitnessDeviceInfo& aDevice,
                                  const QByteArray& aPreferencesFile, bool aPopulateExporters);
    // The same body for a request that sends it once per attempt: the values are read and logged
    // once, here; each call of the maker builds a new body from them.
    static UploadRequest::MultiPartMaker maker(const QString& aAppVersion, const FitnessDeviceInfo& aDevice,
                                               const QByteArray& aPreferencesFile, bool aPopulateExporters);
    static QHttpPart makeHttpPart(const QString& aName, const QByteArray& aValue);
    // Empty when the watch's MUID can be sent; else "?muidError=" and why not, for the address.
    static QString getMuidErrorQueryParam(const FitnessDeviceInfo& aDevice);
};
