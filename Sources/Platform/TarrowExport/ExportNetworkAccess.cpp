/*
 * Forwards every request to one inner Qt manager wrapper and adopts each unparented reply it
 * returns, so that replies still alive when this access is destroyed are deleted first.
 */
#include "TarrowExport/ExportNetworkAccess.h"

#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/QNetworkAccessManagerWrapper.h"

ExportNetworkAccess::ExportNetworkAccess(QObject* aParent)
    : INetworkAccessManager(aParent), iInner(new QNetworkAccessManagerWrapper(this))
{
}

ExportNetworkAccess::~ExportNetworkAccess()
{
    // This runs before the QObject base deletes the children, the inner wrapper among them, so
    // each reply that is still a direct child is deleted while its manager exists; replies given
    // another parent are left to that parent.
    for (INetworkReply* reply : findChildren<INetworkReply*>(QString(), Qt::FindDirectChildrenOnly))
        delete reply;
}

INetworkReply* ExportNetworkAccess::own(INetworkReply* aReply)
{
    // Null passes through, and a reply that already has a parent keeps it.
    if (aReply != nullptr && aReply->parent() == nullptr)
        aReply->setParent(this);
    return aReply;
}

INetworkReply* ExportNetworkAccess::get(const QNetworkRequest& aRequest) { return own(iInner->get(aRequest)); }

INetworkReply* ExportNetworkAccess::post(const QNetworkRequest& aRequest, QHttpMultiPart* aMultiPart)
{
    return own(iInner->post(aRequest, aMultiPart));
}

INetworkReply* ExportNetworkAccess::post(const QNetworkRequest& aRequest, const QByteArray& aData)
{
    return own(iInner->post(aRequest, aData));
}

INetworkReply* ExportNetworkAccess::put(const QNetworkRequest& aRequest, QHttpMultiPart* aMultiPart)
{
    return own(iInner->put(aRequest, aMultiPart));
}

INetworkReply* ExportNetworkAccess::put(const QNetworkRequest& aRequest, const QByteArray& aData)
{
    return own(iInner->put(aRequest, aData));
}

INetworkReply* ExportNetworkAccess::deleteResource(const QNetworkRequest& aRequest)
{
    return own(iInner->deleteResource(aRequest));
}
