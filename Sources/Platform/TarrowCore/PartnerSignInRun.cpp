#include "TarrowCore/PartnerSignInRun.h"

#include <QMetaObject>

PartnerSignInRun::PartnerSignInRun(QObject* aParent) : QObject(aParent) {}

PartnerSignInRun::~PartnerSignInRun() = default;

bool PartnerSignInRun::isFinished() const { return iFinished; }

const PartnerTokens& PartnerSignInRun::tokens() const { return iTokens; }

void PartnerSignInRun::finish(bool aSignedIn, const PartnerTokens& aTokens)
{
    if (iFinished)
        return;
    iFinished = true;
    iTokens = aTokens;
    // Queued on this object: a run deleted before the event loop gets to it stays silent.
    QMetaObject::invokeMethod(
        this, [this, aSignedIn]() { emit finished(aSignedIn); }, Qt::QueuedConnection);
}
