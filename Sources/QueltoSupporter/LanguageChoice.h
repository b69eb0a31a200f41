#pragma once

class QComboBox;

// Fills a language list with the interface languages on offer (Locales), each shown as
// "name (second name)" with its code as the item's data, and selects the one in use, else "en_GB".
void fillLanguageChoice(QComboBox* aChoice);
