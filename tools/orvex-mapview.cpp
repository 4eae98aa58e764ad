// orvex-mapview: a small window with the map canvas, to look at shapefiles or
// at a county of a program directory drawn through the map engine, before
// the main window exists. Keys: 1 zoom in, 2 zoom out, 3 pan, 4 select
// (a click identifies and prints the attributes), F the full extent.
//
//   orvex-mapview [--size WxH] [--extent X0 Y0 X1 Y1] [--screenshot out.png] FILE.shp...
//   orvex-mapview [--size WxH] [--extent X0 Y0 X1 Y1] [--screenshot out.png] --program-dir DIR
//                 --county STATEFIPS:COUNTYFIPS [--layers CTYCU,LKA,...]
//
// With --screenshot the map is drawn (at the full extent unless --extent
// says otherwise), saved as PNG and the program ends. The county mode writes the draw cache into DIR/Scratch/.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QShortcut>
#include <iostream>

#include "app/C_Global.h"
#include "app/TOrvexError.h"
#include "map/TBrlMapWinGIS.h"
#include "map/canvas/TMapCanvas.h"
#include "store/FirebirdClient.h"
#include "tools/ToolStartup.h"

namespace {

using namespace Orvex;

// Colours by shape type, as the engine colours the catalogue's layers.
void ColourLayer(TMapCanvas& canvas, int handle, int index) {
    static const TMapColor palette[] = {0x0080C0E0, 0x00C06000, 0x000000C0, 0x00408040, 0x00804080};
    const TMapColor color = palette[index % 5];
    switch (canvas.LayerShapeType(handle) % 10) {
        case ShapeTypePolygon:
            canvas.SetShapeLayerFillColor(handle, color);
            canvas.SetShapeLayerLineColor(handle, 0);
            break;
        case ShapeTypeArc:
            canvas.SetShapeLayerLineColor(handle, color);
            break;
        default:
            canvas.SetShapeLayerPointColor(handle, color);
            break;
    }
}

int Run(int argc, char** argv) {
    CLI::App app{"Shows shapefiles, or a county of a program directory, on the map canvas"};
    std::vector<std::string> files;
    std::string programDir, county, layers, screenshot, size = "1280x800";
    app.add_option("FILES", files, "shapefiles to show, in drawing order");
    app.add_option("--program-dir", programDir, "program directory with Data/ (draws through the engine)");
    app.add_option("--county", county, "STATEFIPS:COUNTYFIPS of the county to draw");
    app.add_option("--layers", layers, "layer abbreviations to draw (default: the settings' shown layers)");
    app.add_option("--size", size, "window size WxH");
    app.add_option("--screenshot", screenshot, "save the map as PNG and quit");
    std::vector<double> extent;
    app.add_option("--extent", extent, "show this area instead of the full extent: MINX MINY MAXX MAXY")->expected(4);
    CLI11_PARSE(app, argc, argv);

    int width = 1280, height = 800;
    if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1)
        throw TOrvexError("--size takes WxH, for example 1280x800");

    QApplication application(argc, argv);
    auto owned = std::make_unique<TMapCanvas>();
    TMapCanvas& canvas = *owned;
    canvas.setWindowTitle("Orvex map view");
    canvas.resize(width, height);

    std::unique_ptr<TBrlMapWinGIS> engine;
    if (!programDir.empty()) {
        LoadProgramState("orvex-mapview", {.ProgramDir = programDir});
        ShowOnlyLayers(layers);
        const auto colon = county.find(':');
        if (colon == std::string::npos) throw TOrvexError("--county takes STATEFIPS:COUNTYFIPS");
        engine = std::make_unique<TBrlMapWinGIS>(std::move(owned), ToolDatabaseLogin());
        engine->OnMapStatusMessage = [](TBrlMapWinGIS&, const std::string&, const std::string& stateFIPS,
                                        const std::string&, const std::string& countyFIPS, const std::string& abrev) {
            std::cerr << "drawing " << abrev << " of " << stateFIPS << ":" << countyFIPS << "\n";
        };
        const std::vector<TTigerLayerData> counties = {{county.substr(0, colon), "", county.substr(colon + 1), ""}};
        canvas.LockWindow(true);
        canvas.RemoveAllLayers();
        (void)engine->ProcessLayers(counties, 0, ModeShowShape);
        canvas.ZoomToMaxExtents();
        canvas.LockWindow(false);
    } else {
        if (files.empty()) throw TOrvexError("Give shapefiles, or --program-dir and --county");
        engine = std::make_unique<TBrlMapWinGIS>(std::move(owned), TDatabaseLogin{});
        canvas.LockWindow(true);
        for (std::size_t i = 0; i < files.size(); ++i)
            ColourLayer(canvas, canvas.AddLayer(files[i], true), static_cast<int>(i));
        canvas.ZoomToMaxExtents();
        canvas.LockWindow(false);
    }

    if (extent.size() == 4) canvas.SetExtents({extent[0], extent[1], extent[2], extent[3]});
    if (!screenshot.empty()) {
        if (!canvas.grab().save(QString::fromStdString(screenshot), "PNG"))
            throw TOrvexError("Cannot create file " + screenshot);
        return 0;
    }

    canvas.OnMouseMove = [&](int, int, int x, int y) {
        const TMapPoint p = canvas.PixelToProj(x, y);
        canvas.setWindowTitle(QString("Orvex map view - Lat. %1 / Lon. %2").arg(p.Y, 0, 'f', 3).arg(p.X, 0, 'f', 3));
    };
    canvas.OnMouseUp = [&](int, int, int x, int y) {
        if (canvas.CursorMode() != TCursorMode::Select) return;
        try {
            if (engine->IdentifyAt(x, y, 0x0000FFFF, 0x00FF00FF) == IdentifyNothing) {
                std::cout << "No shape found\n";
                return;
            }
            for (const auto& field : engine->FieldData)
                std::cout << field.FieldName << "\t" << field.FieldValue << "\n";
            std::cout << "\n";
        } catch (const std::exception& error) {
            std::cerr << "orvex-mapview: " << error.what() << "\n";
        }
    };
    const std::pair<const char*, TCursorMode> modes[] = {
        {"1", TCursorMode::ZoomIn}, {"2", TCursorMode::ZoomOut}, {"3", TCursorMode::Pan}, {"4", TCursorMode::Select}};
    for (const auto& [key, mode] : modes)
        QObject::connect(new QShortcut(QKeySequence(key), &canvas), &QShortcut::activated,
                         [&canvas, mode = mode] { canvas.SetCursorMode(mode); });
    QObject::connect(new QShortcut(QKeySequence("F"), &canvas), &QShortcut::activated,
                     [&canvas] { canvas.ZoomToMaxExtents(); });
    canvas.show();
    return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
    // Before the application object starts any thread: the database engine's environment.
    Orvex::PrepareFirebirdEnvironment();
    const Orvex::TFirebirdShutdownGuard firebirdShutdown;
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "orvex-mapview: " << error.what() << "\n";
        return 2;
    }
}
