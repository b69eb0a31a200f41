#pragma once

#include <QDialog>
#include <QUrl>

namespace Ui
{
class LicensesViewerDialog;
}

// Shows the licences of the components the program ships with, from the compressed resource
// ":/resources/licenses.html". A link into the page moves within the view; any other link opens
// in the desktop's browser. "DONE" and the window's close button only hide the viewer, which keeps
// its page and place for the next showing.
class LicensesViewerDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LicensesViewerDialog(QWidget* parent);
    ~LicensesViewerDialog() override;

private slots:
    void openUrl(const QUrl& url);

private:
    void onAnchorClicked(const QUrl& url);

    Ui::LicensesViewerDialog* iUi;
};
