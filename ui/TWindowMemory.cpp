/*
 * Saves the main window's geometry, splitter positions, census page, shape browser position and
 * ticked counties to the viewer settings, and restores them. Each watched change, from the event
 * filter or from signals, only restarts a single-shot timer; when it fires, SaveNow compares
 * CurrentValues with what was last written and writes only the differences in one pass. Ticks join
 * the saved values only after FollowTicks.
 */
#include "ui/TWindowMemory.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <optional>

#include "app/TOrvexError.h"
#include "app/TSelectorTree.h"
#include "app/TSettingsKey.h"
#include "app/TextEncoding.h"
#include "app/ViewerSettings.h"
#include "ui/TMainForm.h"
#include "ui/TSelectorTreeModel.h"
#include "ui/TShapeBrowserForm.h"
#include "ui/UiSupport.h"

namespace Orvex {

namespace {

constexpr const char* CountyLevel = "50";

std::string Base64(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

// A missing or empty value gives none, so restoring leaves that part as it is.
std::optional<QByteArray> ReadBase64(const char* name) {
    const auto text = ReadViewerString(name);
    if (!text || text->empty()) return std::nullopt;
    return QByteArray::fromBase64(QByteArray::fromStdString(*text));
}

// "x,y"; none when the text is not two integers.
std::optional<QPoint> ParsePoint(const std::string& text) {
    // A text of 12 and 34 with spaces around them gives (12, 34); one part, three parts or a
    // non-number give none.
    const QStringList parts = QString::fromStdString(text).split(',');
    if (parts.size() != 2) return std::nullopt;
    bool xOk = false;
    bool yOk = false;
    const QPoint point(parts[0].trimmed().toInt(&xOk), parts[1].trimmed().toInt(&yOk));
    if (!xOk || !yOk) return std::nullopt;
    return point;
}

// Moves a top-level widget's frame onto the screens, shrinking it when it is larger.
void BringOnScreen(QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect fitted = FitOnScreens(frame);
    if (fitted == frame) return;
    window.move(fitted.topLeft());
    // A window that cannot be as small as the screen keeps its smallest size.
    if (fitted.size() != frame.size()) window.resize(window.size() - (frame.size() - fitted.size()));
}

}  // namespace

QRect FitOnScreens(const QRect& frame) {
    // Where the title bar is grabbed: the frame's top-left strip.
    const QRect grip(frame.topLeft(), QSize(std::min(frame.width(), GripWidth), std::min(frame.height(), GripHeight)));
    // A frame is left alone when any screen's available area holds its grip strip, so the title
    // bar can still be grabbed.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(grip)) return frame;
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return frame;
    const QRect area = screen->availableGeometry();
    // Otherwise it is cut to the area of the screen under its centre, or of the primary one, and
    // slid inside: in an area from x 0 to 1919, a 400-wide frame at x 1800 moves to x 1520.
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() + 1 - fitted.height()));
    return fitted;
}

TWindowMemory::TWindowMemory(TMainForm& form) : QObject(&form), form(form) {
    timer.setSingleShot(true);
    timer.setInterval(DebounceMs);
    // Each Changed restarts the single-shot timer, so a burst of moves or resizes is saved once,
    // DebounceMs after the last one. Errors while saving go to OnError when it is set and are
    // dropped otherwise.
    connect(&timer, &QTimer::timeout, this, [this] {
        try {
            SaveNow();
        } catch (const std::exception& error) {
            if (OnError) OnError(FromUtf8(error.what()));
        }
    });
    form.installEventFilter(this);
    for (QSplitter* splitter : {form.Splitter, form.SGLayerSplitter})
        connect(splitter, &QSplitter::splitterMoved, this, [this] { Changed(); });
    connect(form.CensusPageControl, &QTabWidget::currentChanged, this, [this] { Changed(); });
}

void TWindowMemory::RestoreLayout() {
    if (const auto state = ReadBase64(SplitterValue)) form.Splitter->restoreState(*state);
    if (const auto state = ReadBase64(LayerSplitterValue)) form.SGLayerSplitter->restoreState(*state);
    // A stored page is used only when it names an existing tab.
    if (const auto page = ReadViewerInteger(PageValue); page && *page >= 0 && *page < form.CensusPageControl->count())
        form.CensusPageControl->setCurrentIndex(*page);
}

bool TWindowMemory::RestoreGeometry() {
    const auto geometry = ReadBase64(GeometryValue);
    if (!geometry || !form.restoreGeometry(*geometry)) return false;
    // A maximised window fills its screen; one in normal state is kept where it can be seen.
    if (!(form.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) BringOnScreen(form);
    return true;
}

QStringList TWindowMemory::RememberedCounties(const QString& dataSetFolder) const {
    const auto folder = ReadViewerString(TicksDataSetValue);
    const auto ticks = ReadViewerString(TicksValue);
    // Ticks saved for another folder, or asked for with no folder, give an empty list.
    if (dataSetFolder.isEmpty() || !folder || !ticks || FromUtf8(*folder) != dataSetFolder) return {};
    return FromUtf8(*ticks).split(',', Qt::SkipEmptyParts);
}

void TWindowMemory::FollowTicks() {
    // Runs once; later calls neither connect again nor force a save.
    if (ticksFollowed) return;
    ticksFollowed = true;
    TSelectorTreeModel* model = form.SumLevModel;
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { Changed(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { Changed(); });
    Changed();
}

void TWindowMemory::SetShapeBrowser(QWidget* shapeBrowser) {
    // The filter is taken off the old browser, so its moves are no longer saved.
    if (browser) browser->removeEventFilter(this);
    browser = shapeBrowser;
    if (!browser) return;
    if (const auto text = ReadViewerString(BrowserValue))
        if (const auto position = ParsePoint(*text)) {
            browser->move(*position);
            BringOnScreen(*browser);
        }
    browser->installEventFilter(this);
}

bool TWindowMemory::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == &form && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowStateChange))
        Changed();
    else if (watched == browser && type == QEvent::Move)
        Changed();
    // Events are only watched, never consumed.
    return QObject::eventFilter(watched, event);
}

void TWindowMemory::Changed() { timer.start(); }

std::map<std::string, TWindowMemory::TValue> TWindowMemory::CurrentValues() const {
    std::map<std::string, TValue> values;
    values[GeometryValue] = Base64(form.saveGeometry());
    values[SplitterValue] = Base64(form.Splitter->saveState());
    values[LayerSplitterValue] = Base64(form.SGLayerSplitter->saveState());
    values[PageValue] = static_cast<std::int32_t>(form.CensusPageControl->currentIndex());
    // Saved as x,y, the form ParsePoint reads back.
    if (browser) values[BrowserValue] = QString("%1,%2").arg(browser->x()).arg(browser->y()).toStdString();
    if (ticksFollowed) {
        values[TicksDataSetValue] = form.DataSetFolder().toStdString();
        values[TicksValue] = TickedCounties().toStdString();
    }
    return values;
}

QString TWindowMemory::TickedCounties() const {
    QStringList codes;
    form.SumLevModel->Tree().Walk([&codes](const TSelectorNode& node) {
        // Only ticked county nodes count, and codes that are not numbers are skipped.
        if (node.Text(SumLevTLC) != CountyLevel || node.StateIndex != StateTicked) return;
        bool stateOk = false;
        bool countyOk = false;
        const int state = FromUtf8(Cp1252ToUtf8(node.Text(StateNumTLC))).toInt(&stateOk);
        const int county = FromUtf8(Cp1252ToUtf8(node.Text(CountyNumTLC))).toInt(&countyOk);
        // Codes are zero-padded to 2 and 3 digits: state 6 and county 37 give 06:037.
        if (stateOk && countyOk) codes << QString("%1:%2").arg(state, 2, 10, QChar('0')).arg(county, 3, 10, QChar('0'));
    });
    return codes.join(',');
}

void TWindowMemory::SaveNow() {
    timer.stop();
    std::map<std::string, TValue> changed;
    for (auto& [name, value] : CurrentValues()) {
        const auto known = written.find(name);
        // A value that differs from the last one written, or was never written, counts as changed,
        // so the first save writes them all.
        if (known == written.end() || known->second != value) changed.emplace(name, value);
    }
    if (changed.empty()) return;
    // All the changes in one rewrite of the key.
    TSettingsKey key(ViewerKeyPath);
    if (!key.Open(true)) throw TOrvexError("Cannot write the settings file " + key.FilePath().string());
    for (const auto& [name, value] : changed) {
        if (const auto* text = std::get_if<std::string>(&value))
            key.WriteString(name, *text);
        else
            key.WriteInteger(name, std::get<std::int32_t>(value));
    }
    key.Close();
    // written is updated only after the key has been written and closed, so if opening fails the
    // values stay changed and are tried again on the next save.
    for (auto& [name, value] : changed) written[name] = value;
    ++saveCount;
}

}  // namespace Orvex
