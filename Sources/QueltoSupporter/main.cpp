// The program's entry: one instance per user, the crash handler, the language, the legal
// documents, then the tray controller and the event loop until an explicit exit.
#include "ApplicationIdentity.h"
#include "ApplicationMutex.h"
#include "CrashHandler.h"
#include "CrashLogBundler.h"
#include "LegalDocumentViewerDialog.h"
#include "MainWindow.h"
#include "StartAtLogin.h"
#include "StartupSettings.h"

#include "QtSingleApplication/QtSingleApplication.h"
#include "QueltoSupporterBase/SingletonHook.h"
#include "QueltoSupporterCore/SupporterManager.h"
#include "TarrowBase/Locales.h"
#include "TarrowBase/Logger.h"
#include "TarrowBase/SystemConfig.h"
#include "TarrowCore/TarrowIni.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTranslator>

#include <exception>
#include <memory>

namespace
{
// The outcome of initApplication, which main turns into an exit code: OtherInstanceRunning,
// RelaunchedUnelevated and LegalDocumentsRefused give 0, StartupComplete runs the event loop, and
// StartupFailed or any other value gives 1.
enum StartupStatus
{
    StartupFailed = 0,
    OtherInstanceRunning = 1,
    RelaunchedUnelevated = 2,
    LegalDocumentsRefused = 3,
    StartupComplete = 4,
};

// Each pointer stays null until its step in initApplication runs. release deletes only the hidden
// window, hook, crash handler and application, and deleting a null pointer does nothing, so a
// start that stops halfway is released the same way as a full one.
struct AppContext
{
    // Starts as failure, so an early return or an exception that never sets it ends with exit code
    // 1.
    int status = StartupFailed;
    QtSingleApplication* application = nullptr;
    ApplicationMutex* singleInstanceThread = nullptr;
    SingletonHook* singletonHook = nullptr;
    QMainWindow* hiddenWindow = nullptr;
    MainWindow* controller = nullptr;
    CrashHandler* crashHandler = nullptr;
};

// Qt may list several folders for a location; only the first is used, and an empty string is used
// when none is listed.
QString firstLocation(QStandardPaths::StandardLocation location)
{
    const QStringList paths = QStandardPaths::standardLocations(location);
    return paths.isEmpty() ? QString() : paths.first();
}

// Called only when the legal documents are accepted for the first time.
void registerApplicationPath() { StartAtLogin::set(QCoreApplication::applicationFilePath()); }

// A forwarded file name means the same file to the running instance, whose folder may differ.
QString forwardedArgument(const QString& argument)
{
    const QFileInfo file(argument);
    // An argument that names no existing file goes on unchanged.
    return file.exists() ? file.absoluteFilePath() : argument;
}

void initApplication(int& argc, char** argv, AppContext& context)
{
    // The unelevated restart of an administrator's start has no counterpart here.
    context.application = new QtSingleApplication(argc, argv, true);
    // Without this, closing the last visible window would end the event loop while the tray
    // controller should keep running.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationVersion(applicationVersionText());
    QCoreApplication::setApplicationName(applicationName());
    QCoreApplication::setOrganizationName(organizationName());

    if (context.application->hasFailed())
    {
        // Said on standard error; the log may be a running instance's, so it is left alone.
        context.status = StartupFailed;
        return;
    }
    // Another instance holds the single-application key. This start only forwards its first
    // argument, waiting up to 5000 ms, and ends with 0 unless the message could not be delivered.
    if (context.application->isRunning())
    {
        context.status = OtherInstanceRunning;
        const QStringList arguments = QCoreApplication::arguments();
        if (arguments.size() > 1 && !context.application->sendMessage(forwardedArgument(arguments.at(1)), 5000))
            context.status = StartupFailed;
        return;
    }

    context.singletonHook = new SingletonHook();
    HookedSingleton::InstallHook(context.singletonHook);
    // Set before any of SystemConfig's paths is read below.
    SystemConfig::SetDesktopFolders(firstLocation(QStandardPaths::DataLocation),
                                    firstLocation(QStandardPaths::DocumentsLocation),
                                    firstLocation(QStandardPaths::CacheLocation),
                                    firstLocation(QStandardPaths::HomeLocation));

    const QString minidumpPath = SystemConfig::GetMinidumpPath();
    auto bundler = std::make_unique<CrashLogBundler>(minidumpPath, SystemConfig::GetUserDataPath());
    bundler->collectLogs();
    // The previous run's log is kept by the bundler before the new run's log replaces it.
    Logger::Open(SystemConfig::GetUserDataPath());
    // Notes from the single-application layer become warnings in the log, which is open from here
    // on.
    context.application->setNoteSink([](const QString& text) { Logger::LogWarning("QtSingleApplication", text); });
    StartupSettings::apply();

    context.crashHandler = new CrashHandler(minidumpPath);
    // The manager and the bundler stay in unique_ptrs until the controller takes them, so an early
    // return or an exception frees them.
    auto supporterManager = std::make_unique<SupporterManager>();
    supporterManager->InitPreferences();
    Logger::LogInformation("main", QStringLiteral("STARTED Stridely Desk: %1").arg(QCoreApplication::applicationVersion()));

    QString locale;
    TarrowIni::GetKeyValue(QStringLiteral("Environment"), QStringLiteral("Locale"), locale);
    auto* qtTranslator = new QTranslator(context.application);
    // Qt's own translations are installed only when a qt_<locale> file loads from Qt's
    // translations folder; the translator has the application as its parent either way.
    if (qtTranslator->load(QStringLiteral("qt_") + locale, QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTranslator);
    QList<QTranslator*> translators = SystemConfig::InstallTranslators(locale);
    Locales::instance()->init(SystemConfig::GetLocalesFileName(), locale);

    // The EULAFile marker in the user data folder skips the dialog; without it the dialog runs
    // modally before the controller exists.
    if (!QFileInfo::exists(SystemConfig::GetUserDataPath() + QStringLiteral("/EULAFile")))
    {
        auto* legal = new LegalDocumentViewerDialog();
        const int result = legal->exec();
        delete legal;
        // No controller will take the translators, so they are deleted here; refusal still ends
        // with exit code 0.
        if (result != LegalDocumentViewerDialog::Accepted)
        {
            qDeleteAll(translators);
            context.status = LegalDocumentsRefused;
            return;
        }
        registerApplicationPath();
    }

    context.hiddenWindow = new QMainWindow();
    context.controller = new MainWindow(supporterManager.release(), translators, bundler.release(), context.hiddenWindow);
    context.controller->CreateAppNotifier();
    // A second single-instance check, made after the controller exists; failing it ends with exit
    // code 1.
    context.singleInstanceThread = new ApplicationMutex(context.controller);
    if (!context.singleInstanceThread->IsFirstInstance())
    {
        context.status = StartupFailed;
        return;
    }
    // Queued, because the mutex runs as its own thread once started and onUnhide must run in the
    // controller's thread.
    QObject::connect(context.singleInstanceThread, &ApplicationMutex::unhide, context.controller, &MainWindow::onUnhide,
                     Qt::QueuedConnection);
    context.application->setActivationWindow(context.controller, false);
    QObject::connect(context.application, &QtSingleApplication::messageReceived, context.controller,
                     &MainWindow::onMessageReceived);
    context.hiddenWindow->resize(600, 600);
    // Started only after its signal is connected, so no unhide is lost.
    context.singleInstanceThread->start(QThread::InheritPriority);
    context.status = StartupComplete;
    Logger::LogInformation("main", QStringLiteral("STARTED OK"));
}

void release(AppContext& context)
{
    delete context.hiddenWindow;
    context.hiddenWindow = nullptr;
    delete context.singletonHook;
    context.singletonHook = nullptr;
    delete context.crashHandler;
    context.crashHandler = nullptr;
    delete context.application;
    context.application = nullptr;
}
}

int main(int argc, char** argv)
{
    AppContext context;
    int exitCode = 1;
    try
    {
        initApplication(argc, argv, context);
        switch (context.status)
        {
        case OtherInstanceRunning:
        case RelaunchedUnelevated:
        case LegalDocumentsRefused:
            exitCode = 0;
            break;
        case StartupComplete:
            // Queued, so onStart runs once exec has started the event loop.
            QMetaObject::invokeMethod(context.controller, "onStart", Qt::QueuedConnection);
            exitCode = QApplication::exec();
            break;
        default:
            exitCode = 1;
            break;
        }
    }
    catch (const std::exception& e)
    {
        Logger::LogError(0, "main", QStringLiteral("Start-up failed: %1").arg(QString::fromLocal8Bit(e.what())));
        exitCode = 1;
    }
    Logger::LogInformation("main", QStringLiteral("EXIT %1").arg(exitCode));
    // Runs on every path, including after a caught exception; the logger is closed last, after the
    // exit code is logged.
    release(context);
    Logger::Close();
    return exitCode;
}
