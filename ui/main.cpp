// The viewer's entry: the command line, a single copy per executable name and
// user, the splash window during start-up, the main window and the shape
// browser, then the event loop until the main window closes. SIGTERM, SIGINT
// and SIGHUP close the main window as its close box does.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QRegularExpression>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "app/TFileDescriptor.h"
#include "store/FirebirdClient.h"
#include "ui/TInstanceLock.h"
#include "ui/TMainForm.h"
#include "ui/TShapeBrowserForm.h"
#include "ui/TSplashForm.h"
#include "ui/UiSupport.h"

namespace {

// The write end of the pipe the signal handler wakes the event loop through.
int signalPipeWrite = -1;

extern "C" void OnTerminationSignal(int) {
    // Only what is safe in a signal handler: one byte into the pipe.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipeWrite, &byte, 1);
    errno = saved;
}

// Turns SIGTERM, SIGINT and SIGHUP into a call of onSignal from the event
// loop (a self-pipe read by a socket notifier): the handler itself calls no Qt.
class TTerminationSignals {
public:
    explicit TTerminationSignals(std::function<void()> onSignal) : onSignal(std::move(onSignal)) {
        std::array<int, 2> ends{};
        if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) return;
        readEnd.emplace(ends[0]);
        writeEnd.emplace(ends[1]);
        signalPipeWrite = ends[1];
        notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { Drain(); });
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < Handled.size(); ++i) ::sigaction(Handled[i], &action, &previous[i]);
    }
    ~TTerminationSignals() {
        if (!readEnd) return;
        for (std::size_t i = 0; i < Handled.size(); ++i) ::sigaction(Handled[i], &previous[i], nullptr);
        signalPipeWrite = -1;
        // The pipe closes with its owners, after the notifier that watches it.
        notifier.reset();
    }
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

private:
    static constexpr std::array<int, 3> Handled = {SIGTERM, SIGINT, SIGHUP};

    void Drain() {
        char bytes[16];
        while (::read(readEnd->Get(), bytes, sizeof bytes) > 0) {
        }
        onSignal();
    }

    std::function<void()> onSignal;
    std::optional<Orvex::TFileDescriptor> readEnd;
    std::optional<Orvex::TFileDescriptor> writeEnd;
    std::unique_ptr<QSocketNotifier> notifier;
    std::array<struct sigaction, Handled.size()> previous{};
};

}  // namespace

int main(int argc, char** argv) {
    using namespace Orvex;
    // Before the application object starts any thread: the database engine's
    // environment. A failure is reported when a database is first opened.
    PrepareFirebirdEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName("orvex");
    QApplication::setApplicationVersion("1.0");
    QGuiApplication::setDesktopFileName("example.brellon.Orvex");

    QCommandLineParser parser;
    parser.setApplicationDescription("Views TIGER/Line 2006 data on a map and exports it as shapefiles.");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dataOption(
        "data", "Opens the data set in DIR (a folder holding Orvex.sct and Data/) for this run; it is not remembered.",
        "DIR");
    const QCommandLineOption showOption(
        "show", "Ticks the county STATE:COUNTY (FIPS codes, e.g. 10:001) and draws it; may be given more than once.",
        "STATE:COUNTY");
    parser.addOption(dataOption);
    parser.addOption(showOption);
    parser.process(app);
    const QStringList counties = parser.values(showOption);
    static const QRegularExpression countyCode("^\\d{1,2}:\\d{1,3}$");
    for (const QString& county : counties)
        if (!countyCode.match(county).hasMatch()) {
            std::fprintf(stderr, "orvex: --show takes STATE:COUNTY FIPS codes (e.g. 10:001), not \"%s\"\n",
                         qPrintable(county));
            return 1;
        }

    // A second copy of the same executable ends here, silently. (The lock
    // records the application's name, so it is taken once the application
    // object exists; nothing has been shown yet.)
    TInstanceLock lock(QCoreApplication::applicationFilePath());
    if (!lock.TryLock()) return 0;

    // Declared before the windows: the database engine stops after they close.
    const TFirebirdShutdownGuard firebirdShutdown;
    InitUiResources();
    // The installed theme icon when there is one (the menu shows the same).
    QApplication::setWindowIcon(QIcon::fromTheme("example.brellon.Orvex", QIcon(":/orvex/images/orvex.png")));

    // A signal that comes while the main window is being made closes it once it runs.
    TMainForm* mainWindow = nullptr;
    bool signalledEarly = false;
    const TTerminationSignals terminationSignals([&mainWindow, &signalledEarly] {
        if (!mainWindow) {
            signalledEarly = true;
            return;
        }
        // A box or dialog up is answered as if closed, so the close is not kept waiting on the user.
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        mainWindow->close();
    });

    TSplashForm splash;
    splash.ShowNow();

    TMainFormOptions options;
    options.Splash = &splash;
    if (parser.isSet(dataOption)) options.DataSet = QFileInfo(parser.value(dataOption)).absoluteFilePath();
    options.ShowCounties = counties;
    TMainForm mainForm(std::move(options));
    mainWindow = &mainForm;
    TShapeBrowserForm shapeBrowser;
    mainForm.SetShapeBrowser(&shapeBrowser);
    splash.hide();

    QObject::connect(&mainForm, &TMainForm::Closed, &app, &QApplication::quit);
    app.setQuitOnLastWindowClosed(false);
    // The window comes back as the last run left it; the first time it opens
    // maximised. Without a window manager there is nobody to maximise the
    // window: give it the screen's free area first.
    if (mainForm.RestoreWindow()) {
        mainForm.show();
    } else {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) mainForm.setGeometry(screen->availableGeometry());
        mainForm.showMaximized();
    }
    if (signalledEarly) QTimer::singleShot(0, &mainForm, [&mainForm] { mainForm.close(); });
    const int result = app.exec();
    mainWindow = nullptr;
    return result;
}
