#include "ui/TMainForm.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/C_Global.h"
#include "app/DataSet.h"
#include "app/SelectorTreeStream.h"
#include "app/Settings.h"
#include "app/StateDatabases.h"
#include "app/StateTable.h"
#include "app/TOrvexError.h"
#include "app/ViewerSettings.h"
#include "map/canvas/TMapCanvas.h"
#include "store/DatabaseLogin.h"
#include "ui/ExportFolderChecks.h"
#include "ui/TExportPage.h"
#include "ui/TLayerGridModel.h"
#include "ui/TLayerGridView.h"
#include "ui/TMapImageSaver.h"
#include "ui/TOptionsPage.h"
#include "ui/TSelectorTreeModel.h"
#include "ui/TSelectorTreeView.h"
#include "ui/TShapeBrowserForm.h"
#include "ui/TSplashForm.h"
#include "ui/TStatusBar.h"
#include "ui/TWindowMemory.h"
#include "ui/UiSupport.h"

namespace Orvex {

namespace {

// The help page: the copy installed in the shared files (which a packager
// may update), else the one built into the program.
QUrl HelpPageSource(const std::string& programDir) {
    const auto share = InstalledShareDir(programDir);
    std::error_code error;
    if (share && std::filesystem::is_regular_file(*share / "help.html", error))
        return QUrl::fromLocalFile(QString::fromStdString((*share / "help.html").string()));
    return QUrl(HelpPageAddress);
}

const QString WindowTitle = QStringLiteral("Orvex V1.0 - TIGER/Line 2006 First Edition");

// The folder the map image was last saved in (viewer key).
constexpr const char* MapImageFolderValue = "MapImageFolder";

// Tick state of a state node whose counties were all ticked by one click.
constexpr int StateWholeState = 2;

// A data text for the message panel, which renders markup.
QString Escaped(const std::string& utf8) { return FromUtf8(utf8).toHtmlEscaped(); }

QString LayerLimitWarning(int limit) {
    return QString("<FONT color=\"#FF0000\">Only The First %1 Layers Will Be Shown...</FONT>").arg(limit);
}

// Tooltips of the toolbar buttons that show only an image.
void SetToolBarTips(QAction* pan, QAction* shapeBrowser) {
    pan->setToolTip("Pan Map");
    shapeBrowser->setToolTip("Shape Browser");
}

// The smooth drawing button's image: a slanted line drawn smooth.
QIcon SmoothDrawingIcon() {
    // Drawn for screens of pixel ratio 1 and 2, so it is sharp on both.
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(20, 20) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0x20, 0x40, 0x80), 2));
        painter.drawLine(QPointF(3, 15), QPointF(17, 5));
        painter.setPen(QPen(QColor(0x20, 0x40, 0x80), 1.5));
        painter.setBrush(QColor(0xC8, 0xD0, 0xD4));
        painter.drawEllipse(QPointF(6, 6), 3, 3);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Status panel 2 after a run that did not finish: "Stopped: 3 of 7 counties
// drawn", "Failed: 38 of 99 counties exported".
QString UnfinishedRunText(bool stopped, int done, int total, const char* what) {
    return QString("%1: %2 of %3 counties %4").arg(stopped ? "Stopped" : "Failed").arg(done).arg(total).arg(what);
}

// Shows the hourglass for as long as it lives.
class TBusyCursor {
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// A folder's path as the user gave it, absolute and without a trailing separator.
std::filesystem::path FolderPath(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(folder, error).lexically_normal();
    if (error) absolute = folder.lexically_normal();
    if (absolute.has_relative_path() && !absolute.has_filename()) absolute = absolute.parent_path();
    return absolute;
}

QString FolderText(const std::string& dirWithSeparator) {
    return QString::fromStdString(FolderPath(dirWithSeparator).string());
}

QString NotADataSet(const std::filesystem::path& folder) {
    return QString::fromStdString(folder.string()) + " holds no " + SelectorTreeFileName + ".\n" +
           QString::fromUtf8(ChooseDataSetHint);
}

// The tree file of a data set, read before anything of the data set in use
// is left: a file that cannot be read stops there.
TSelectorTreeLoad ReadDataSetTree(const std::filesystem::path& root) {
    TSelectorTreeLoad load = LoadSelectorTree(root / SelectorTreeFileName);
    if (load.Status == TSelectorTreeLoad::TStatus::CannotRead) throw TOrvexError(load.Error);
    return load;
}

// A number of a "STATE:COUNTY" code or of a node's column; -1 when it is none.
int CodeNumber(const QString& text) {
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok && number >= 0 ? number : -1;
}

// The county node of a "STATE:COUNTY" code below the selector's root.
TSelectorNode* FindCounty(TSelectorNode& root, const QString& code) {
    const QStringList parts = code.split(':');
    if (parts.size() != 2) return nullptr;
    const int state = CodeNumber(parts[0]);
    const int county = CodeNumber(parts[1]);
    if (state < 0 || county < 0) return nullptr;
    const auto number = [](const TSelectorNode& node, int column) {
        return CodeNumber(QString::fromStdString(node.Text(column)));
    };
    for (std::size_t i = 0; i < root.ChildCount(); ++i) {
        TSelectorNode& stateNode = root.Child(i);
        if (stateNode.Text(SumLevTLC) != "40" || number(stateNode, StateNumTLC) != state) continue;
        for (std::size_t j = 0; j < stateNode.ChildCount(); ++j)
            if (number(stateNode.Child(j), CountyNumTLC) == county) return &stateNode.Child(j);
    }
    return nullptr;
}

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
    BuildMapDrawingControls();
    BuildNavigation();
    FormCreate();
}

TMainForm::~TMainForm() {
    // The map control is a child of the Maps page but owned by the engine:
    // the engine goes first, so the page never deletes it a second time.
    engine.reset();
    while (busyDepth > 0) SetBusy(false);
}

void TMainForm::SetShapeBrowser(TShapeBrowserForm* browser) {
    shapeBrowser = browser;
    if (windowMemory) windowMemory->SetShapeBrowser(browser);
}

bool TMainForm::RestoreWindow() { return windowMemory && windowMemory->RestoreGeometry(); }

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
    OpenDataSet1 = file1->addAction(QString::fromUtf8("Open Data Set\u2026"));
    OpenDataSet1->setObjectName("OpenDataSet1");
    OpenDataSet1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(OpenDataSet1, &QAction::triggered, this, [this] { ReportErrors([this] { OpenDataSet1Click(); }); });
    SaveMapImage1 = file1->addAction(QString::fromUtf8("Save Map Image\u2026"));
    SaveMapImage1->setObjectName("SaveMapImage1");
    SaveMapImage1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(SaveMapImage1, &QAction::triggered, this, [this] { ReportErrors([this] { SaveMapImage1Click(); }); });
    file1->addSeparator();
    Exit1 = file1->addAction("&Exit");
    Exit1->setObjectName("Exit1");
    connect(Exit1, &QAction::triggered, this, [this] { ReportErrors([this] { Exit1Click(); }); });
    BuildViewMenu();
    BuildEditMenu();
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
    SetToolBarTips(PanTB, DBFBrowseTB);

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
    for (QToolButton* button : {ExportShapeTS->SGEExpandBtn, ExportShapeTS->SGECollapseBtn, ExportShapeTS->ExportToBtn,
                                ExportShapeTS->OpenFolderBtn})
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

        if (StartDataSet()) {
            InstallSelectorTree(ReadDataSetTree(DataSetDir));
            InitializeLayerSG();
            InitializeGIS();
            startedCompletely = true;
        } else {
            // No data set: an empty selector and the layer grid; opening a
            // data set makes the map engine.
            InitializeLayerSG();
        }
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
    WS->setSource(HelpPageSource(ProgramDir));
    StartWindowMemory();
}

void TMainForm::StartWindowMemory() {
    windowMemory = new TWindowMemory(*this);
    windowMemory->OnError = [this](const QString& reason) {
        SB->SetMessage("<FONT color=\"#FF0000\">" + reason.toHtmlEscaped() + "</FONT>");
    };
    windowMemory->RestoreLayout();
    // Once the window runs, the counties asked for on the command line are
    // ticked, else those ticked last on this data set (passing over any it
    // no longer holds); from then on the ticks are remembered.
    const bool asked = !options.ShowCounties.isEmpty();
    const QStringList counties = asked ? options.ShowCounties : windowMemory->RememberedCounties(DataSetFolder());
    // Counties asked for are to be seen: the map, whatever page was left open.
    if (asked) CensusPageControl->setCurrentIndex(MapsPage);
    QTimer::singleShot(0, this, [this, counties, asked] {
        if (!counties.isEmpty()) ReportErrors([&] { ShowCounties(counties, asked); });
        windowMemory->FollowTicks();
    });
}

void TMainForm::FormClose() {
    // Once: a close asked for while this runs (it lets messages run) finds the window closed.
    if (runState == TRunState::Closed) return;
    runState = TRunState::Closed;
    heldBack.clear();
    TBusyCursor busy;
    if (shapeBrowser) shapeBrowser->ClearSG();
    SGPanelHeight = SG->height();
    // The window as it is left, then the settings; a failure of either
    // leaves the other to be saved.
    if (windowMemory) ReportErrors([this] { windowMemory->SaveNow(); });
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
    const fs::path scratch = ScratchDir;
    std::error_code error;
    if (ScratchDir.empty() || !fs::is_directory(scratch, error)) return;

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
// Data sets

bool TMainForm::StartDataSet() {
    const TChosenPlaces chosen = LoadChosenPlaces();
    std::optional<TDataSetPlaces> places;
    std::string dataDir;
    QStringList notes;
    // A data set given for this run is used as it is: no stored data folder applies to it.
    if (!options.DataSet.isEmpty()) {
        const std::filesystem::path folder = FolderPath(options.DataSet.toStdString());
        if (IsDataSet(folder)) {
            places = PlacesFor(folder, ProgramDir);
            dataDir = places->DataDir.string();
        } else {
            ShowMessage(QMessageBox::Warning, NotADataSet(folder));
        }
    }
    if (!places) {
        const TDataSetStart start = FindStartDataSet(ProgramDir, chosen.DataSetPath, InstalledShareDir(ProgramDir));
        if (start.Source == TDataSetStart::TSource::None) {
            ShowMessage(QMessageBox::Warning, FromUtf8(start.Message));
            return false;
        }
        if (!start.Message.empty()) notes << FromUtf8(start.Message);
        places = PlacesFor(start.Root, ProgramDir);
        const TDataFolder folder = EffectiveDataDir(DataDir, *places, ProgramDir);
        if (!folder.Message.empty()) notes << FromUtf8(folder.Message);
        dataDir = folder.Dir;
    }
    UseDataSet(*places, dataDir, DefaultExportDir(*places, chosen));
    // What the start had to pass over is read in the status bar, not in boxes.
    if (!notes.isEmpty()) SB->SetMessage(notes.join(' ').simplified().toHtmlEscaped());
    AnnounceDataSet();
    return true;
}

void TMainForm::InstallSelectorTree(TSelectorTreeLoad load) {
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
}

void TMainForm::AnnounceDataSet() {
    SumLevTitlePanel->setToolTip(DataSetFolder());
    if (StateDatabases.empty()) ShowMessage(QMessageBox::Information, "No Database found in " + FolderText(DataDir));
}

QString TMainForm::DataSetFolder() const { return DataSetDir.empty() ? QString() : FolderText(DataSetDir); }

void TMainForm::OpenDataSet1Click() {
    if (runState == TRunState::Closed) return;
    if (MustHoldBack()) {
        HoldBack(THeldCommand::OpenDataSet);
        return;
    }
    const QPointer<TMainForm> self(this);
    const QString start = DataSetDir.empty() ? QDir::homePath() : DataSetFolder();
    const std::optional<QString> folder = AskForFolder(QString::fromUtf8("Open Data Set\u2026"), start);
    // The window may have gone, or be due to close, once the chooser is back.
    if (!self || runState == TRunState::Closed || CloseHeldBack() || !folder) return;
    OpenDataSet(folder->toStdString(), true);
}

bool TMainForm::OpenDataSet(const std::filesystem::path& folder, bool remember) {
    if (runState == TRunState::Closed) return false;
    const std::filesystem::path root = FolderPath(folder);
    if (!IsDataSet(root)) {
        ShowMessage(QMessageBox::Warning, NotADataSet(root));
        return false;
    }
    TSelectorTreeLoad load = ReadDataSetTree(root);
    if (remember) RememberDataSet(root);
    {
        // Erasing the cache lets messages run: commands wait until the switch is over.
        ++nestedLoops;
        const auto left = qScopeGuard([this] { LeaveNestedLoop(); });
        TBusyCursor busy;
        // Nothing of the old data set stays in use: the browser's fields, the
        // map's layers and the draw cache.
        if (shapeBrowser) shapeBrowser->ClearSG();
        if (TMap* map = Map()) map->RemoveAllLayers();
        EraseScratchFiles();

        // A stored data folder is the start's business: a set chosen now reads its own Data/.
        Orvex::OpenDataSet(root, ProgramDir);
        SelectedCounties.clear();
        InstallSelectorTree(std::move(load));
        InitializeLayerSG();
        if (!engine) InitializeGIS();
        ExportShapeTS->DrawExportGrid(SumLevModel->Tree());
        RedrawPending = false;
        startedCompletely = true;
        SB->SetProgress(0);
        SB->SetMessage("Data set: " + DataSetFolder().toHtmlEscaped());
    }
    AnnounceDataSet();
    return true;
}

void TMainForm::ShowCounties(const QStringList& codes, bool nameUnknown) {
    if (runState == TRunState::Closed) return;
    TSelectorNode* root = SumLevModel->Root();
    QStringList unknown;
    bool ticked = false;
    for (const QString& code : codes) {
        TSelectorNode* county = root ? FindCounty(*root, code) : nullptr;
        if (!county) {
            unknown << code;
            continue;
        }
        // As a county ticked by hand: its state loses any whole-state mark.
        county->StateIndex = StateTicked;
        TSelectorNode* state = county->Parent();
        state->StateIndex = StateUnticked;
        SumLevModel->NodeChanged(*state);
        SumLevModel->NodeChanged(*county);
        SumLevTL->expand(SumLevModel->IndexOf(*state));
        ticked = true;
    }
    if (ticked) {
        LetMessagesRun();
        if (AnyLayerShown()) RedrawPending = true;
        if (MapsPageActive() && RedrawPending) DrawMaps();
        DrawExportGrid();
    }
    if (nameUnknown && !unknown.isEmpty())
        SB->SetMessage("<FONT color=\"#0000FF\">No county " + unknown.join(", ").toHtmlEscaped() +
                       " in this data set</FONT>");
}

// ---------------------------------------------------------------------------
// Map engine

void TMainForm::InitializeGIS() {
    engine.reset();
    // The login shipped with the program: beside it in a build tree, in the shared files when installed.
    TDatabaseLogin login = LoadDatabaseLogin(ShippedFileDir(ProgramDir, "Database.reg"));
    std::unique_ptr<TMap> map = options.CreateMap ? options.CreateMap() : std::make_unique<TMapCanvas>();
    TMap* control = map.get();
    auto next = std::make_unique<TBrlMapWinGIS>(std::move(map), std::move(login));
    if (control) {
        control->OnMouseUp = [this](int, int, int x, int y) { ReportErrors([&] { BrlMapMouseUp(x, y); }); };
        control->OnMouseMove = [this](int, int, int x, int y) { ReportErrors([&] { BrlMapOnMouseMove(x, y); }); };
        WireMapNavigation(*control);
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
    ApplyMapOverlays();
    EnableMapImageCommands();
    ApplyMapDrawing();
    ApplyMapLabels();
}

void TMainForm::BuildEditMenu() {
    auto* edit1 = new QMenu("&Edit", menuBar());
    edit1->setObjectName("Edit1");
    menuBar()->insertMenu(ViewMenu()->menuAction(), edit1);
    // Ctrl+C belongs to the shape browser's cells.
    CopyMapImage1 = edit1->addAction("&Copy Map Image");
    CopyMapImage1->setObjectName("CopyMapImage1");
    CopyMapImage1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    connect(CopyMapImage1, &QAction::triggered, this, [this] { ReportErrors([this] { CopyMapImage1Click(); }); });
    EnableMapImageCommands();
}

void TMainForm::EnableMapImageCommands() {
    const bool canvas = dynamic_cast<TMapCanvas*>(Map()) != nullptr;
    if (SaveMapImage1) SaveMapImage1->setEnabled(canvas);
    if (CopyMapImage1) CopyMapImage1->setEnabled(canvas);
}

void TMainForm::SaveMapImage1Click() {
    if (runState == TRunState::Closed || !dynamic_cast<TMapCanvas*>(Map())) return;
    const QPointer<TMainForm> self(this);
    QString folder = FromUtf8(ReadViewerString(MapImageFolderValue).value_or(std::string()));
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    const auto chosen =
        AskForSaveFile(QString::fromUtf8("Save Map Image\u2026"), QDir(folder).filePath("map.png"), MapImageFilters());
    // The window may have gone while the dialog was up.
    if (!self || runState == TRunState::Closed || !chosen || chosen->File.isEmpty()) return;
    auto* canvas = dynamic_cast<TMapCanvas*>(Map());
    if (!canvas) return;
    const QString file = QFileInfo(MapImageFileName(chosen->File, chosen->Filter)).absoluteFilePath();
    SaveMapPicture(*canvas, file.toStdString());
    SB->SetMessage("Map saved as <B>" + file.toHtmlEscaped() + "</B>");
    WriteViewerString(MapImageFolderValue, QFileInfo(file).absolutePath().toStdString());
}

void TMainForm::CopyMapImage1Click() {
    auto* canvas = dynamic_cast<TMapCanvas*>(Map());
    if (runState == TRunState::Closed || !canvas) return;
    QGuiApplication::clipboard()->setImage(MapPicture(*canvas));
    SB->SetMessage("Map copied to the clipboard");
}

QMenu* TMainForm::ViewMenu() {
    if (auto* existing = menuBar()->findChild<QMenu*>("View1", Qt::FindDirectChildrenOnly)) return existing;
    auto* view1 = new QMenu("&View", menuBar());
    view1->setObjectName("View1");
    // Between File and About.
    const QList<QAction*> menus = menuBar()->actions();
    menuBar()->insertMenu(menus.size() > 1 ? menus.at(1) : nullptr, view1);
    return view1;
}

void TMainForm::BuildViewMenu() {
    QMenu* view1 = ViewMenu();
    if (!view1->isEmpty()) view1->addSeparator();
    ScaleBar1 = OverlayToggle(view1, "ScaleBar1", "Scale &Bar", "ShowScaleBar");
    Legend1 = OverlayToggle(view1, "Legend1", "&Legend", "ShowLegend");
}

QAction* TMainForm::OverlayToggle(QMenu* menu, const char* name, const QString& caption, const char* valueName) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setCheckable(true);
    action->setChecked(ReadViewerInteger(valueName).value_or(1) != 0);
    connect(action, &QAction::toggled, this, [this, valueName](bool checked) {
        ApplyMapOverlays();
        ReportErrors([&] { WriteViewerInteger(valueName, checked ? 1 : 0); });
    });
    return action;
}

void TMainForm::ApplyMapOverlays() {
    auto* canvas = dynamic_cast<TMapCanvas*>(Map());
    if (!canvas || !ScaleBar1 || !Legend1) return;
    canvas->SetScaleBarShown(ScaleBar1->isChecked());
    canvas->SetLegendShown(Legend1->isChecked());
}

void TMainForm::BuildMapDrawingControls() {
    SmoothTB = new QAction(SmoothDrawingIcon(), QString(), this);
    SmoothTB->setObjectName("SmoothTB");
    SmoothTB->setToolTip("Smooth Drawing");
    SmoothTB->setCheckable(true);
    SmoothTB->setChecked(ReadViewerInteger("Antialiasing").value_or(1) != 0);
    ToolBar1->insertAction(ExportLayersTB, SmoothTB);
    if (QWidget* widget = ToolBar1->widgetForAction(SmoothTB)) {
        widget->setObjectName("SmoothTBButton");
        widget->setFixedSize(27, 26);
    }
    OptionTS->SmoothDrawingCB->setChecked(SmoothTB->isChecked());
    OptionTS->FillOpacitySE->setValue(std::clamp(ReadViewerInteger("FillOpacity").value_or(100), 0, 100));

    // The box follows the button and the button the box; setting either to
    // what it shows already raises nothing, so the two never loop.
    connect(OptionTS->SmoothDrawingCB, &QCheckBox::toggled, SmoothTB, &QAction::setChecked);
    connect(SmoothTB, &QAction::toggled, this, [this](bool checked) {
        OptionTS->SmoothDrawingCB->setChecked(checked);
        ApplyMapDrawing();
        ReportErrors([&] { WriteViewerInteger("Antialiasing", checked ? 1 : 0); });
    });
    connect(OptionTS->FillOpacitySE, &QSpinBox::valueChanged, this, [this](int percent) {
        ApplyMapDrawing();
        ReportErrors([&] { WriteViewerInteger("FillOpacity", percent); });
    });
}

void TMainForm::ApplyMapDrawing() {
    auto* canvas = dynamic_cast<TMapCanvas*>(Map());
    if (!canvas || !SmoothTB) return;
    canvas->SetAntialiased(SmoothTB->isChecked());
    canvas->SetFillOpacity(OptionTS->FillOpacitySE->value());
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
    else if (command == THeldCommand::OpenDataSet)
        OpenDataSet1Click();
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
    // Messages carry names from the data and paths: never read as markup,
    // and the user can copy them.
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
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

std::optional<QString> TMainForm::AskForFolder(const QString& caption, const QString& start) {
    // The window may go while the chooser is up: nothing of it is used after that.
    const QPointer<TMainForm> self(this);
    ++nestedLoops;
    const auto left = qScopeGuard([self] {
        if (self) self->LeaveNestedLoop();
    });
    // The hook is called from a copy, as the options go with the window.
    if (const auto choose = options.Hooks.ChooseFolder) return choose(start);
    const QString chosen = QFileDialog::getExistingDirectory(this, caption, start, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

std::optional<TSaveFileChoice> TMainForm::AskForSaveFile(const QString& caption, const QString& start,
                                                         const QString& filters) {
    const QPointer<TMainForm> self(this);
    ++nestedLoops;
    const auto left = qScopeGuard([self] {
        if (self) self->LeaveNestedLoop();
    });
    if (const auto choose = options.Hooks.ChooseSaveFile) return choose(start, filters);
    // The dialog adds the chosen type's extension to a name without one, so
    // that its question about replacing a file is about the file written. It
    // goes with the window if the window goes while it is up.
    const QPointer<QFileDialog> dialog = new QFileDialog(this, caption);
    const auto done = qScopeGuard([dialog] { delete dialog.data(); });
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters(filters.split(";;"));
    dialog->setDirectory(QFileInfo(start).absolutePath());
    dialog->selectFile(QFileInfo(start).fileName());
    const auto suffixOf = [](const QString& filter) {
        const qsizetype star = filter.indexOf("*.");
        return star < 0 ? QString() : filter.mid(star + 2).section(')', 0, 0);
    };
    dialog->setDefaultSuffix(suffixOf(filters.section(";;", 0, 0)));
    connect(dialog, &QFileDialog::filterSelected, dialog,
            [dialog, suffixOf](const QString& filter) { dialog->setDefaultSuffix(suffixOf(filter)); });
    if (dialog->exec() != QDialog::Accepted || !dialog || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return TSaveFileChoice{dialog->selectedFiles().front(), dialog->selectedNameFilter()};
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
    if (exportPage) ShowExportFolder();
    // Changes made on another page are drawn once, on return to the map.
    if (maps && RedrawPending) DrawMaps();
}

void TMainForm::ToolButtonClick(QObject* sender) {
    ReportErrors([this, sender] {
        TMap* map = Map();
        const auto cursor = [this, map](TCursorMode mode) {
            if (map) map->SetCursorMode(mode);
            ShowCursorMode(mode);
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
        } else if (sender == ExportShapeTS->ExportToBtn) {
            ChooseExportFolder();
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
    bool entered = false;
    std::optional<int> result;  // none: the drawing failed
    const auto reset = qScopeGuard([&] {
        if (locked) map->LockWindow(false);
        SB->SetProgress(0);
        SB->SetMessage({});
        // A drawing that did not finish never looks finished.
        if (result != RunCompleted && engine) {
            const int done = entered ? engine->CountiesDone() : 0;
            SB->SetMessage(
                UnfinishedRunText(result.has_value(), done, static_cast<int>(SelectedCounties.size()), "drawn"));
        } else if (engine && engine->LayerCount() > engine->DrawnLayerLimit()) {
            // Past the drawing limit, say so where it can be read.
            SB->SetMessage(LayerLimitWarning(engine->DrawnLayerLimit()));
        }
    });
    if (shapeBrowser) shapeBrowser->ClearSG();
    SelectedCounties = BuildSelectedCounties(SumLevModel->Tree());
    map->LockWindow(true);
    locked = true;
    map->RemoveAllLayers();
    entered = true;
    result = RunLayers(TRunState::Drawing, ModeShowShape);
    map->ZoomToMaxExtents();
    map->RestartViewHistory();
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
    // Beyond a pole the pointer is off the globe: there is no position to show.
    if (!(std::abs(point.Y) <= 90) || !std::isfinite(point.X)) {
        SB->SetPointerText({});
        return;
    }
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
        // A hidden browser is filled all the same and shows the fields when
        // opened; it opens by itself until the user has once closed it.
        if (shapeBrowser) {
            shapeBrowser->FillHits(engine->Hits());
            if (!shapeBrowser->isVisible() && !TShapeBrowserForm::ClosedByUser()) shapeBrowser->show();
        }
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
        if (sender.LayerCount() > sender.DrawnLayerLimit())
            text = LayerLimitWarning(sender.DrawnLayerLimit()) + " " + text;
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
    ShowExportFolder();
}

void TMainForm::ExportLayerToShapeFile() {
    if (!engine || runState == TRunState::Closed) return;
    if (MustHoldBack()) {
        HoldBack(THeldCommand::Export);
        return;
    }
    const auto idle = qScopeGuard([this] { ReturnToIdle(); });
    StopTB->setVisible(true);
    // The folder stays the same for the whole run.
    ExportShapeTS->ExportToBtn->setEnabled(false);
    ShowExportFolder();
    TRunEnd end;
    {
        const auto reset = qScopeGuard([this] {
            // Stop stays where the page shows it: on the Maps page.
            StopTB->setVisible(MapsPageActive());
            ExportShapeTS->ExportToBtn->setEnabled(true);
            SB->SetProgress(0);
            SB->SetMessage({});
        });
        // The run starts from a fresh grid, rebuilt first when ticks changed since.
        const auto rebuild = std::find(heldBack.begin(), heldBack.end(), THeldCommand::RebuildExportGrid);
        if (rebuild != heldBack.end()) {
            heldBack.erase(rebuild);
            ExportShapeTS->DrawExportGrid(SumLevModel->Tree());
        } else {
            ExportShapeTS->ResetProgress();
        }
        end = RunExport();
    }
    ReportExportEnd(end, ExportFolder());
}

TMainForm::TRunEnd TMainForm::RunExport() {
    SelectedCounties = BuildSelectedCounties(SumLevModel->Tree());
    TRunEnd end;
    end.Counties = static_cast<int>(SelectedCounties.size());
    try {
        if (RunLayers(TRunState::Exporting, ModeExportShape) == RunStopped) end.Kind = TRunEnd::TKind::Stopped;
    } catch (const std::exception& error) {
        end.Kind = TRunEnd::TKind::Failed;
        end.Error = error.what();
    }
    end.CountiesDone = engine->CountiesDone();
    end.Layers = engine->LayerCount();
    // The layer announced last: written, not exported (a stop), or failed.
    if (end.Kind == TRunEnd::TKind::Completed)
        ExportShapeTS->FinishLayer();
    else if (end.Kind == TRunEnd::TKind::Stopped)
        ExportShapeTS->ForgetLayer();
    else
        ExportShapeTS->FailLayer();
    return end;
}

void TMainForm::ReportExportEnd(const TRunEnd& end, const QString& folder) {
    using TKind = TRunEnd::TKind;
    if (end.Kind == TKind::Completed) {
        ExportShapeTS->FitFileNameColumn();
        // Users look for their files next: say where they are.
        if (end.Layers > 0) SB->SetMessage("Shapefiles are in <B>" + folder.toHtmlEscaped() + "</B>");
        return;
    }
    SB->SetMessage(UnfinishedRunText(end.Kind == TKind::Stopped, end.CountiesDone, end.Counties, "exported"));
    if (end.Kind == TKind::Failed) {
        ShowMessage(QMessageBox::Critical, FromUtf8(ExportFailureText(end.Error, folder.toStdString())));
        return;
    }
    // A stop that came from closing the window needs no answer.
    if (!CloseHeldBack()) ShowMessage(QMessageBox::Information, "Cancelled by User");
    ExportShapeTS->DrawExportGrid(SumLevModel->Tree());
}

QString TMainForm::ExportFolder() const {
    std::string folder = ExportDir;
    if (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    return FromUtf8(folder);
}

void TMainForm::ShowExportFolder() { ExportShapeTS->ShowExportFolder(ExportFolder()); }

bool TMainForm::OpenAddress(const QUrl& address) {
    if (options.Hooks.OpenUrl) return options.Hooks.OpenUrl(address);
    return QDesktopServices::openUrl(address);
}

void TMainForm::OpenExportFolder() {
    const QString folder = ExportFolder();
    std::error_code error;
    if (ExportDir.empty() || !std::filesystem::is_directory(ExportDir, error)) {
        ShowMessage(QMessageBox::Information, "No shapefiles have been exported yet");
        return;
    }
    if (!OpenAddress(QUrl::fromLocalFile(folder)))
        ShowMessage(QMessageBox::Warning, "No file manager could open the export folder. Its path is:\n" + folder);
}

void TMainForm::ChooseExportFolder() {
    // The run writes under the folder it started with.
    if (runState == TRunState::Exporting || runState == TRunState::Closed) return;
    const std::optional<QString> chosen = AskForFolder("Export To", ExportFolder());
    if (!chosen || chosen->isEmpty()) return;
    std::filesystem::path folder = std::filesystem::absolute(chosen->toStdString()).lexically_normal();
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    if (const std::string reason = CannotWriteInto(folder); !reason.empty()) {
        ShowMessage(QMessageBox::Warning, FromUtf8("Cannot write into " + folder.string() + ": " + reason +
                                                   ". Choose another export folder."));
        return;
    }
    // Remembered first: a choice that cannot be kept changes nothing.
    RememberExportFolder(folder);
    ExportDir = folder.string();
    if (!ExportDir.ends_with('/')) ExportDir += '/';
    ShowExportFolder();
}

}  // namespace Orvex
