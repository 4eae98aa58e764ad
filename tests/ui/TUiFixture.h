#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TTestSupport.h"
#include "app/C_Global.h"
#include "app/SelectorTreeStream.h"
#include "app/TConfigHome.h"
#include "app/TextEncoding.h"
#include "map/TMap.h"
#include "map/canvas/TMapCanvas.h"
#include "store/BlockStream.h"
#include "store/TByteStream.h"
#include "tools/encode/BlockStreamEncoder.h"
#include "tools/encode/CompactStreamWriter.h"
#include "tools/encode/StateDatabaseWriter.h"
#include "tools/encode/StatePacker.h"
#include "ui/TLayerGridView.h"
#include "ui/TMainForm.h"
#include "ui/TSelectorTreeView.h"
#include "ui/TShapeBrowserForm.h"
#include "ui/TStatusBar.h"

// Program directories with small state databases, a map control that
// records what it is asked, and a harness that starts the main window on
// them, for the user-interface tests.
namespace Orvex::Test {

namespace fs = std::filesystem;

// Points XDG_CONFIG_HOME at a directory for the object's lifetime.
class TScopedConfigHome {
public:
    explicit TScopedConfigHome(const std::filesystem::path& dir) {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) previous = old;
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    ~TScopedConfigHome() {
        if (previous)
            ::setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    TScopedConfigHome(const TScopedConfigHome&) = delete;
    TScopedConfigHome& operator=(const TScopedConfigHome&) = delete;

private:
    std::optional<std::string> previous;
};

inline const TDatabaseLogin UiLogin{"ORVEXUITEST", "ui-test-login"};

// One county of a test program directory: a square of 0.2 degrees at
// (X0, Y0) as its "Counties 2006" polygon; the first county also has a road
// line through its square, a landmark point, an attribute-only layer and a
// metadata text.
struct TTestCounty {
    TPackCounty County;
    double X0 = 0;
    double Y0 = 0;
    bool AllLayers = false;
};

// California (no database: pruned), Delaware with three counties and New
// Mexico with two, in this tree order.
inline std::vector<TTestCounty> SampleCounties() {
    return {
        {{"06", "CA", "California", "001", "Alameda", {}}, -122.2, 37.6, false},
        {{"10", "DE", "Delaware", "001", "Kent", {}}, -75.6, 39.0, true},
        {{"10", "DE", "Delaware", "003", "New Castle", {}}, -75.6, 39.4, false},
        {{"10", "DE", "Delaware", "005", "Sussex", {}}, -75.6, 38.6, false},
        {{"35", "NM", "New Mexico", "001", "Bernalillo", {}}, -106.8, 35.0, false},
        {{"35",
          "NM",
          "New Mexico",
          "013",
          "Do\xC3\xB1"
          "a Ana",
          {}},
         -106.8,
         32.2,
         false},
    };
}

inline std::vector<std::uint8_t> Packed(const std::vector<std::uint8_t>& plain) {
    return CompressBlockStream(plain, StreamBlockSize);
}

inline std::vector<std::uint8_t> SquareStream(double x0, double y0) {
    const TCompactShape square{{}, {}, {x0, x0, x0 + 0.2, x0 + 0.2, x0}, {y0, y0 + 0.2, y0 + 0.2, y0, y0}};
    return WriteCompactShapeStream(ShapeTypePolygon, std::span(&square, 1));
}

// Attributes of one record: NAME (Windows-1252, as the data stores it) and COUNTYFP.
inline std::vector<std::uint8_t> CountyAttributes(const TPackCounty& county) {
    const std::vector<TCompactField> fields = {{'S', "NAME", 40, 0}, {'S', "COUNTYFP", 3, 0}};
    const std::vector<std::vector<std::string>> records = {{Utf8ToCp1252(county.CountyName), county.CountyFIPS}};
    return WriteCompactAttributeStream(fields, records);
}

inline void AddRow(TStateDatabaseWriter& writer, const TPackCounty& county, const std::string& mapType,
                   const std::vector<std::uint8_t>& shapes, const std::vector<std::uint8_t>& attributes) {
    const auto packedShapes = Packed(shapes);
    const auto packedAttributes = Packed(attributes);
    TMemorySource shapeSource(packedShapes);
    TMemorySource attributeSource(packedAttributes);
    writer.AddMap(std::stoi(county.StateFIPS), std::stoi(county.CountyFIPS), mapType,
                  shapes.empty() ? nullptr : &shapeSource, &attributeSource);
}

// Writes a program directory: Orvex.sct of all counties, a database for
// every state listed in withDatabases, empty Scratch/ and ShapeExport/, and
// Database.reg with the test login.
inline void WriteProgramDir(const fs::path& dir, const std::vector<TTestCounty>& counties,
                            const std::vector<std::string>& withDatabases) {
    fs::create_directories(dir / "Data");
    fs::create_directories(dir / "Scratch");
    fs::create_directories(dir / "ShapeExport");
    {
        std::ofstream reg(dir / "Database.reg", std::ios::binary);
        reg << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Brellon\\TIGERLines\\Database]\r\n"
               "\"UserName\"=\""
            << UiLogin.UserName << "\"\r\n\"Password\"=\"" << UiLogin.Password << "\"\r\n";
    }
    std::vector<TPackCounty> tree;
    for (const auto& c : counties) tree.push_back(c.County);
    const auto bytes = WriteSelectorTree(BuildPackTree(tree));
    std::ofstream(dir / "Orvex.sct", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    for (const std::string& code : withDatabases) {
        TStateDatabaseWriter writer(dir / "Data" / (code + "_06FE.FDB"), UiLogin,
                                    TStateDatabaseWriter::TReadAccess::Everyone);
        for (const auto& c : counties) {
            if (c.County.StateCode != code) continue;
            AddRow(writer, c.County, "CTYCU", SquareStream(c.X0, c.Y0), CountyAttributes(c.County));
            if (!c.AllLayers) continue;
            const TCompactShape road{{}, {}, {c.X0, c.X0 + 0.2}, {c.Y0, c.Y0 + 0.2}};
            const std::vector<TCompactField> roadFields = {{'S', "FULLNAME", 30, 0}};
            const std::vector<std::vector<std::string>> roadRecords = {{"Main St"}};
            AddRow(writer, c.County, "LKA", WriteCompactShapeStream(ShapeTypeArc, std::span(&road, 1)),
                   WriteCompactAttributeStream(roadFields, roadRecords));
            const TCompactShape point{{}, {}, {c.X0 + 0.15}, {c.Y0 + 0.05}};
            const std::vector<TCompactField> pointFields = {{'S', "FULLNAME", 30, 0}};
            const std::vector<std::vector<std::string>> pointRecords = {{"Tower"}};
            AddRow(writer, c.County, "LPT", WriteCompactShapeStream(ShapeTypePoint, std::span(&point, 1)),
                   WriteCompactAttributeStream(pointFields, pointRecords));
            AddRow(writer, c.County, "ALT", {}, WriteCompactAttributeStream(roadFields, roadRecords));
            const std::string meta = "Metadata\r\n";
            AddRow(writer, c.County, "META", {}, std::vector<std::uint8_t>(meta.begin(), meta.end()));
        }
        writer.Close();
    }
}

// The sample program directory, built once per test program and copied
// into a fresh temporary directory for each test.
class TUiProgramDir {
public:
    explicit TUiProgramDir(bool withDatabases = true) {
        static TTempDir templates;
        static const fs::path sample = [] {
            const fs::path dir = templates.Path() / "sample";
            WriteProgramDir(dir, SampleCounties(), {"DE", "NM"});
            return dir;
        }();
        fs::copy(sample, Path(), fs::copy_options::recursive);
        if (!withDatabases)
            for (const auto& entry : fs::directory_iterator(Path() / "Data")) fs::remove(entry.path());
    }
    [[nodiscard]] const fs::path& Path() const { return dir.Path(); }

private:
    TTempDir dir;
};

// A map control that records what is asked of it, with a chosen pixel to
// map conversion (map x = pixel x / 10 - 100, map y = 50 - pixel y / 10 unless changed).
class TUiMap final : public TMap {
public:
    void SetCursorMode(TCursorMode mode) override { cursor = mode; }
    [[nodiscard]] TCursorMode CursorMode() const override { return cursor; }
    void LockWindow(bool locked) override {
        LockDepth += locked ? 1 : -1;
        Calls.push_back(locked ? "lock" : "unlock");
    }
    void RemoveAllLayers() override {
        Layers.clear();
        Calls.push_back("remove all");
    }
    int AddLayer(const fs::path& shpFile, bool) override {
        Layers.push_back(shpFile.filename().string());
        return static_cast<int>(Layers.size()) - 1;
    }
    [[nodiscard]] int NumLayers() const override { return static_cast<int>(Layers.size()); }
    [[nodiscard]] int LayerHandle(int position) const override { return position; }
    void ZoomToMaxExtents() override { Calls.push_back("zoom full"); }
    [[nodiscard]] TMapPoint PixelToProj(double x, double y) const override { return Transform(x, y); }
    [[nodiscard]] TMapColor ShapeLayerFillColor(int) const override { return 0; }
    [[nodiscard]] TMapColor ShapeLayerLineColor(int) const override { return 0; }
    void SetShapeLayerFillColor(int, TMapColor) override {}
    void SetShapeLayerLineColor(int, TMapColor) override {}
    void SetShapeLayerPointColor(int, TMapColor) override {}
    void SetShapeFillColor(int, int, TMapColor) override {}
    void SetShapeLineColor(int, int, TMapColor) override {}
    [[nodiscard]] int LayerShapeType(int) const override { return ShapeTypePolygon; }
    [[nodiscard]] fs::path LayerFileName(int) const override { return {}; }
    [[nodiscard]] std::vector<int> SelectShapes(int, const TMapBox&, double) const override { return {}; }
    // No view of its own: no extents, no history.
    [[nodiscard]] std::optional<TMapBox> LayerExtents(int) const override { return std::nullopt; }
    void ZoomToBox(const TMapBox&) override { Calls.push_back("zoom box"); }
    [[nodiscard]] bool CanZoomBack() const override { return false; }
    [[nodiscard]] bool CanZoomForward() const override { return false; }
    void ZoomBack() override { Calls.push_back("zoom back"); }
    void ZoomForward() override { Calls.push_back("zoom forward"); }
    void RestartViewHistory() override {}

    [[nodiscard]] int Count(const std::string& call) const {
        return static_cast<int>(std::count(Calls.begin(), Calls.end(), call));
    }

    std::function<TMapPoint(double, double)> Transform = [](double x, double y) {
        return TMapPoint{x / 10 - 100, 50 - y / 10};
    };
    std::vector<std::string> Layers;
    std::vector<std::string> Calls;
    int LockDepth = 0;

private:
    TCursorMode cursor = TCursorMode::ZoomIn;
};

// A main window on a program directory, its shape browser, and what it
// showed in message boxes and asked of the colour dialog and the desktop.
// Settings and the database login live in a temporary configuration home.
class TFormHarness {
public:
    struct TOptions {
        bool RecordingMap = true;  // a TUiMap; otherwise the Qt map canvas
        TSplashForm* Splash = nullptr;
        fs::path ConfigHome = {};  // shared settings; empty: a fresh home of the harness's own
        fs::path CacheHome = {};   // XDG_CACHE_HOME; empty: a fresh one of the harness's own
        // Message boxes and the colour dialog run an event loop of their own,
        // as real ones do, instead of returning at once (see RunBox).
        bool NestedBoxes = false;
        // Real message boxes instead of the recording hook.
        bool RealMessageBoxes = false;
        // The window's data set for the run and the counties to show (its options of the same names).
        QString DataSet = {};
        QStringList ShowCounties = {};
    };

    TFormHarness(const fs::path& programDir, TOptions options) {
        if (!options.ConfigHome.empty()) ::setenv("XDG_CONFIG_HOME", options.ConfigHome.c_str(), 1);
        cacheHome.emplace("XDG_CACHE_HOME", (options.CacheHome.empty() ? ownCache.Path() : options.CacheHome).string());
        // Process-wide state a previous test may have left; a fresh process starts without it.
        ProgramDir.clear();
        DataSetDir.clear();
        DataDir.clear();
        ScratchDir.clear();
        ExportDir.clear();
        StateDatabases.clear();
        RedrawPending = false;
        StopRequested = false;
        OptionsLoaded = false;
        SelectedCounties.clear();

        TMainFormOptions formOptions;
        formOptions.ProgramDir = QString::fromStdString(programDir.string());
        formOptions.Splash = options.Splash;
        formOptions.DataSet = options.DataSet;
        formOptions.ShowCounties = options.ShowCounties;
        if (options.RecordingMap)
            formOptions.CreateMap = [this] {
                auto map = std::make_unique<TUiMap>();
                Map = map.get();
                return map;
            };
        nestedBoxes = options.NestedBoxes;
        if (!options.RealMessageBoxes)
            formOptions.Hooks.ShowMessage = [this](QMessageBox::Icon, const QString& text) {
                Messages.push_back(text.toStdString());
                if (nestedBoxes) RunBox(text.toStdString());
            };
        formOptions.Hooks.ChooseColor = [this](const QColor& initial) -> std::optional<QColor> {
            DialogInitialColors.push_back(initial);
            if (nestedBoxes) RunBox("colour dialog");
            if (ColorAnswers.empty()) return std::nullopt;
            const auto answer = ColorAnswers.front();
            ColorAnswers.erase(ColorAnswers.begin());
            return answer;
        };
        formOptions.Hooks.OpenUrl = [this](const QUrl& url) {
            OpenedUrls.push_back(url.toString().toStdString());
            return DesktopOpens;
        };
        // The folder chooser is modal: it always runs an event loop of its own.
        formOptions.Hooks.ChooseFolder = [this](const QString& start) -> std::optional<QString> {
            FolderChooserStarts.push_back(start.toStdString());
            RunBox(FolderChooserName);
            if (FolderAnswers.empty()) return std::nullopt;
            const auto answer = FolderAnswers.front();
            FolderAnswers.erase(FolderAnswers.begin());
            return answer;
        };
        // So is the save dialog.
        formOptions.Hooks.ChooseSaveFile = [this](const QString& start,
                                                  const QString& filters) -> std::optional<TSaveFileChoice> {
            SaveDialogStarts.push_back(start.toStdString());
            SaveDialogFilters.push_back(filters.toStdString());
            RunBox(SaveDialogName);
            if (SaveAnswers.empty()) return std::nullopt;
            const auto answer = SaveAnswers.front();
            SaveAnswers.erase(SaveAnswers.begin());
            return answer;
        };
        Form = std::make_unique<TMainForm>(std::move(formOptions));
        Browser = std::make_unique<TShapeBrowserForm>();
        Form->SetShapeBrowser(Browser.get());
        Form->resize(1100, 900);
        Form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    }
    explicit TFormHarness(const fs::path& programDir) : TFormHarness(programDir, TOptions{}) {}
    ~TFormHarness() {
        Browser.reset();
        Form.reset();
    }

    // Serves what was kept for the end of a run (zero timers, one command each).
    static void Settle() {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }

    // What a modal box does to its caller: it runs an event loop of its own,
    // in which timers, posted calls and the user's clicks are handled, until
    // the user closes it. WhileBoxOpen (when set) acts as the user while the
    // box named by its text is up; the box then closes after a few rounds of
    // the loop.
    void RunBox(const std::string& name) {
        QEventLoop loop;
        if (WhileBoxOpen) QTimer::singleShot(0, &loop, [this, name] { WhileBoxOpen(name); });
        QTimer closer;
        closer.setInterval(0);
        int rounds = 0;
        QObject::connect(&closer, &QTimer::timeout, &loop, [&loop, &rounds] {
            if (++rounds >= 10) loop.quit();
        });
        closer.start();
        loop.exec();
    }

    [[nodiscard]] TSelectorNode& Root() const { return *Form->SumLevModel->Root(); }
    // A node by its label path below the root ("Delaware", "Delaware/Kent"), decoded.
    [[nodiscard]] TSelectorNode& Node(const std::string& path) const {
        TSelectorNode* node = &Root();
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t slash = path.find('/', start);
            const std::string label =
                path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            TSelectorNode* next = nullptr;
            for (std::size_t i = 0; i < node->ChildCount(); ++i)
                if (Cp1252ToUtf8(node->Child(i).Text(LabelTLC)) == label) next = &node->Child(i);
            if (!next) throw std::runtime_error("no node " + path);
            node = next;
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        return *node;
    }

    // A mouse click on a node's tick image, or on its label.
    void ClickTick(const TSelectorNode& node) const {
        ShowNode(node);
        QTest::mouseClick(Form->SumLevTL->viewport(), Qt::LeftButton, {},
                          Form->SumLevTL->StateImageRectOf(node).center());
    }
    void ClickLabel(const TSelectorNode& node) const {
        ShowNode(node);
        const QRect cell = Form->SumLevTL->visualRect(Form->SumLevModel->IndexOf(node));
        QTest::mouseClick(Form->SumLevTL->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 50, cell.center().y()));
    }
    void ShowNode(const TSelectorNode& node) const {
        for (TSelectorNode* up = node.Parent(); up && up->Parent(); up = up->Parent())
            Form->SumLevTL->expand(Form->SumLevModel->IndexOf(*up));
        Form->SumLevTL->scrollTo(Form->SumLevModel->IndexOf(node));
        QCoreApplication::processEvents();
    }

    // The grid row of a layer abbreviation, and clicks on its Show box and "C" button.
    [[nodiscard]] int GridRow(const std::string& abrev) const {
        for (int i = 0; i <= LastLayerIndex; ++i)
            if (Layers[static_cast<std::size_t>(i)].Abrev == abrev) return Form->SGModel->RowOfLayer(i);
        return -1;
    }
    void ClickGridCell(int row, int column) const {
        Form->SG->scrollTo(Form->SGModel->index(row, column));
        QCoreApplication::processEvents();
        QTest::mouseClick(Form->SG->viewport(), Qt::LeftButton, {}, Form->SG->CellRect(row, column).center());
    }
    void ClickShow(const std::string& abrev) const { ClickGridCell(GridRow(abrev), TLayerGridModel::ShowColumn); }

    void ShowPage(TMainForm::TPage page) const { Form->CensusPageControl->setCurrentIndex(page); }

    // The labels of SelectedCounties as "State/County".
    [[nodiscard]] static std::vector<std::string> Selection() {
        std::vector<std::string> labels;
        for (const auto& county : SelectedCounties) labels.push_back(county.StateName + "/" + county.CountyName);
        return labels;
    }

    TConfigHome Config;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<TShapeBrowserForm> Browser;
    TUiMap* Map = nullptr;
    std::vector<std::string> Messages;
    std::vector<std::optional<QColor>> ColorAnswers;
    std::vector<QColor> DialogInitialColors;
    std::vector<std::string> OpenedUrls;
    // What the desktop answers when asked to open an address.
    bool DesktopOpens = true;
    // The folder chooser's answers, in turn (none left: cancelled), and the
    // folders it opened on. While it is up, WhileBoxOpen hears FolderChooserName.
    std::vector<std::optional<QString>> FolderAnswers;
    std::vector<std::string> FolderChooserStarts;
    static constexpr const char* FolderChooserName = "folder chooser";
    // The save dialog's answers, in turn (none left: cancelled), and the
    // files and filters it opened with. While it is up, WhileBoxOpen hears SaveDialogName.
    std::vector<std::optional<TSaveFileChoice>> SaveAnswers;
    std::vector<std::string> SaveDialogStarts;
    std::vector<std::string> SaveDialogFilters;
    static constexpr const char* SaveDialogName = "save dialog";
    std::function<void(const std::string& box)> WhileBoxOpen;

private:
    bool nestedBoxes = false;
    TTempDir ownCache;
    std::optional<TScopedEnvironment> cacheHome;
};

// Shows only the layers named (and updates nothing else).
inline void ShowOnly(std::initializer_list<const char*> abrevs) {
    for (auto& layer : Layers) layer.Show = false;
    for (const char* abrev : abrevs)
        for (int i = 0; i <= LastLayerIndex; ++i)
            if (Layers[static_cast<std::size_t>(i)].Abrev == abrev) Layers[static_cast<std::size_t>(i)].Show = true;
}

// The window's map as the Qt canvas (a harness made with RecordingMap = false).
inline TMapCanvas& CanvasOf(const TFormHarness& h) {
    auto* canvas = dynamic_cast<TMapCanvas*>(h.Form->Map());
    if (!canvas) throw std::runtime_error("the window has no map canvas");
    return *canvas;
}

}  // namespace Orvex::Test
