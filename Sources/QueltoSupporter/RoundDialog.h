#pragma once

#include <QDialog>

// The frameless rounded dialog base of the program's small windows. Its placement, fade and mask
// come with the main dialog's work; for now it keeps its two flags.
class RoundDialog : public QDialog
{
    Q_OBJECT
public:
    RoundDialog(bool fade, bool placeAtTray, QWidget* parent);
    ~RoundDialog() override;

    bool fades() const;
    bool placesAtTray() const;

private:
    bool iFade;
    bool iPlaceAtTray;
};
