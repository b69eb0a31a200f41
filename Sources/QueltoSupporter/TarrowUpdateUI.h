#pragma once

#include <QMainWindow>

class QCloseEvent;

namespace Ui
{
class TarrowUpdate;
}

// The window of a downloaded program update. It offers two ways on, both of which end the
// program: UPDATE asks for the installation (installApplication), QUIT or the window's close
// button quit the event loop. The shell makes it once, without parent, and keeps it.
class TarrowUpdateUI : public QMainWindow
{
    Q_OBJECT
public:
    explicit TarrowUpdateUI(QWidget* parent = nullptr);
    ~TarrowUpdateUI() override;

signals:
    void installApplication();

public slots:
    // Removes the critical-update marker and asks for the installation.
    void onUpdateStridel();
    void onQuitApplication();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Ui::TarrowUpdate* iUi;
};
