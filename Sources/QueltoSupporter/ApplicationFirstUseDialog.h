#pragma once

#include <QDialog>
#include <QString>

// The connect-your-watch window of the program's first run. Its page comes with the first-use work.
class ApplicationFirstUseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ApplicationFirstUseDialog(QWidget* parent);
    ~ApplicationFirstUseDialog() override;

signals:
    void showWebPage(const QString& aUrl);
};
