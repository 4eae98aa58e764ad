// The viewer's entry: a single copy per executable name and user, the splash
// window during start-up, the main window and the shape browser, then the
// event loop until the main window closes. No command-line arguments are read.
#include <QApplication>
#include <QIcon>
#include <QScreen>

#include "store/FirebirdClient.h"
#include "ui/TInstanceLock.h"
#include "ui/TMainForm.h"
#include "ui/TShapeBrowserForm.h"
#include "ui/TSplashForm.h"
#include "ui/UiSupport.h"

int main(int argc, char** argv) {
    using namespace Orvex;
    // Before the application object starts any thread: the database engine's
    // environment. A failure is reported when a database is first opened.
    PrepareFirebirdEnvironment();
    QApplication app(argc, argv);

    // A second copy of the same executable ends here, silently. (The lock
    // records the application's name, so it is taken once the application
    // object exists; nothing has been shown yet.)
    TInstanceLock lock(QCoreApplication::applicationFilePath());
    if (!lock.TryLock()) return 0;

    // Declared before the windows: the database engine stops after they close.
    const TFirebirdShutdownGuard firebirdShutdown;
    InitUiResources();
    QApplication::setWindowIcon(QIcon(":/orvex/images/orvex.png"));

    TSplashForm splash;
    splash.ShowNow();

    TMainFormOptions options;
    options.Splash = &splash;
    TMainForm mainForm(std::move(options));
    TShapeBrowserForm shapeBrowser;
    mainForm.SetShapeBrowser(&shapeBrowser);
    splash.hide();

    QObject::connect(&mainForm, &TMainForm::Closed, &app, &QApplication::quit);
    app.setQuitOnLastWindowClosed(false);
    // Without a window manager there is nobody to maximise the window: give
    // it the screen's free area first.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) mainForm.setGeometry(screen->availableGeometry());
    mainForm.showMaximized();
    return app.exec();
}
