#pragma once

class PartnerSignInRun;
class QObject;

// The partners' sign-ins, as Preferences reaches them: the sign-in layer lies above this library
// (it signs with KQOAuth, which links this one), so the program installs it at start-up with
// Preferences::setPartnerSignIn.
class IPartnerSignIn
{
public:
    virtual ~IPartnerSignIn() = default;
    // Starts the sign-in for an exporter type (the preference numbers); the run belongs to
    // aParent. Null for a type without a sign-in of its own.
    virtual PartnerSignInRun* start(int aExporterType, QObject* aParent) = 0;
};
