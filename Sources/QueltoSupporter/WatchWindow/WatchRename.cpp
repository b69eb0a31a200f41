/*
 * Sorts a typed watch name into an action by walking a fixed table of reserved names, and builds
 * the strings the rename flow needs. classify tries the rules in table order and takes the first
 * whose text equals, or begins, the name. It copies that rule's action and configuration key and
 * checks the trailing digit of beta names. The other functions are one-line lookups on the same
 * name constants.
 */
#include "WatchWindow/WatchRename.h"

#include "TarrowCore/ConfigService.h"

namespace
{
enum Match
{
    EQUAL,
    STARTS_WITH
};

struct Rule
{
    const char* text;
    Match match;
    WatchRename::Action action;
    // This is null for the deregistration and custom-address rules, so those leave the key in
    // Reserved empty.
    const char* configKey;  // null for none
};

const char* const CUSTOM_ADDRESS_NAME = "PLOVERKI-STUMJA";
const char* const BETA_MARK = "-WYNC";

// In order: the first that matches wins.
const Rule RULES[] = {
    {"QUILTFOXEN-MARBO", EQUAL, WatchRename::DEREGISTER, nullptr},
    {"PLOVERKI-DOLF", EQUAL, WatchRename::REREGISTER, CSKey::cfg_serv_test},
    {"PLOVERKI-KESSLAM", EQUAL, WatchRename::REREGISTER, CSKey::cfg_serv_preprod},
    {"PLOVERKI-NUVA", EQUAL, WatchRename::REREGISTER, CSKey::cfg_serv_prod},
    {"PLO-DOLF-WYNC", STARTS_WITH, WatchRename::REREGISTER, CSKey::cfg_serv_test_beta},
    {"PLO-KESSLAM-WYNC", STARTS_WITH, WatchRename::REREGISTER, CSKey::cfg_serv_preprod_beta},
    {"PLO-NUVA-WYNC", STARTS_WITH, WatchRename::REREGISTER, CSKey::cfg_serv_prod_beta},
    {"PLOVERKI-WYNC", STARTS_WITH, WatchRename::REREGISTER, CSKey::cfg_serv_prod_beta},
    {CUSTOM_ADDRESS_NAME, STARTS_WITH, WatchRename::CUSTOM_ADDRESS, nullptr},
};
}

QString WatchRename::defaultName() { return QStringLiteral("Quelto GPS Watch"); }

WatchRename::Reserved WatchRename::classify(const QString& aName)
{
    Reserved reserved;
    // An empty name, which a trimmed blank field gives, asks for the default name before any rule
    // is tried.
    if (aName.isEmpty())
    {
        reserved.action = DEFAULT_NAME;
        return reserved;
    }
    for (const Rule& rule : RULES)
    {
        const QLatin1String text(rule.text);
        // The comparison is case-sensitive, and the first rule that holds wins. For example,
        // "PLOVERKI-WYNC7" fails the seven rules before it and matches the eighth.
        if (rule.match == EQUAL ? aName != text : !aName.startsWith(text))
            continue;
        reserved.action = rule.action;
        if (rule.configKey)
            reserved.configKey = QLatin1String(rule.configKey);
        // A beta name must end in an ASCII digit. "PLOVERKI-WYNC7" gives REREGISTER with the
        // production beta key and betaDigit '7', while "PLO-NUVA-WYNCX" becomes INVALID_BETA with
        // no key.
        if (rule.action == REREGISTER && aName.contains(QLatin1String(BETA_MARK)))
        {
            // aName is not empty here, because the empty case returned above.
            const QChar last = aName.back();
            if (last >= QLatin1Char('0') && last <= QLatin1Char('9'))
            {
                reserved.betaDigit = last;
            }
            else
            {
                reserved.action = INVALID_BETA;
                reserved.configKey.clear();
            }
        }
        return reserved;
    }
    // No rule matched: the result is the default RENAME, with no key and a null digit.
    return reserved;
}

// This is an exact match only: "PLOVERKI-STUMJA2" classifies as CUSTOM_ADDRESS yet opens no
// dialog.
bool WatchRename::opensAddressDialog(const QString& aName) { return aName == QLatin1String(CUSTOM_ADDRESS_NAME); }

QString WatchRename::addressDialogName() { return QLatin1String(CUSTOM_ADDRESS_NAME); }

// Returns everything after the first '-', in lower case: "PLO-NUVA-WYNC4" gives "nuva-wync4".
QString WatchRename::environmentOf(const QString& aName) { return aName.section(QLatin1Char('-'), 1, -1).toLower(); }

QString WatchRename::reRegisterErrorMessage(const QString& aIntro, const QString& aUrl)
{
    // The address is escaped once and used both as the link target and as its text, so quotes or
    // angle brackets in it cannot end the attribute or add markup.
    const QString shown = aUrl.toHtmlEscaped();
    return aIntro + QStringLiteral("<br/>") + QStringLiteral("<a href=\"") + shown + QStringLiteral("\">")
           + QStringLiteral("<span style=\"color:#000666\">") + shown + QStringLiteral("</span>")
           + QStringLiteral("</a>");
}
