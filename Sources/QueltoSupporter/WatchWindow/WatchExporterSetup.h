#pragma once

#include <QString>

// What the watch window does with the outcome of adding a web-service exporter: after a sign-in
// that brought the tokens (the row becomes active; MapMyFitness then asks for the user's number,
// Endomondo first registers the watch as a device), and after one that failed or a failed
// Endomondo registration (the dialog of the partner, then the row goes). One table by exporter
// type: TrainingPeaks, the file formats and the sports service's own exporter have no outcome.
// Pure rules over the type number; the texts are translated in the window's context.
class WatchExporterSetup
{
public:
    enum SignedIn
    {
        NOTHING,  // no outcome of its own for this type
        ENABLE_ROW,  // stop the spinner and enable the row, when there is one
        ENABLE_ROW_THEN_MMF,  // the same, then ask for the MapMyFitness user
        REGISTER_ENDOMONDO  // keep the spinner: the device registration comes first
    };

    struct Dialog
    {
        QString title;
        QString text;
    };

    WatchExporterSetup() = delete;

    static SignedIn afterSignIn(int aExporterType);
    // False for a type without an error dialog of its own.
    static bool signInFailed(int aExporterType, Dialog& aDialog);
    static Dialog endomondoRegistrationFailed();
};
