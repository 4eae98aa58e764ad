#include "ui/TMainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/C_Global.h"
#include "app/DataSet.h"
#include "app/SelectorTreeStream.h"
#include "app/Settings.h"
#include "app/StateDatabases.h"
#include "app/StateTable.h"
#include "app/TOrvexError.h"
#include "map/canvas/TMapCanvas.h"
#include "store/DatabaseLogin.h"
#include "ui/TExportPage.h"
#include "ui/TLayerGridModel.h"
#include "ui/TLayerGridView.h"
#include "ui/TOptionsPage.h"
#include "ui/TSelectorTreeModel.h"
#include "ui/TSelectorTreeView.h"
#include "ui/TShapeBrowserForm.h"
#include "ui/TSplashForm.h"
#include "ui/TStatusBar.h"
#include "ui/UiSupport.h"

namespace Orvex {

namespace {

const QString WindowTitle = QStringLiteral("Orvex V1.0 - TIGER/Line 2006 First Edition");

// Tick state of a state node whose counties were all ticked by one click.
constexpr int StateWholeState = 2;

// A data text for the message panel, which renders markup.
QString Escaped(const std::string& utf8) { return FromUtf8(utf8).toHtmlEscaped(); }

QString LayerLimitWarning() {
    return QString("<FONT color=\"#FF0000\">Only The First %1 Layers Will Be Shown...</FONT>")
        .arg(TBrlMapWinGIS::MaxDrawnLayers);
}

// Shows the hourglass for as long as it lives.
class TBusyCursor {
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

QWidget* ColouredPanel(QWidget* parent, const char* name, const QString& background, int height) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setAutoFillBackground(true);
    QPalette colours = panel->palette();
    colours.setColor(QPalette::Window, QColor(background));
    panel->setPalette(colours);
    if (height > 0) panel->setFixedHeight(height);
    return panel;
}

}  // namespace

TMainForm::TMainForm(TMainFormOptions options, QWidget* parent) : QMainWindow(parent), options(std::move(options)) {
    InitUiResources();
    BuildWindow();
    FormCreate();
}

TMainForm::~TMainForm() {
    // The map control is a child of the Maps page but owned by the engine:
    // the engine goes first, so the page never deletes it a second time.
    engine.reset();
    while (busyDepth > 0) SetBusy(false);
}

void TMainForm::SetShapeBrowser(TShapeBrowserForm* browser) { shapeBrowser = browser; }

// ---------------------------------------------------------------------------
// The window's controls

QToolButton* TMainForm::SpeedButton(QWidget* parent, const char* name, const char* image, const char* hint, int x) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(QIcon(QString(":/orvex/images/%1.png").arg(image)));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setGeometry(x, 0, 21, 22);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, [this, button] { ToolButtonClick(button); });
    return button;
}

QAction* TMainForm::ToolButton(const char* name, int image, const QString& hint) {
    auto* action = new QAction(QIcon(QString(":/orvex/images/tool%1.png").arg(image)), QString(), this);
    action->setObjectName(name);
    action->setToolTip(hint);
    ToolBar1->addAction(action);
    if (QWidget* widget = ToolBar1->widgetForAction(action)) {
        widget->setObjectName(QString(name) + "Button");
        widget->setFixedSize(27, 26);
    }
    connect(action, &QAction::triggered, this, [this, action] { ToolButtonClick(action); });
    return action;
}

void TMainForm::BuildWindow() {
    setWindowTitle(WindowTitle);
    setWindowIcon(QIcon(":/orvex/images/orvex.png"));
    setFont(MakeFont("MS Sans Serif", 8));

    // Menu.
    QMenu* file1 = menuBar()->addMenu("&File");
    file1->setObjectName("File1");
    Exit1 = file1->addAction("&Exit");
    Exit1->setObjectName("Exit1");
    connect(Exit1, &QAction::triggered, this, [this] { ReportErrors([this] { Exit1Click(); }); });
    QMenu* about1 = menuBar()->addMenu("&About");
    about1->setObjectName("About1");
    WebSite1 = about1->addAction(MakerSiteAddress);
    WebSite1->setObjectName("WebSite1");
    connect(WebSite1, &QAction::triggered, this, [this] { ReportErrors([this] { WebSite1Click(); }); });

    ColorDialog = new QColorDialog(this);
    ColorDialog->setObjectName("ColorDialog");

    BackPanel = new QWidget(this);
    BackPanel->setObjectName("BackPanel");
    setCentralWidget(BackPanel);
    auto* backLayout = new QHBoxLayout(BackPanel);
    backLayout->setContentsMargins(0, 0, 0, 0);

    Splitter = new QSplitter(Qt::Horizontal, BackPanel);
    Splitter->setObjectName("Splitter");
    Splitter->setHandleWidth(10);
    Splitter->setOpaqueResize(false);
    Splitter->setChildrenCollapsible(false);
    backLayout->addWidget(Splitter);

    // Left: the selector above the layer grid.
    AllTreeBackPanel = new QWidget(Splitter);
    AllTreeBackPanel->setObjectName("AllTreeBackPanel");
    AllTreeBackPanel->setMinimumWidth(20);
    auto* allTreeLayout = new QVBoxLayout(AllTreeBackPanel);
    allTreeLayout->setContentsMargins(0, 0, 0, 0);
    SumLevTreePanel = new QWidget(AllTreeBackPanel);
    SumLevTreePanel->setObjectName("SumLevTreePanel");
    allTreeLayout->addWidget(SumLevTreePanel);
    auto* treeLayout = new QVBoxLayout(SumLevTreePanel);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);

    SumLevTitlePanel = ColouredPanel(SumLevTreePanel, "SumLevTitlePanel", "#CD5C5C", 22);
    auto* title = new QLabel("State / Counties", SumLevTitlePanel);
    title->setObjectName("SumLevTitleLabel");
    title->setFont(MakeFont("Tahoma", 10, true));
    title->setStyleSheet("color: white;");
    auto* titleLayout = new QHBoxLayout(SumLevTitlePanel);
    titleLayout->setContentsMargins(66, 0, 0, 0);
    titleLayout->addWidget(title, 1, Qt::AlignCenter);
    SumLevExpandBtn = SpeedButton(SumLevTitlePanel, "SumLevExpandBtn", "expand", "Extend County Selector", 0);
    SumLevCollapseBtn = SpeedButton(SumLevTitlePanel, "SumLevCollapseBtn", "collapse", "Collapse Map Layers", 21);
    SumLevClearBtn = SpeedButton(SumLevTitlePanel, "SumLevClearBtn", "uncheckall", "Uncheck All", 42);
    treeLayout->addWidget(SumLevTitlePanel);

    SGLayerSplitter = new QSplitter(Qt::Vertical, SumLevTreePanel);
    SGLayerSplitter->setObjectName("SGLayerSplitter");
    SGLayerSplitter->setHandleWidth(10);
    SGLayerSplitter->setOpaqueResize(false);
    SGLayerSplitter->setChildrenCollapsible(false);
    treeLayout->addWidget(SGLayerSplitter, 1);

    SumLevModel = new TSelectorTreeModel(this);
    SumLevTL = new TSelectorTreeView(SGLayerSplitter);
    SumLevTL->setModel(SumLevModel);
    SumLevTL->setMinimumHeight(20);
    connect(SumLevTL, &TSelectorTreeView::MouseDown, this,
            [this](const QPoint& point, Qt::MouseButton button, Qt::KeyboardModifiers) {
                ReportErrors([&] { SumLevTLMouseDown(point, button); });
            });

    SGModel = new TLayerGridModel(this);
    SG = new TLayerGridView(SGLayerSplitter);
    SG->setModel(SGModel);
    SG->setMinimumHeight(20);
    connect(SGModel, &TLayerGridModel::CheckBoxClick, this,
            [this](int column, int row, bool state) { ReportErrors([&] { SGCheckBoxClick(column, row, state); }); });
    connect(SG, &TLayerGridView::ButtonClick, this,
            [this](int column, int row) { ReportErrors([&] { SGButtonClick(column, row); }); });
    for (QToolButton* button : {SG->LayerSGExpandBtn, SG->LayerSGCollapseBtn, SG->CheckAllSGBtn, SG->LayerSGClearBtn})
        connect(button, &QToolButton::clicked, this, [this, button] { ToolButtonClick(button); });
    SGLayerSplitter->setStretchFactor(0, 1);
    SGLayerSplitter->setStretchFactor(1, 0);
    SGLayerSplitter->setSizes({300, 441});

    // Right: the title band, the toolbar and the pages.
    CensusPageControlPanel = ColouredPanel(Splitter, "CensusPageControlPanel", "#FFFFFF", 0);
    CensusPageControlPanel->setMinimumWidth(20);
    auto* pageLayout = new QVBoxLayout(CensusPageControlPanel);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    MainTitlePanel = ColouredPanel(CensusPageControlPanel, "MainTitlePanel", "#778899", 22);
    pageLayout->addWidget(MainTitlePanel);

    ToolBar1 = new QToolBar(CensusPageControlPanel);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setIconSize(QSize(20, 20));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setStyleSheet("QToolBar { border: 0px; background: white; spacing: 1px; }");
    pageLayout->addWidget(ToolBar1);
    ZoomExtentsTB = ToolButton("ZoomExtentsTB", 0, "Zoom 100%");
    ZoomInTB = ToolButton("ZoomInTB", 1, "Zoom In");
    ZoomOutTB = ToolButton("ZoomOutTB", 2, "Zoom Out");
    PanTB = ToolButton("PanTB", 3, {});
    PanTB->setWhatsThis("Pan Map");
    SelectTB = ToolButton("SelectTB", 4, "Select Map Object");
    DBFBrowseTB = ToolButton("DBFBrowseTB", 5, {});
    ExportLayersTB = ToolButton("ExportLayersTB", 9, "Export Shapefiles");
    StopTB = ToolButton("StopTB", 10, "Stop Process");
    if (QWidget* stop = ToolBar1->widgetForAction(StopTB)) stop->setCursor(Qt::PointingHandCursor);

    CensusPageControl = new QTabWidget(CensusPageControlPanel);
    CensusPageControl->setObjectName("CensusPageControl");
    CensusPageControl->setTabPosition(QTabWidget::South);
    CensusPageControl->setDocumentMode(true);
    CensusPageControl->tabBar()->setFont(MakeFont("Tahoma", 8, true));
    CensusPageControl->tabBar()->setStyleSheet(
        "QTabBar::tab { background: #D3D3D3; height: 18px; padding: 0px 10px; border: 1px solid #A0A0A0; }"
        "QTabBar::tab:selected { background: #778899; }");
    pageLayout->addWidget(CensusPageControl, 1);

    MapsTS = new QWidget;
    MapsTS->setObjectName("MapsTS");
    auto* mapsLayout = new QVBoxLayout(MapsTS);
    mapsLayout->setContentsMargins(0, 0, 0, 0);
    ExportShapeTS = new TExportPage;
    for (QToolButton* button :
         {ExportShapeTS->SGEExpandBtn, ExportShapeTS->SGECollapseBtn, ExportShapeTS->OpenFolderBtn})
        connect(button, &QToolButton::clicked, this, [this, button] { ToolButtonClick(button); });
    OptionTS = new TOptionsPage;
    for (QToolButton* button : {OptionTS->SelectFillColorTB, OptionTS->SelectLineColorTB})
        connect(button, &QToolButton::clicked, this, [this, button] { ToolButtonClick(button); });
    OLHelpTS = new QWidget;
    OLHelpTS->setObjectName("OLHelpTS");
    auto* helpLayout = new QVBoxLayout(OLHelpTS);
    helpLayout->setContentsMargins(0, 0, 0, 0);
    WS = new QTextBrowser(OLHelpTS);
    WS->setObjectName("WS");
    // Links to the web go to the user's browser; links inside the page stay here.
    WS->setOpenLinks(false);
    connect(WS, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.scheme() == "http" || url.scheme() == "https" || url.scheme() == "mailto") {
            if (this->options.Hooks.OpenUrl)
                this->options.Hooks.OpenUrl(url);
            else
                QDesktopServices::openUrl(url);
        } else if (url.scheme().isEmpty() && url.path().isEmpty() && url.hasFragment()) {
            WS->scrollToAnchor(url.fragment());
        } else {
            WS->setSource(WS->source().resolved(url));
        }
    });
    helpLayout->addWidget(WS);

    CensusPageControl->addTab(MapsTS, "Maps");
    CensusPageControl->addTab(ExportShapeTS, "Export Shapefiles");
    CensusPageControl->addTab(OptionTS, "Options");
    CensusPageControl->addTab(OLHelpTS, "Online Help");
    CensusPageControl->setCurrentIndex(MapsPage);
    for (int i = 0; i < CensusPageControl->count(); ++i) CensusPageControl->tabBar()->setTabTextColor(i, Qt::black);
    connect(CensusPageControl, &QTabWidget::currentChanged, this, [this](int) {
        ReportErrors([this] {
            CensusPageControlChanging(activePage);
            activePage = CensusPageControl->currentIndex();
            CensusPageControlChange();
        });
    });

    Splitter->addWidget(AllTreeBackPanel);
    Splitter->addWidget(CensusPageControlPanel);
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    Splitter->setSizes({300, 900});
    connect(Splitter, &QSplitter::splitterMoved, this, [this](int, int) { ReportErrors([this] { SplitterMoved(); }); });

    SB = new TStatusBar(this);
    setStatusBar(SB);
}

// ---------------------------------------------------------------------------
// Start-up and close

void TMainForm::FormCreate() {
    const auto report = [this](const std::vector<std::string>& messages) {
        QString text;
        for (const std::string& message : messages) text += FromUtf8(message) + "\n";
        if (!text.isEmpty()) ShowMessage(QMessageBox::Warning, text.trimmed());
    };
    try {
        FillStateTable();
        FillLayerCatalogue();
        LastLayerIndex = 72;
        // Values that could not be read have taken their defaults; say which.
        report(LoadSettings());

        QString programDir = options.ProgramDir.isEmpty() ? QCoreApplication::applicationDirPath() : options.ProgramDir;
        if (!programDir.endsWith('/')) programDir += '/';
        ProgramDir = programDir.toStdString();
        // At the very first start the stored data directory is the relative
        // "Data/", written before the program directory was known: it means
        // the program's own Data folder, not one below the working directory.
        if (!DataDir.empty() && !std::filesystem::path(DataDir).is_absolute()) DataDir = ProgramDir + DataDir;

        const TDataSetPlaces places = PlacesFor(ProgramDir, ProgramDir);
        UseDataSet(places, DataDir, DefaultExportDir(places, LoadChosenPlaces()));
        if (StateDatabases.empty()) ShowMessage(QMessageBox::Information, "No Database found");

        TSelectorTreeLoad load = LoadSelectorTree(std::filesystem::path(ProgramDir) / "Orvex.sct");
        if (load.Status == TSelectorTreeLoad::TStatus::CannotRead) throw TOrvexError(load.Error);
        if (load.Status == TSelectorTreeLoad::TStatus::Damaged) ShowMessage(QMessageBox::Warning, FromUtf8(load.Error));
        TSelectorTree tree = std::move(load.Tree);
        PruneSelectorTree(tree, [this](const std::string& line) {
            if (options.Splash) options.Splash->SetStatusLine(FromUtf8(line));
        });
        if (!tree.Empty()) {
            ResetNodeImages(tree.TopLevel(0));
            tree.TopLevel(0).StateIndex = StateRoot;
        }
        SumLevModel->SetTree(std::move(tree));
        if (TSelectorNode* root = SumLevModel->Root()) SumLevTL->expand(SumLevModel->IndexOf(*root));

        InitializeLayerSG();
        InitializeGIS();
        startedCompletely = true;
    } catch (const std::exception& error) {
        // The remaining data steps are not run; the map engine and the layer
        // grid stay absent if they were not made, and nothing uses them then.
        ShowMessage(QMessageBox::Critical, FromUtf8(error.what()));
    }

    // The window's own set-up, which needs none of the data.
    OptionTS->InitializeOptions();
    activePage = CensusPageControl->currentIndex();
    ReportErrors([this] { CensusPageControlChange(); });
    OptionTS->FitGroupBoxes();
    OptionTS->SetFillSample(SelectedFillColor);
    OptionTS->SetLineSample(SelectedLineColor);
    if (SGPanelHeight > 0) {
        const QList<int> sizes = SGLayerSplitter->sizes();
        const int total = std::max(sizes.value(0) + sizes.value(1), SGPanelHeight + 20);
        SGLayerSplitter->setSizes({total - SGPanelHeight, SGPanelHeight});
    }
    OptionTS->FileNameConventionChange();
    WS->setSource(QUrl(HelpPageAddress));
}

void TMainForm::FormClose() {
    // Once: a close asked for while this runs (it lets messages run) finds the window closed.
    if (runState == TRunState::Closed) return;
    runState = TRunState::Closed;
    heldBack.clear();
    TBusyCursor busy;
    if (shapeBrowser) shapeBrowser->ClearSG();
    SGPanelHeight = SG->height();
    try {
        SaveSettings();
    } catch (const std::exception& error) {
        // The close goes on: the engine is released and the cache erased all the same.
        ShowMessage(QMessageBox::Critical, FromUtf8(error.what()));
    }
    engine.reset();
    StateDatabases.clear();
    EraseScratchFiles();
}

void TMainForm::EraseScratchFiles() {
    namespace fs = std::filesystem;
    const fs::path scratch = fs::path(ProgramDir) / "Scratch";
    std::error_code error;
    if (ProgramDir.empty() || !fs::is_directory(scratch, error)) return;

    // The ordinary files directly in the directory: no subdirectories, and
    // no hidden files (a leading dot).
    std::vector<fs::path> files;
    for (fs::directory_iterator it(scratch, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().starts_with('.')) continue;
        std::error_code kind;
        if (it->is_regular_file(kind) && !it->is_symlink(kind)) files.push_back(it->path());
    }
    SB->SetProgress(0);
    const int n = files.empty() ? 1 : static_cast<int>(files.size());
    SB->SetMessage(" Erasing Cache Files...");
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code ignored;
        fs::remove(files[i], ignored);  // a file that cannot be deleted stays
        SB->SetProgress(RoundHalfEven(static_cast<double>(i) / n * 100.0));
        LetPendingMessagesRun();
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (runState == TRunState::Closed) {
        event->accept();
        return;
    }
    if (MustHoldBack()) {
        // A run or a box is under way further down this call stack: stop the
        // run, and close once the stack has unwound.
        if (RunActive()) StopRequested = true;
        HoldBack(THeldCommand::Close);
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    emit Closed();
}

// ---------------------------------------------------------------------------
// Map engine

void TMainForm::InitializeGIS() {
    engine.reset();
    TDatabaseLogin login = LoadDatabaseLogin(ShippedFileDir(ProgramDir, "Database.reg"));
    std::unique_ptr<TMap> map = options.CreateMap ? options.CreateMap() : std::make_unique<TMapCanvas>();
    TMap* control = map.get();
    auto next = std::make_unique<TBrlMapWinGIS>(std::move(map), std::move(login));
    if (control) {
        control->OnMouseUp = [this](int, int, int x, int y) { ReportErrors([&] { BrlMapMouseUp(x, y); }); };
        control->OnMouseMove = [this](int, int, int x, int y) { ReportErrors([&] { BrlMapOnMouseMove(x, y); }); };
    }
    next->OnError = [this](TBrlMapWinGIS& sender) { BrlMapOnError(sender); };
    next->OnMapStatusMessage = [this](TBrlMapWinGIS& sender, const std::string& stateName, const std::string& stateFIPS,
                                      const std::string& countyName, const std::string& countyFIPS,
                                      const std::string& abrev) {
        BrlMapOnMapStatusMessage(sender, stateName, stateFIPS, countyName, countyFIPS, abrev);
    };
    next->OnBusyChanged = [this](bool busy) { SetBusy(busy); };
    if (auto* widget = dynamic_cast<QWidget*>(control)) {
        widget->setObjectName("Map");
        MapsTS->layout()->addWidget(widget);
    }
    engine = std::move(next);
}

void TMainForm::SetBusy(bool busy) {
    if (busy) {
        ++busyDepth;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busyDepth > 0) {
        --busyDepth;
        QApplication::restoreOverrideCursor();
    }
}

int TMainForm::RunLayers(TRunState kind, const char* mode) {
    runState = kind;
    const auto ending = qScopeGuard([this] {
        if (RunActive()) runState = TRunState::Ending;
    });
    return engine->ProcessLayers(SelectedCounties, static_cast<int>(SelectedCounties.size()) - 1, mode);
}

void TMainForm::ReturnToIdle() {
    if (runState != TRunState::Closed) runState = TRunState::Idle;
    ScheduleHeldBack();
}

void TMainForm::HoldBack(THeldCommand command) {
    if (std::find(heldBack.begin(), heldBack.end(), command) == heldBack.end()) heldBack.push_back(command);
    ScheduleHeldBack();
}

bool TMainForm::CloseHeldBack() const {
    return std::find(heldBack.begin(), heldBack.end(), THeldCommand::Close) != heldBack.end();
}

void TMainForm::ScheduleHeldBack() {
    if (serveScheduled || MustHoldBack()) return;
    if (heldBack.empty() && !(RedrawPending && MapsPageActive())) return;
    serveScheduled = true;
    QTimer::singleShot(0, this, [this] {
        serveScheduled = false;
        ReportErrors([this] { ServeHeldBack(); });
    });
}

void TMainForm::ServeHeldBack() {
    if (MustHoldBack()) return;
    if (CloseHeldBack()) {
        heldBack.clear();
        close();
        return;
    }
    if (heldBack.empty()) {
        if (RedrawPending && MapsPageActive()) DrawMaps();
        return;
    }
    // One command per turn of the event loop; the next is scheduled after it.
    const THeldCommand command = heldBack.front();
    heldBack.pop_front();
    const auto next = qScopeGuard([this] { ScheduleHeldBack(); });
    if (command == THeldCommand::RebuildExportGrid)
        DrawExportGrid();
    else if (command == THeldCommand::Export)
        ExportLayerToShapeFile();
}

void TMainForm::LetMessagesRun() {
    ++nestedLoops;
    const auto left = qScopeGuard([this] { LeaveNestedLoop(); });
    LetPendingMessagesRun();
}

void TMainForm::LeaveNestedLoop() {
    --nestedLoops;
    ScheduleHeldBack();
}

// ---------------------------------------------------------------------------
// Helpers

void TMainForm::ReportErrors(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowMessage(QMessageBox::Critical, FromUtf8(error.what()));
    }
}

void TMainForm::ShowMessage(QMessageBox::Icon icon, const QString& text) {
    ++nestedLoops;
    const auto left = qScopeGuard([this] { LeaveNestedLoop(); });
    if (options.Hooks.ShowMessage) {
        options.Hooks.ShowMessage(icon, text);
        return;
    }
    QMessageBox box(icon, WindowTitle, text, QMessageBox::Ok, isVisible() ? this : nullptr);
    // Messages carry names from the data and paths: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<TColor> TMainForm::PickColor() {
    // One dialog for every colour choice; it opens on the colour last chosen in it.
    std::optional<QColor> chosen;
    ++nestedLoops;
    const auto left = qScopeGuard([this] { LeaveNestedLoop(); });
    if (options.Hooks.ChooseColor) {
        chosen = options.Hooks.ChooseColor(lastChosenColor);
    } else {
        ColorDialog->setCurrentColor(lastChosenColor);
        if (ColorDialog->exec() == QDialog::Accepted) chosen = ColorDialog->selectedColor();
    }
    if (!chosen || !chosen->isValid()) return std::nullopt;
    lastChosenColor = *chosen;
    return FromQColor(*chosen);
}

bool TMainForm::MapsPageActive() const { return CensusPageControl->currentIndex() == MapsPage; }

bool TMainForm::AnyLayerShown() const {
    for (int i = 0; i <= LastLayerIndex; ++i)
        if (Layers[static_cast<std::size_t>(i)].Show) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Frame and commands

void TMainForm::CensusPageControlChanging(int leavingIndex) {
    CensusPageControl->tabBar()->setTabTextColor(leavingIndex, Qt::black);
}

void TMainForm::CensusPageControlChange() {
    const int page = CensusPageControl->currentIndex();
    CensusPageControl->tabBar()->setTabTextColor(page, Qt::white);
    const bool maps = page == MapsPage;
    const bool exportPage = page == ExportPage;
    for (QAction* mapButton : {ZoomExtentsTB, ZoomInTB, ZoomOutTB, PanTB, SelectTB, DBFBrowseTB})
        mapButton->setVisible(maps);
    ExportLayersTB->setVisible(exportPage);
    StopTB->setVisible(maps || exportPage);
    // Changes made on another page are drawn once, on return to the map.
    if (maps && RedrawPending) DrawMaps();
}

void TMainForm::ToolButtonClick(QObject* sender) {
    ReportErrors([this, sender] {
        TMap* map = Map();
        const auto cursor = [map](TCursorMode mode) {
            if (map) map->SetCursorMode(mode);
        };
        if (sender == ZoomExtentsTB) {
            if (map) map->ZoomToMaxExtents();
        } else if (sender == ZoomInTB) {
            cursor(TCursorMode::ZoomIn);
        } else if (sender == ZoomOutTB) {
            cursor(TCursorMode::ZoomOut);
        } else if (sender == PanTB) {
            cursor(TCursorMode::Pan);
        } else if (sender == SelectTB) {
            cursor(TCursorMode::Select);
        } else if (sender == DBFBrowseTB) {
            if (shapeBrowser) shapeBrowser->setVisible(!shapeBrowser->isVisible());
        } else if (sender == ExportLayersTB) {
            ExportLayerToShapeFile();
        } else if (sender == StopTB) {
            StopRequested = true;
        } else if (sender == SumLevExpandBtn) {
            SumLevTL->expandAll();
        } else if (sender == SumLevCollapseBtn) {
            SumLevTL->collapseAll();
        } else if (sender == SumLevClearBtn) {
            ClearSumLevTL();
        } else if (sender == SG->LayerSGExpandBtn) {
            SG->ExpandAll();
        } else if (sender == SG->LayerSGCollapseBtn) {
            SG->CollapseAll();
        } else if (sender == SG->LayerSGClearBtn) {
            SetAllLayerSG(false);
        } else if (sender == SG->CheckAllSGBtn) {
            SetAllLayerSG(true);
        } else if (sender == ExportShapeTS->SGEExpandBtn) {
            ExportShapeTS->ExpandAll();
        } else if (sender == ExportShapeTS->SGECollapseBtn) {
            ExportShapeTS->CollapseAll();
        } else if (sender == ExportShapeTS->OpenFolderBtn) {
            OpenExportFolder();
        } else if (sender == OptionTS->SelectFillColorTB) {
            if (const auto color = PickColor()) {
                OptionTS->SetFillSample(*color);
                SelectedFillColor = *color;
            }
        } else if (sender == OptionTS->SelectLineColorTB) {
            if (const auto color = PickColor()) {
                OptionTS->SetLineSample(*color);
                SelectedLineColor = *color;
            }
        }
    });
}

void TMainForm::SplitterMoved() {
    TMap* map = Map();
    if (!map) return;
    map->LockWindow(true);
    const auto unlock = qScopeGuard([map] { map->LockWindow(false); });
    map->ZoomToMaxExtents();
}

void TMainForm::Exit1Click() { close(); }

void TMainForm::WebSite1Click() {
    const QUrl address(MakerSiteAddress);
    if (options.Hooks.OpenUrl)
        options.Hooks.OpenUrl(address);
    else
        QDesktopServices::openUrl(address);
}

// ---------------------------------------------------------------------------
// State and county selector

void TMainForm::SumLevTLMouseDown(const QPoint& point, Qt::MouseButton button) {
    if (runState == TRunState::Closed || button != Qt::LeftButton) return;
    TSelectorNode* node = SumLevTL->StateImageNodeAt(point);
    if (!node) return;
    SumLevTL->setCurrentIndex(SumLevModel->IndexOf(*node));
    TSelectorNode* root = SumLevModel->Root();
    if (node == root) return;

    if (node->ChildCount() > 0) {
        // A state: tick or untick all its counties, whatever their states were.
        const bool tick = node->StateIndex == StateUnticked;
        node->StateIndex = tick ? StateWholeState : StateUnticked;
        for (std::size_t i = 0; i < node->ChildCount(); ++i) {
            node->Child(i).StateIndex = tick ? StateTicked : StateUnticked;
            SumLevModel->NodeChanged(node->Child(i));
        }
    } else {
        // A county: a change by hand removes its state's whole-state mark.
        node->StateIndex = node->StateIndex == StateUnticked ? StateTicked : StateUnticked;
        TSelectorNode* state = node->Parent();
        if (state && state != root && state != &SumLevModel->Tree().InvisibleRoot()) {
            state->StateIndex = StateUnticked;
            SumLevModel->NodeChanged(*state);
        }
    }
    SumLevModel->NodeChanged(*node);

    // The new ticks are painted before any drawing.
    LetMessagesRun();
    // With no layer shown there is nothing to draw, but a redraw still owed
    // (a layer change made on another page) stays owed.
    if (AnyLayerShown()) RedrawPending = true;
    if (MapsPageActive() && RedrawPending) DrawMaps();
    DrawExportGrid();
}

void TMainForm::ClearSumLevTL() {
    TSelectorNode* root = SumLevModel->Root();
    SumLevModel->Tree().Walk([root](TSelectorNode& node) {
        if (&node == root) return;
        node.ImageIndex = 0;
        node.SelectedIndex = 1;
        node.StateIndex = StateUnticked;
    });
    SumLevModel->AllNodesChanged();
    LetMessagesRun();
    RedrawPending = true;
    if (MapsPageActive()) DrawMaps();
    DrawExportGrid();
}

void TMainForm::DrawMaps() {
    // Without an engine (a start-up that failed) there is nothing to draw with.
    if (!engine || runState == TRunState::Closed) return;
    // Never inside a run or a box: RedrawPending stays set, and the end of the run or box serves it.
    if (MustHoldBack()) return;
    TMap* map = engine->Map();
    if (!map) return;

    const auto idle = qScopeGuard([this] { ReturnToIdle(); });
    TBusyCursor busy;
    // Changes arriving while this drawing runs set the flag again.
    RedrawPending = false;
    bool locked = false;
    bool ran = false;
    const auto reset = qScopeGuard([&] {
        if (locked) map->LockWindow(false);
        SB->SetProgress(0);
        SB->SetMessage({});
        // Past the drawing limit, say so where it can be read.
        if (ran && engine && engine->LayerCount() > TBrlMapWinGIS::MaxDrawnLayers) SB->SetMessage(LayerLimitWarning());
    });
    if (shapeBrowser) shapeBrowser->ClearSG();
    SelectedCounties = BuildSelectedCounties(SumLevModel->Tree());
    map->LockWindow(true);
    locked = true;
    map->RemoveAllLayers();
    RunLayers(TRunState::Drawing, ModeShowShape);
    ran = true;
    map->ZoomToMaxExtents();
    locked = false;
    map->LockWindow(false);
}

// ---------------------------------------------------------------------------
// Layer grid

void TMainForm::InitializeLayerSG() {
    SGModel->InitializeRows();
    SG->ApplyRows();
}

void TMainForm::SGCheckBoxClick(int, int row, bool state) {
    if (runState == TRunState::Closed) return;
    SGModel->SetNameBold(row, state);
    const int index = SGModel->IndexInRow(row);
    if (index >= 0 && index <= LastLayerIndex) Layers[static_cast<std::size_t>(index)].Show = state;
    LetMessagesRun();
    RedrawPending = true;
    if (MapsPageActive()) DrawMaps();
    DrawExportGrid();
}

void TMainForm::SGButtonClick(int, int row) {
    if (runState == TRunState::Closed) return;
    if (const auto color = PickColor()) {
        SGModel->SetCellColor(row, *color);
        const int index = SGModel->IndexInRow(row);
        if (index >= 0 && index <= LastLayerIndex) Layers[static_cast<std::size_t>(index)].Color = *color;
    }
    // A cancelled dialog still redraws: the protocol does not look at the answer.
    LetMessagesRun();
    RedrawPending = true;
    if (MapsPageActive()) DrawMaps();
}

void TMainForm::SetAllLayerSG(bool value) {
    if (runState == TRunState::Closed) return;
    SG->ExpandAll();
    for (int r = 0; r < SGModel->RowCount(); ++r) {
        if (SGModel->Row(r).Category) continue;
        // Check All leaves every name regular black, ticked or not.
        SGModel->SetNameBold(r, false);
        SGModel->SetChecked(r, value);
    }
    for (int i = 0; i <= LastLayerIndex; ++i) Layers[static_cast<std::size_t>(i)].Show = value;
    RedrawPending = true;
    if (MapsPageActive()) DrawMaps();
    DrawExportGrid();
}

// ---------------------------------------------------------------------------
// Map feedback

void TMainForm::BrlMapOnMouseMove(int x, int y) {
    const TMap* map = Map();
    if (!map) return;
    const TMapPoint point = map->PixelToProj(x, y);
    SB->SetPointerText(" Lat. " + FixedPoint(point.Y, 3) + QChar(0x00B0) + " / Lon. " + FixedPoint(point.X, 3) +
                       QChar(0x00B0));
}

void TMainForm::BrlMapMouseUp(int x, int y) {
    TMap* map = Map();
    if (!map || map->CursorMode() != TCursorMode::Select) return;
    const int result = engine->IdentifyAt(x, y, SelectedFillColor, SelectedLineColor);
    if (result == IdentifyNothing) {
        if (shapeBrowser) shapeBrowser->ClearSG();
        const TMapPoint point = map->PixelToProj(x, y);
        SB->SetMessage("<FONT color=\"#0000FF\"> No shape found at Lat." + FixedPoint(point.Y, 6) + " , Lon. " +
                       FixedPoint(point.X, 6) + "</FONT>");
    } else {
        SB->SetMessage({});
        // A hidden browser is filled all the same and shows the fields when opened.
        if (shapeBrowser) shapeBrowser->FillSG(engine->FieldData);
    }
}

void TMainForm::BrlMapOnMapStatusMessage(TBrlMapWinGIS& sender, const std::string& stateName,
                                         const std::string& stateFIPS, const std::string& countyName,
                                         const std::string& countyFIPS, const std::string& abrev) {
    const QString longName = Escaped(LayerAbrevToLongName(abrev));
    const QString county = Escaped(countyName);
    const QString state = Escaped(stateName);
    const int progress = ProgressPercent(sender.LayerCount(), sender.TotalSteps());
    const int page = CensusPageControl->currentIndex();
    // The export grid follows the export whatever page is shown: the layer
    // announced before this one has been written.
    const bool exporting = runState == TRunState::Exporting;
    if (exporting) ExportShapeTS->FinishLayer();
    if (page == MapsPage) {
        SB->SetProgress(progress);
        QString text = "Processing " + longName + "  Layer for " + county + " - " + state;
        // Past the drawing limit the warning leads the line, so it is seen while the run goes on.
        if (sender.LayerCount() > TBrlMapWinGIS::MaxDrawnLayers) text = LayerLimitWarning() + " " + text;
        SB->SetMessage(text);
    } else if (page == ExportPage) {
        SB->SetProgress(progress);
        SB->SetMessage("Processing Layer " + longName + " for " + county + " - " + state);
    }
    // Repaints, and the Stop button, get through here.
    LetMessagesRun();
    // Options changed while messages ran apply to this very layer, which is
    // exported right after this handler: its row will show the name it gets.
    if (exporting) ExportShapeTS->StartLayer(stateName, stateFIPS, countyName, countyFIPS, abrev);
}

void TMainForm::BrlMapOnError(TBrlMapWinGIS& sender) {
    if (sender.LastError().Code == 0) return;
    SB->SetMessage("<B><FONT color=\"#0000FF\">" + Escaped(sender.LastError().Message) + "</FONT></B>");
    LetMessagesRun();
}

// ---------------------------------------------------------------------------
// Export

void TMainForm::DrawExportGrid() {
    if (MustHoldBack()) {
        HoldBack(THeldCommand::RebuildExportGrid);
        return;
    }
    ExportShapeTS->DrawExportGrid(SumLevModel->Tree());
}

void TMainForm::ExportLayerToShapeFile() {
    if (!engine || runState == TRunState::Closed) return;
    if (MustHoldBack()) {
        HoldBack(THeldCommand::Export);
        return;
    }
    const auto idle = qScopeGuard([this] { ReturnToIdle(); });
    StopTB->setVisible(true);
    // The run starts from a fresh grid, rebuilt first when ticks changed since.
    const auto rebuild = std::find(heldBack.begin(), heldBack.end(), THeldCommand::RebuildExportGrid);
    if (rebuild != heldBack.end()) {
        heldBack.erase(rebuild);
        ExportShapeTS->DrawExportGrid(SumLevModel->Tree());
    } else {
        ExportShapeTS->ResetProgress();
    }
    int exported = 0;
    {
        const auto reset = qScopeGuard([this] {
            // Stop stays where the page shows it: on the Maps page.
            StopTB->setVisible(MapsPageActive());
            SB->SetProgress(0);
            SB->SetMessage({});
        });
        // A run that throws ends at the layer announced last.
        bool ended = false;
        const auto failed = qScopeGuard([this, &ended] {
            if (!ended) ExportShapeTS->FailLayer();
        });
        SelectedCounties = BuildSelectedCounties(SumLevModel->Tree());
        const int result = RunLayers(TRunState::Exporting, ModeExportShape);
        ended = true;
        exported = engine->LayerCount();
        if (result == RunStopped) {
            // The layer announced last was not exported.
            ExportShapeTS->ForgetLayer();
            // A stop that came from closing the window needs no answer.
            if (!CloseHeldBack()) ShowMessage(QMessageBox::Information, "Cancelled by User");
            ExportShapeTS->DrawExportGrid(SumLevModel->Tree());
        } else {
            ExportShapeTS->FinishLayer();
        }
    }
    ExportShapeTS->FitFileNameColumn();
    // Users look for their files next: say where they are.
    if (exported > 0) SB->SetMessage("Shapefiles are in <B>" + ExportFolder().toHtmlEscaped() + "</B>");
}

QString TMainForm::ExportFolder() const {
    return QString::fromStdString((std::filesystem::path(ProgramDir) / "ShapeExport").string());
}

void TMainForm::OpenExportFolder() {
    const QString folder = ExportFolder();
    std::error_code error;
    if (ProgramDir.empty() ||
        !std::filesystem::is_directory(std::filesystem::path(ProgramDir) / "ShapeExport", error)) {
        ShowMessage(QMessageBox::Information, "No shapefiles have been exported yet");
        return;
    }
    const QUrl address = QUrl::fromLocalFile(folder);
    if (options.Hooks.OpenUrl)
        options.Hooks.OpenUrl(address);
    else
        QDesktopServices::openUrl(address);
}

}  // namespace Orvex
