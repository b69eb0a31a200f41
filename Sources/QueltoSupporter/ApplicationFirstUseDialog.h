#pragma once

#include <QDialog>
#include <QString>

class QTimer;

namespace Ui
{
class applicationFirstUseDialog;
}

// The connect-your-watch window of the program's first run: four pictures in turn, a tag line and
// a help button. The tray controller deletes it when the first watch connects; closing it only
// hides it.
class ApplicationFirstUseDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ApplicationFirstUseDialog(QWidget* parent);
    ~ApplicationFirstUseDialog() override;

signals:
    void showWebPage(const QString& aUrl);

public slots:
    void onRefreshImage();
    void onSupportLink();

private:
    Ui::applicationFirstUseDialog* ui;
    QTimer* iImageTimer;
};
