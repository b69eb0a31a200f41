/*
 * Maps an exporter's type number to what follows a sign-in and to the error dialog texts, all from
 * one static table. Lookups scan the table in order. A type with no row gets NOTHING from
 * afterSignIn and no dialog from signInFailed. The texts are only marked for translation in the
 * table and are translated when looked up, in the same context string the markers use. The
 * Endomondo registration failure has a dialog of its own outside the table.
 */
#include "WatchExporterSetup.h"

#include <QCoreApplication>

namespace
{
struct Outcome
{
    // The exporter type number that outcome() matches against.
    int type;
    WatchExporterSetup::SignedIn signedIn;
    // Marked, not yet translated. translated() looks the text up when the dialog is built.
    const char* title;
    const char* text;
};

const char* const CONTEXT = "WatchMainWindow";

// Each type appears once, and the first match would win. Types 3 and anything above 8 have no row.
const Outcome OUTCOMES[] = {
    {0, WatchExporterSetup::ENABLE_ROW_THEN_MMF, QT_TRANSLATE_NOOP("WatchMainWindow", "<b>Add MapMyFitness Error</b>"),
     QT_TRANSLATE_NOOP("WatchMainWindow", "There was a problem setting up your MapMyFitness account")},
    {1, WatchExporterSetup::ENABLE_ROW, QT_TRANSLATE_NOOP("WatchMainWindow", "<b>Add Runkeeper Error</b>"),
     QT_TRANSLATE_NOOP("WatchMainWindow", "There was a problem setting up your Runkeeper account")},
    {2, WatchExporterSetup::ENABLE_ROW, QT_TRANSLATE_NOOP("WatchMainWindow", "<b>Add Strava Error</b>"),
     QT_TRANSLATE_NOOP("WatchMainWindow", "There was a problem setting up your Strava account")},
    {4, WatchExporterSetup::REGISTER_ENDOMONDO, QT_TRANSLATE_NOOP("WatchMainWindow", "<b>Add Endomondo Error</b>"),
     QT_TRANSLATE_NOOP("WatchMainWindow", "There was a problem setting up your Endomondo account")},
    {5, WatchExporterSetup::ENABLE_ROW, QT_TRANSLATE_NOOP("WatchMainWindow", "Add Taiwan Mobile Stridely Error"),
     QT_TRANSLATE_NOOP("WatchMainWindow", "There was a problem setting up your Taiwan Mobile Stridely account")},
    {6, WatchExporterSetup::ENABLE_ROW, QT_TRANSLATE_NOOP("WatchMainWindow", "<b>Add MyFitnessPal Error</b>"),
     QT_TRANSLATE_NOOP("WatchMainWindow", "There was a problem setting up your MyFitnessPal account")},
    {7, WatchExporterSetup::ENABLE_ROW, QT_TRANSLATE_NOOP("WatchMainWindow", "<b>Add NikePlus Error</b>"),
     QT_TRANSLATE_NOOP("WatchMainWindow", "There was a problem setting up your Nike+ account")},
    // "%1" is the registered sign.
    {8, WatchExporterSetup::ENABLE_ROW, QT_TRANSLATE_NOOP("WatchMainWindow", "<b>Add JAWBONE%1 Error</b>"),
     QT_TRANSLATE_NOOP("WatchMainWindow", "There was a problem setting up your JAWBONE%1 account")},
};

// Must equal the table row whose texts carry "%1"; only that row gets the sign substituted.
const int JAWBONE = 8;

// Returns a pointer into the static table, which stays valid for the whole program, or null when
// no row matches.
const Outcome* outcome(int aExporterType)
{
    for (const Outcome& each : OUTCOMES)
        if (each.type == aExporterType)
            return &each;
    return nullptr;
}

// CONTEXT must match the context given to QT_TRANSLATE_NOOP, or the lookup finds no translation
// and returns the source text.
QString translated(const char* aText) { return QCoreApplication::translate(CONTEXT, aText); }
}

WatchExporterSetup::SignedIn WatchExporterSetup::afterSignIn(int aExporterType)
{
    const Outcome* found = outcome(aExporterType);
    return found ? found->signedIn : NOTHING;
}

bool WatchExporterSetup::signInFailed(int aExporterType, Dialog& aDialog)
{
    const Outcome* found = outcome(aExporterType);
    if (!found)
        return false;
    aDialog.title = translated(found->title);
    aDialog.text = translated(found->text);
    // Only the JAWBONE texts contain "%1". Calling arg on the other texts would leave them
    // unchanged.
    if (aExporterType == JAWBONE)
    {
        const QChar registered(0x00AE);
        aDialog.title = aDialog.title.arg(registered);
        aDialog.text = aDialog.text.arg(registered);
    }
    return true;
}

WatchExporterSetup::Dialog WatchExporterSetup::endomondoRegistrationFailed()
{
    // Uses literal texts, so the translation tools pick them up directly.
    return {QCoreApplication::translate(CONTEXT, "<b>Add Endomondo Error</b>"),
            QCoreApplication::translate(CONTEXT, "There was a problem registering device with your Endomondo account")};
}
