// Makes the README's picture of the viewer: starts the main window on a
// program directory, ticks a state and some layers with the mouse as a user
// would, picks a shape in select mode, and saves the main window with the
// shape browser over it as a PNG.
//   orvex-screenshot PROGRAM_DIR OUTPUT.png [STATE_NAME] [maps|export|options]
// With "export" the ticked selection is exported and the Export Shapefiles
// page is saved; with "options" the Options page is saved.
// Message boxes are written to standard error instead of waiting for a click.
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <cstdio>

#include "app/C_Global.h"
#include "app/TextEncoding.h"
#include "map/canvas/TMapCanvas.h"
#include "store/FirebirdClient.h"
#include "ui/TExportPage.h"
#include "ui/TLayerGridView.h"
#include "ui/TMainForm.h"
#include "ui/TSelectorTreeView.h"
#include "ui/TShapeBrowserForm.h"

namespace {

using namespace Orvex;

void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

void Click(QWidget* widget, QPoint point) {
    const QPointF local(point);
    const QPointF global(widget->mapToGlobal(point));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    Settle();
}

int LayerIndex(const std::string& abrev) {
    for (int i = 0; i <= LastLayerIndex; ++i)
        if (Layers[static_cast<std::size_t>(i)].Abrev == abrev) return i;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Before the application object starts any thread: the database engine's environment.
    PrepareFirebirdEnvironment();
    const TFirebirdShutdownGuard firebirdShutdown;
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvex-screenshot PROGRAM_DIR OUTPUT.png [STATE_NAME] [maps|export|options]\n");
        return 2;
    }
    const std::string stateName = argc > 3 ? argv[3] : "New Mexico";
    const std::string page = argc > 4 ? argv[4] : "maps";

    TMainFormOptions options;
    options.ProgramDir = QString::fromLocal8Bit(argv[1]);
    options.Hooks.ShowMessage = [](QMessageBox::Icon, const QString& text) {
        std::fprintf(stderr, "orvex-screenshot: %s\n", qPrintable(text));
    };
    TMainForm form(std::move(options));
    TShapeBrowserForm browser;
    form.SetShapeBrowser(&browser);
    form.resize(1280, 800);
    form.show();
    Settle();

    // Tick the state as a whole on its tick box, and open it.
    TSelectorNode* state = nullptr;
    if (TSelectorNode* root = form.SumLevModel->Root())
        for (std::size_t i = 0; i < root->ChildCount(); ++i)
            if (Cp1252ToUtf8(root->Child(i).Text(LabelTLC)) == stateName) state = &root->Child(i);
    if (!state) {
        std::fprintf(stderr, "orvex-screenshot: no state named %s in the selector\n", stateName.c_str());
        return 1;
    }
    form.SumLevTL->expand(form.SumLevModel->IndexOf(*state));
    Settle();
    Click(form.SumLevTL->viewport(), form.SumLevTL->StateImageRectOf(*state).center());

    // Tick the line and point layers in the grid as well.
    for (const char* abrev : {"LKF", "LPT"}) {
        const int row = form.SGModel->RowOfLayer(LayerIndex(abrev));
        if (row < 0) continue;
        form.SG->scrollTo(form.SGModel->index(row, TLayerGridModel::ShowColumn));
        Settle();
        Click(form.SG->viewport(), form.SG->CellRect(row, TLayerGridModel::ShowColumn).center());
    }
    // Show the ticked layers' group at the top of the grid.
    int group = form.SGModel->RowOfLayer(LayerIndex("LKF"));
    while (group > 0 && !form.SGModel->Row(group).Category) --group;
    if (group >= 0)
        form.SG->scrollTo(form.SGModel->index(group, TLayerGridModel::NameColumn), QAbstractItemView::PositionAtTop);

    if (page == "export" || page == "options") {
        form.CensusPageControl->setCurrentIndex(page == "export" ? TMainForm::ExportPage : TMainForm::OptionsPage);
        Settle();
        if (page == "export") {
            form.ExportLayersTB->trigger();
            Settle();
        }
        if (!form.grab().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
            std::fprintf(stderr, "orvex-screenshot: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }

    // Pick the shape in the middle of the map.
    form.SelectTB->trigger();
    if (auto* canvas = dynamic_cast<TMapCanvas*>(form.Map())) Click(canvas, canvas->rect().center());
    // The pointer rests over the map: its position shows in the status bar.
    if (auto* canvas = dynamic_cast<TMapCanvas*>(form.Map())) {
        const QPointF point(canvas->width() * 0.3, canvas->height() * 0.4);
        QMouseEvent move(QEvent::MouseMove, point, canvas->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
    }
    form.DBFBrowseTB->trigger();
    // Bottom right, clear of the legend at the map's top right.
    browser.move(form.geometry().right() - browser.width() - 24, form.geometry().bottom() - browser.height() - 60);
    Settle();

    QPixmap shot = form.grab();
    QPainter painter(&shot);
    painter.drawPixmap(browser.geometry().topLeft() - form.geometry().topLeft(), browser.grab());
    painter.end();
    if (!shot.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "orvex-screenshot: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
