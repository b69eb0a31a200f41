/*
 * Gives the two abstract network interfaces their out-of-line constructors and destructors, which
 * only pass the parent on to QObject.
 */
#include "TarrowCore/INetworkReply.h"
#include "TarrowCore/INetworkAccessManager.h"

INetworkReply::INetworkReply(QObject* aParent) : QObject(aParent) {}
INetworkReply::~INetworkReply() = default;

INetworkAccessManager::INetworkAccessManager(QObject* aParent) : QObject(aParent) {}
INetworkAccessManager::~INetworkAccessManager() = default;
