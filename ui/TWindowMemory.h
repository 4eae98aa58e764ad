#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>

class QWidget;

namespace Orvex {

class TMainForm;

// Remembers the main window from one run to the next, in the viewer key
// beside the settings: its geometry (maximised state included), the two
// splitters, the page shown, the shape browser's position and the ticked
// counties of the data set in use. What changes is written once the changes
// have stopped for DebounceMs, not only at close, so a crash loses at most
// the last half second. The ticks belong to one data set: they are restored
// only on that set, and opening another set replaces them with its own.
class TWindowMemory : public QObject {
    Q_OBJECT

public:
    explicit TWindowMemory(TMainForm& form);

    // The splitters and the page, as remembered.
    void RestoreLayout();
    // The geometry, brought onto the screens there are now; false when
    // none was remembered.
    bool RestoreGeometry();
    // The remembered ticks ("10:001") when they belong to the data set in
    // folder; empty otherwise.
    [[nodiscard]] QStringList RememberedCounties(const QString& dataSetFolder) const;
    // From now on the ticks are remembered (once the remembered ones are back).
    void FollowTicks();
    // Restores the browser's position and follows its moves.
    void SetShapeBrowser(QWidget* browser);

    // Something remembered changed: save once changes stop for DebounceMs.
    void Changed();
    // Saves what changed now. Throws TOrvexError when the key cannot be written.
    void SaveNow();
    // How many saves wrote to the key (for tests).
    [[nodiscard]] int SaveCount() const { return saveCount; }
    // Receives the reason when a save in the background fails.
    std::function<void(const QString& reason)> OnError;

    static constexpr int DebounceMs = 500;
    static constexpr const char* GeometryValue = "WindowGeometry";
    static constexpr const char* SplitterValue = "SplitterState";
    static constexpr const char* LayerSplitterValue = "LayerSplitterState";
    static constexpr const char* PageValue = "LastPage";
    static constexpr const char* BrowserValue = "ShapeBrowserPosition";
    static constexpr const char* TicksValue = "TickedCounties";
    static constexpr const char* TicksDataSetValue = "TickedCountiesDataSet";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using TValue = std::variant<std::string, std::int32_t>;
    [[nodiscard]] std::map<std::string, TValue> CurrentValues() const;
    // The ticked counties of the selector as "10:001" codes, in tree order.
    [[nodiscard]] QString TickedCounties() const;

    TMainForm& form;
    QPointer<QWidget> browser;
    QTimer timer;
    bool ticksFollowed = false;
    std::map<std::string, TValue> written;
    int saveCount = 0;
};

// The frame as it is when its top-left corner (GripWidth x GripHeight, where
// the title bar is grabbed) lies in the available area of a screen; else
// moved, and shrunk to that area's size, into the available area of the
// screen holding its centre, or of the primary screen.
inline constexpr int GripWidth = 100;
inline constexpr int GripHeight = 30;
[[nodiscard]] QRect FitOnScreens(const QRect& frame);

}  // namespace Orvex
