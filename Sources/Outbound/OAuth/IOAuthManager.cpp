/*
 * Constructor and destructor of the OAuth manager interface; parent passes to QObject.
 */
#include "Outbound/OAuth/IOAuthManager.h"

IOAuthManager::IOAuthManager(QObject* parent)
    : QObject(parent)
{
}

IOAuthManager::~IOAuthManager() = default;
