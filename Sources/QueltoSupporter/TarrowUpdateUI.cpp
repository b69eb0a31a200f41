#include "TarrowUpdateUI.h"

#include "ui_TarrowUpdate.h"

#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>

namespace
{
// Made by whoever announced the critical update; gone once the user chose to install it.
const QString CRITICAL_UPDATE_MARKER = QStringLiteral("/CriticalUpdateAvailable");
}

TarrowUpdateUI::TarrowUpdateUI(QWidget* parent) : QMainWindow(parent), iUi(new Ui::TarrowUpdate)
{
    Logger::LogEntry("TarrowUpdateUI::TarrowUpdateUI");
    iUi->setupUi(this);
    connect(iUi->pushButton, &QPushButton::clicked, this, &TarrowUpdateUI::onUpdateStridel);
    connect(iUi->pushButton_2, &QPushButton::clicked, this, &TarrowUpdateUI::onQuitApplication);
}

TarrowUpdateUI::~TarrowUpdateUI()
{
    Logger::LogEntry("TarrowUpdateUI::~TarrowUpdateUI()");
    delete iUi;
}

void TarrowUpdateUI::onUpdateStridel()
{
    Logger::LogEntry("TarrowUpdateUI::onUpdateStridel");
    // A missing marker is no error: the update may not have been announced as critical.
    QFile::remove(SystemConfig::GetUserDataPath() + CRITICAL_UPDATE_MARKER);
    emit installApplication();
}

void TarrowUpdateUI::onQuitApplication()
{
    Logger::LogEntry("TarrowUpdateUI::onQuitApplication");
    QCoreApplication::quit();
}

void TarrowUpdateUI::closeEvent(QCloseEvent* event)
{
    Logger::LogEntry("TarrowUpdateUI::closeEvent");
    // Closing the window is the way out by QUIT: the program does not run on without the update.
    onQuitApplication();
    event->accept();
}
