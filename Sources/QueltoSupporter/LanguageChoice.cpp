/*
 * Fills a combo box with the available locales and selects the one in use, matching codes exactly
 * and case-sensitively.
 */
#include "LanguageChoice.h"

#include "TarrowBase/Locales.h"

#include <QComboBox>

void fillLanguageChoice(QComboBox* aChoice)
{
    for (const Locales::Item& item : Locales::instance()->getAvailable())
        aChoice->addItem(QStringLiteral("%1 (%2)").arg(item.name, item.secondName), item.code);
    const Qt::MatchFlags exactly = Qt::MatchExactly | Qt::MatchCaseSensitive;
    int index = aChoice->findData(Locales::instance()->getLocale(), Qt::UserRole, exactly);
    // If the locale in use is not in the list, "en_GB" is tried. If that is absent too, the
    // current index is left unchanged.
    if (index < 0)
        index = aChoice->findData(QStringLiteral("en_GB"), Qt::UserRole, exactly);
    if (index >= 0)
        aChoice->setCurrentIndex(index);
}
