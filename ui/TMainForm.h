#pragma once

#include <QAction>
#include <QActionGroup>
#include <QColor>
#include <QColorDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSplitter>
#include <QStringList>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/C_Global.h"
#include "map/TBrlMapWinGIS.h"
#include "map/TMap.h"

class QLabel;

namespace Orvex {

class TExportPage;
class TLayerGridModel;
class TLayerGridView;
class TOptionsPage;
class TSelectorTreeModel;
class TSelectorTreeView;
class TShapeBrowserForm;
class TSplashForm;
class TStatusBar;
class TSelectorNode;
class TWindowMemory;
struct TSelectorTreeLoad;

// A file chosen to save into, and the file type filter chosen with it.
struct TSaveFileChoice {
    QString File;
    QString Filter;
};

// What the main window asks of the desktop; tests replace these.
struct TMainFormHooks {
    // Shows a message box with one OK button.
    std::function<void(QMessageBox::Icon icon, const QString& text)> ShowMessage;
    // Opens the colour dialog on initial; empty when the user cancels.
    std::function<std::optional<QColor>(const QColor& initial)> ChooseColor;
    // Asks the desktop to open a web address or a folder; false when nothing
    // could open it.
    std::function<bool(const QUrl& address)> OpenUrl;
    // Opens the folder chooser on start; empty when the user cancels.
    std::function<std::optional<QString>(const QString& start)> ChooseFolder;
    // Opens the save dialog on start with the file type filters (";;"
    // between them); empty when the user cancels.
    std::function<std::optional<TSaveFileChoice>(const QString& start, const QString& filters)> ChooseSaveFile;
};

struct TMainFormOptions {
    // The program directory, with or without a trailing separator; empty
    // means the directory of the running executable.
    QString ProgramDir;
    // Receives the status line while the states are loaded; may be null.
    TSplashForm* Splash = nullptr;
    // Makes the map control; empty means the Qt map canvas. A control that is
    // a QWidget is placed on the Maps page.
    std::function<std::unique_ptr<TMap>()> CreateMap;
    TMainFormHooks Hooks;
    // A data set to open for this run instead of the one the start rules
    // find; it is not remembered. Empty: the start rules decide.
    QString DataSet;
    // Counties to tick and draw once the window runs, as "STATE:COUNTY"
    // FIPS codes ("10:001").
    QStringList ShowCounties;
};

// The maker's web site: the About menu's item and its address.
inline constexpr const char* MakerSiteAddress = "https://www.brellon.example/";
// The help page shown on the "Online Help" page.
inline constexpr const char* HelpPageAddress = "qrc:/orvex/help.html";

// The main window: the state and county selector above the layer grid on
// the left; the toolbar and the four pages (Maps, Export Shapefiles,
// Options, Online Help) on the right; the status bar below. It runs the
// start-up sequence when it is created (FormCreate) and the close sequence
// when it is closed (FormClose), owns the map engine in between, and turns
// the user's ticks, layer choices and toolbar commands into map drawings and
// exports.
//
// Runs are never nested: while the engine runs (the window keeps handling
// messages between layers), a change of ticks or layers still takes effect
// in the selector and the grid, but the redraw, the rebuild of the export
// grid, an export command, a switch of data set and a close are held back
// and served in order, from the top-level event loop, once the run has ended
// (its message boxes included). Stop works during a run; closing the window
// during a run stops the run without a "Cancelled by User" and closes when it
// has ended.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    explicit TMainForm(TMainFormOptions options = {}, QWidget* parent = nullptr);
    ~TMainForm() override;
    Q_DISABLE_COPY(TMainForm)

    // The shape browser is created after the main window (program entry).
    void SetShapeBrowser(TShapeBrowserForm* browser);

    // Start-up (runs in the constructor) and close (runs when the window closes).
    void FormCreate();
    void FormClose();
    // Whether every step of the start-up sequence went through.
    [[nodiscard]] bool StartedCompletely() const { return startedCompletely; }

    // Creates the map engine, wires its events and places its map on the Maps page.
    void InitializeGIS();
    // Builds the layer grid from the catalogue.
    void InitializeLayerSG();

    // Page control: before and after a change of the active page.
    void CensusPageControlChanging(int leavingIndex);
    void CensusPageControlChange();
    // The one handler of every toolbar and speed button.
    void ToolButtonClick(QObject* sender);
    // End of a drag of the splitter beside the selector: refit the map.
    void SplitterMoved();
    void Exit1Click();
    void WebSite1Click();
    // File → Open Data Set…: the folder chooser, then the switch to the
    // folder chosen (remembered for the next start).
    void OpenDataSet1Click();
    // Leaves the data set in use for the one in folder: a folder that is not
    // a data set is refused with a message and changes nothing. Whether the
    // switch took place.
    bool OpenDataSet(const std::filesystem::path& folder, bool remember);
    // The folder of the data set in use; empty when there is none.
    [[nodiscard]] QString DataSetFolder() const;
    // Ticks the counties given as "STATE:COUNTY" FIPS codes and draws them
    // as a tick does; codes the selector does not hold are named in the
    // status bar when nameUnknown is set, else passed over.
    void ShowCounties(const QStringList& codes, bool nameUnknown = true);

    // File → Save Map Image…: the save dialog, then the map as the user sees
    // it (scale bar and legend included) written as PNG, SVG or PDF by the
    // type chosen; a failure is said with the file and the reason. Allowed
    // during runs: it saves the picture shown at that moment.
    void SaveMapImage1Click();
    // Edit → Copy Map Image: the same picture on the clipboard.
    void CopyMapImage1Click();
    // Brings back the window's geometry as the last run left it, on the
    // screens there are now (the splitters and the page come back at
    // start-up); false when there is none. The program entry calls it
    // before showing the window.
    bool RestoreWindow();
    [[nodiscard]] TWindowMemory* WindowMemory() const { return windowMemory; }

    // Selector: a mouse press at a point of the tree's viewport; only a press
    // on a tick image changes ticks.
    void SumLevTLMouseDown(const QPoint& point, Qt::MouseButton button);
    // Unticks every state and county.
    void ClearSumLevTL();
    // Rebuilds the county selection from the ticks and redraws the map.
    void DrawMaps();

    // Layer grid: a Show box toggled (model row, new state), a "C" button
    // clicked (model row), and Check All / Uncheck All.
    void SGCheckBoxClick(int column, int row, bool state);
    void SGButtonClick(int column, int row);
    void SetAllLayerSG(bool value);

    // Map feedback.
    void BrlMapOnMouseMove(int x, int y);
    void BrlMapMouseUp(int x, int y);
    void BrlMapOnMapStatusMessage(TBrlMapWinGIS& sender, const std::string& stateName, const std::string& stateFIPS,
                                  const std::string& countyName, const std::string& countyFIPS,
                                  const std::string& abrev);
    void BrlMapOnError(TBrlMapWinGIS& sender);

    // Keyboard and view history. The cursor modes' toolbar buttons are
    // checkable and exclusive; with the map's focus Z, X, P and S choose them.
    // Anywhere in the window, Esc stops a run as Stop does (nothing when
    // idle), F1 shows the Online Help page, and Alt+Left / Alt+Right go back
    // and forward through the map's views (View menu, enabled when there is
    // somewhere to go).
    void StopKeyPress();
    void ShowHelpPage();
    void ZoomBack1Click();
    void ZoomForward1Click();
    // Zoom Back / Zoom Forward enabled as the map's history allows.
    void UpdateViewHistoryCommands();
    // Selector: a double click on a county's label shows that county's drawn
    // shapes; a county not drawn is said in the status bar.
    void SumLevTLDoubleClick(TSelectorNode& node);

    // Export: runs the engine over the ticked counties in export mode.
    void ExportLayerToShapeFile();
    // Rebuilds the export grid.
    void DrawExportGrid();
    // The folder exports go to (ExportDir, without its trailing separator),
    // and opening it in the user's file manager; when no file manager can,
    // the user is told its path.
    [[nodiscard]] QString ExportFolder() const;
    void OpenExportFolder();
    // "Export To...": the folder chooser, opened on the export folder. A folder
    // the user can write into becomes the export folder and is remembered at
    // once; any other is refused with the reason, and nothing changes. Not
    // during an export run.
    void ChooseExportFolder();
    // Shows ExportDir on the export page.
    void ShowExportFolder();

    // Whether the engine is running a drawing or an export.
    [[nodiscard]] bool RunActive() const { return runState == TRunState::Drawing || runState == TRunState::Exporting; }
    [[nodiscard]] TBrlMapWinGIS* Engine() const { return engine.get(); }
    [[nodiscard]] TMap* Map() const { return engine ? engine->Map() : nullptr; }
    [[nodiscard]] TShapeBrowserForm* ShapeBrowser() const { return shapeBrowser; }
    // The colour the shared colour dialog opens on next (the one chosen last).
    [[nodiscard]] QColor LastChosenColor() const { return lastChosenColor; }

    // Controls, by the names the program's documents give them.
    QWidget* BackPanel = nullptr;
    QWidget* AllTreeBackPanel = nullptr;
    QWidget* SumLevTreePanel = nullptr;
    QWidget* SumLevTitlePanel = nullptr;
    QToolButton* SumLevExpandBtn = nullptr;
    QToolButton* SumLevCollapseBtn = nullptr;
    QToolButton* SumLevClearBtn = nullptr;
    TSelectorTreeModel* SumLevModel = nullptr;
    TSelectorTreeView* SumLevTL = nullptr;
    QSplitter* SGLayerSplitter = nullptr;
    TLayerGridModel* SGModel = nullptr;
    TLayerGridView* SG = nullptr;
    QSplitter* Splitter = nullptr;
    QWidget* CensusPageControlPanel = nullptr;
    QWidget* MainTitlePanel = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QAction* ZoomExtentsTB = nullptr;
    QAction* ZoomInTB = nullptr;
    QAction* ZoomOutTB = nullptr;
    QAction* PanTB = nullptr;
    QAction* SelectTB = nullptr;
    QAction* DBFBrowseTB = nullptr;
    QAction* ExportLayersTB = nullptr;
    QAction* StopTB = nullptr;
    QAction* SmoothTB = nullptr;
    QActionGroup* CursorModeGroup = nullptr;
    QAction* StopKey = nullptr;
    QAction* HelpKey = nullptr;
    QAction* ZoomBack1 = nullptr;
    QAction* ZoomForward1 = nullptr;
    QAction* Labels1 = nullptr;
    QTabWidget* CensusPageControl = nullptr;
    QWidget* MapsTS = nullptr;
    TExportPage* ExportShapeTS = nullptr;
    TOptionsPage* OptionTS = nullptr;
    QWidget* OLHelpTS = nullptr;
    QTextBrowser* WS = nullptr;
    TStatusBar* SB = nullptr;
    QAction* OpenDataSet1 = nullptr;
    QAction* SaveMapImage1 = nullptr;
    QAction* CopyMapImage1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* ScaleBar1 = nullptr;
    QAction* Legend1 = nullptr;
    QAction* WebSite1 = nullptr;
    QColorDialog* ColorDialog = nullptr;

    // The pages' positions in the page control.
    enum TPage { MapsPage = 0, ExportPage = 1, OptionsPage = 2, HelpPage = 3 };

signals:
    // The close sequence has run and the window has closed.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildWindow();
    // The View menu: the map's scale bar and legend, each on unless the user
    // turned it off (remembered in the viewer key at once).
    // The View menu, made between File and About the first time it is asked for.
    QMenu* ViewMenu();
    void BuildViewMenu();
    QAction* OverlayToggle(QMenu* menu, const char* name, const QString& caption, const char* valueName);
    // Shows or hides the overlays on the map canvas as the View menu says.
    void ApplyMapOverlays();
    // The smooth drawing switch (a toolbar button and the Options page's
    // box, kept in step) and the fill opacity: read from the viewer key at
    // start, written there when changed.
    void BuildMapDrawingControls();
    // Draws the map canvas as those controls say.
    void ApplyMapDrawing();
    QToolButton* SpeedButton(QWidget* parent, const char* name, const char* image, const char* hint, int x);
    QAction* ToolButton(const char* name, int image, const QString& hint);
    // The keyboard's commands, the View menu and the cursor mode group.
    void BuildNavigation();
    // A new map control: its mode keys, its view history's commands, and the
    // checked mode button.
    void WireMapNavigation(TMap& map);
    // Map labels: the View menu's switch, the layer grid's per-layer choice,
    // both remembered, and what the engine is told of them.
    void BuildLabelCommands();
    void SetLayerLabelled(int index, bool shown);
    void ApplyMapLabels();
    // The toolbar shows mode as the checked cursor mode.
    void ShowCursorMode(TCursorMode mode);
    // Runs a handler, reporting a failure in a message box.
    void ReportErrors(const std::function<void()>& handler);
    void ShowMessage(QMessageBox::Icon icon, const QString& text);
    [[nodiscard]] std::optional<TColor> PickColor();
    [[nodiscard]] std::optional<QString> AskForFolder(const QString& caption, const QString& start);
    [[nodiscard]] std::optional<TSaveFileChoice> AskForSaveFile(const QString& caption, const QString& start,
                                                                const QString& filters);
    // Brings back the splitters and the page as remembered, and the ticks
    // once the window runs (those asked for on the command line instead,
    // when there are any); from then on the window is remembered.
    void StartWindowMemory();
    // The Edit menu, between File and View.
    void BuildEditMenu();
    // Save and copy of the map image are there when the map is the canvas.
    void EnableMapImageCommands();
    [[nodiscard]] bool MapsPageActive() const;
    [[nodiscard]] bool AnyLayerShown() const;
    // Where the window is with the engine's runs. Drawing or Exporting while
    // the engine works; Ending while the run's end is shown (the "Cancelled
    // by User" box, the grid rebuild); Closed from the start of the close
    // sequence on, when nothing runs any more.
    enum class TRunState { Idle, Drawing, Exporting, Ending, Closed };
    // Commands held back while a run or a nested event loop is under way (a
    // redraw is held back by RedrawPending).
    enum class THeldCommand { RebuildExportGrid, Export, OpenDataSet, Close };

    // Runs the engine over SelectedCounties in the state of the run's kind;
    // the state is Ending once the engine has returned (or thrown).
    int RunLayers(TRunState kind, const char* mode);
    // How an export run ended: counties finished out of those in the run,
    // layers taken up, and the error of a failed run.
    struct TRunEnd {
        enum class TKind { Completed, Stopped, Failed };
        TKind Kind = TKind::Completed;
        int CountiesDone = 0;
        int Counties = 0;
        int Layers = 0;
        std::string Error;
    };
    // The export run itself: a failure ends it without leaving here.
    TRunEnd RunExport();
    // The end of an export told to the user: status line, boxes, grid.
    void ReportExportEnd(const TRunEnd& end, const QString& folder);
    // Asks the desktop to open an address (or the test hook); false when nothing could.
    bool OpenAddress(const QUrl& address);
    // The end of a run is over: back to Idle, and what was held back is due.
    void ReturnToIdle();
    // Whether commands must wait: a run, or an event loop of a box, the
    // colour dialog or a handler letting messages run, is on the stack.
    [[nodiscard]] bool MustHoldBack() const { return runState != TRunState::Idle || nestedLoops > 0; }
    void HoldBack(THeldCommand command);
    [[nodiscard]] bool CloseHeldBack() const;
    // Serves what was held back from a zero timer, that is from the event
    // loop that is running once the stack has unwound; a timer that fires in
    // a nested loop serves nothing, and the end of that loop schedules again.
    void ScheduleHeldBack();
    void ServeHeldBack();
    // Lets pending messages run, as a nested event loop of the window.
    void LetMessagesRun();
    void LeaveNestedLoop();
    void SetBusy(bool busy);
    void EraseScratchFiles();
    // Start-up: finds the data set (the run's own, else the start rules) and
    // uses it; false when there is none, which has been said in a box.
    bool StartDataSet();
    // Shows the selector tree of the data set in use, pruned to the states
    // found, with its images reset.
    void InstallSelectorTree(TSelectorTreeLoad load);
    // The data set in use is shown in the selector's title; an empty Data
    // folder is said in a box.
    void AnnounceDataSet();

    TMainFormOptions options;
    std::unique_ptr<TBrlMapWinGIS> engine;
    TWindowMemory* windowMemory = nullptr;
    // The layers (abbreviations) whose labels the user wants, shown while Labels1 is checked.
    std::set<std::string> labelledLayers;
    QPointer<TShapeBrowserForm> shapeBrowser;
    QColor lastChosenColor = Qt::black;
    int activePage = MapsPage;
    bool startedCompletely = false;
    TRunState runState = TRunState::Idle;
    std::deque<THeldCommand> heldBack;
    bool serveScheduled = false;
    int nestedLoops = 0;
    int busyDepth = 0;
};

}  // namespace Orvex
