#pragma once

#include <QChar>
#include <QString>

// What a text typed into the watch-name field asks for: a new watch name, the default name, or one
// of the reserved names that start a service action instead (deregistration; re-registration with
// a configuration service that the watch's configuration names, or with an address the user
// types). Pure functions of the text, no state, no widget; the window carries the answer out.
//
// Guarantees the window relies on:
// - Names are compared after trimming, case-sensitively; the first reserved rule that matches wins.
// - A numbered beta name (one with "-WYNC") must end in a digit, which fills the "%1" of the beta
//   service's address; without one it is no reserved name but an ordinary watch name.
// - A reserved re-registration name is never stored as the watch's name.
class WatchRename
{
public:
    WatchRename() = delete;

    // The name a watch gets when the field holds only blanks.
    static QString defaultName();

    enum Action
    {
        RENAME,  // store the name
        DEFAULT_NAME,  // store the default name
        DEREGISTER,
        REREGISTER,  // with the configuration's address for the key
        CUSTOM_ADDRESS,  // with an address the user types
        INVALID_BETA  // a beta name without its digit: stored as an ordinary name
    };
    struct Reserved
    {
        Action action = RENAME;
        QString configKey;  // the configuration value of the service's address; empty for none
        QChar betaDigit;  // null unless a numbered beta service
    };
    // aName trimmed; the stored name is not compared here.
    static Reserved classify(const QString& aName);
    // Only the bare name opens the address dialog; longer names of that rule take no address.
    static bool opensAddressDialog(const QString& aName);
    // The name under which the dialog's chosen address is carried out.
    static QString addressDialogName();

    // The environment a re-registration name names: the text after its first '-', in lower case.
    static QString environmentOf(const QString& aName);

    // The rich text of the re-registration error: the intro, a line break and the address as a
    // link (escaped: it may come from the configuration or the user).
    static QString reRegisterErrorMessage(const QString& aIntro, const QString& aUrl);
};
