#include "RoundDialog.h"

RoundDialog::RoundDialog(bool fade, bool placeAtTray, QWidget* parent)
    : QDialog(parent), iFade(fade), iPlaceAtTray(placeAtTray)
{
}

RoundDialog::~RoundDialog() = default;
bool RoundDialog::fades() const { return iFade; }
bool RoundDialog::placesAtTray() const { return iPlaceAtTray; }
