#pragma once

#include <QDialog>
#include <QMap>
#include <QString>
#include <QUrl>

namespace Ui
{
class LegalDocumentViewerDialog;
}

// The legal documents a user accepts once before the program runs: a short page in the interface
// language (the "en_GB" page for a language without one) with links to the documents, which open
// in the desktop's browser, never inside the dialog. Choosing another language stores it in the
// preferences and starts the program again in it (ApplicationRestart), ending this run.
class LegalDocumentViewerDialog : public QDialog
{
    Q_OBJECT
public:
    // Results of exec(); a language choice ends it with 0, as the application quits.
    enum Result { ClosedByWindow = 1, Refused = 2, Accepted = 3 };

    explicit LegalDocumentViewerDialog(QWidget* parent = nullptr);
    ~LegalDocumentViewerDialog() override;

    // The page resource of each locale code that has one.
    const QMap<QString, QString>& pages() const;

signals:
    // Declared for the dialog's users; the result travels as exec's code.
    void legalDocAccepted();
    void legalDocNotAccepted();

public slots:
    void onAcceptedLegalDoc();
    void onDidNotAcceptLegalDoc();
    void openUrl(const QUrl& url);
    void onLanguageSelected(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void PopulateLanguageMapping();
    void PopulateLanguages();
    void RestartApplication();

    Ui::LegalDocumentViewerDialog* iUi;
    QMap<QString, QString> iPages;
};
