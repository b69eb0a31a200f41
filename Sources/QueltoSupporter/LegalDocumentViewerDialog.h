#pragma once

#include <QDialog>

namespace Ui
{
class LegalDocumentViewerDialog;
}

// The legal documents a user accepts once before the program runs. So far the page is a plain
// text of the program's own and the language choice is not offered; the two buttons, the result
// codes and the marker file are in place.
class LegalDocumentViewerDialog : public QDialog
{
    Q_OBJECT
public:
    // Results of exec().
    enum Result { ClosedByWindow = 1, Refused = 2, Accepted = 3 };

    explicit LegalDocumentViewerDialog(QWidget* parent = nullptr);
    ~LegalDocumentViewerDialog() override;

signals:
    void legalDocAccepted();
    void legalDocNotAccepted();

public slots:
    void onAcceptedLegalDoc();
    void onDidNotAcceptLegalDoc();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Ui::LegalDocumentViewerDialog* iUi;
};
