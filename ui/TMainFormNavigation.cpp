// The main window's keyboard commands, cursor mode buttons, view history
// commands, map labels and the selector's double click that shows a county.
#include <QMenuBar>
#include <algorithm>
#include <optional>

#include "app/C_Global.h"
#include "app/TSelectorTree.h"
#include "app/TextEncoding.h"
#include "app/ViewerSettings.h"
#include "map/TLabelledLayers.h"
#include "ui/TLayerGridView.h"
#include "ui/TMainForm.h"
#include "ui/TSelectorTreeModel.h"
#include "ui/TSelectorTreeView.h"
#include "ui/TShapeBrowserForm.h"
#include "ui/TStatusBar.h"

namespace Orvex {

namespace {

// The summary level of a county in the selector.
constexpr const char* CountyLevel = "50";

// A window-wide command of the keyboard, not shown anywhere.
QAction* KeyCommand(QWidget& window, const char* name, const QKeySequence& key) {
    // Because the action belongs to the window and is added to it, its key works wherever the
    // focus is inside the window, even though the action appears in no menu or toolbar.
    auto* action = new QAction(&window);
    action->setObjectName(name);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    window.addAction(action);
    return action;
}

// The smallest box holding both.
TMapBox Union(const TMapBox& a, const TMapBox& b) {
    // Each bound takes the outer value: (0,0,2,2) and (1,-1,3,1) give (0,-1,3,2).
    return {std::min(a.MinX, b.MinX), std::min(a.MinY, b.MinY), std::max(a.MaxX, b.MaxX), std::max(a.MaxY, b.MaxY)};
}

}  // namespace

// ZoomInTB, ZoomOutTB, PanTB, SelectTB, SumLevTL and SG are dereferenced here, so they must
// already exist. The mode keys only reach a map widget later, through WireMapNavigation.
void TMainForm::BuildNavigation() {
    // The cursor modes: one checked at a time, each with its key on the map.
    CursorModeGroup = new QActionGroup(this);
    // Checking one mode button unchecks the one checked before it.
    CursorModeGroup->setExclusive(true);
    const std::pair<QAction*, Qt::Key> modes[] = {
        {ZoomInTB, Qt::Key_Z}, {ZoomOutTB, Qt::Key_X}, {PanTB, Qt::Key_P}, {SelectTB, Qt::Key_S}};
    for (const auto& [action, key] : modes) {
        action->setCheckable(true);
        action->setShortcut(QKeySequence(key));
        // Letters belong to the map only: elsewhere they are typed.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The tooltip falls back to the what's-this text, and then gets the key added to it: a
        // hint "Pan" becomes "Pan (P)".
        const QString hint = action->toolTip().isEmpty() ? action->whatsThis() : action->toolTip();
        action->setToolTip(QString("%1 (%2)").arg(hint, QKeySequence(key).toString(QKeySequence::NativeText)));
        CursorModeGroup->addAction(action);
    }
    // Zoom In is the starting mode; a map wired later checks its own mode through ShowCursorMode.
    ZoomInTB->setChecked(true);

    // Esc and F1 run through ReportErrors, so a failure shows in a message box instead of leaving
    // the slot.
    StopKey = KeyCommand(*this, "StopKey", QKeySequence(Qt::Key_Escape));
    connect(StopKey, &QAction::triggered, this, [this] { ReportErrors([this] { StopKeyPress(); }); });
    HelpKey = KeyCommand(*this, "HelpKey", QKeySequence(Qt::Key_F1));
    connect(HelpKey, &QAction::triggered, this, [this] { ReportErrors([this] { ShowHelpPage(); }); });

    QMenu* view1 = ViewMenu();
    // The separator goes in only when the menu already holds items, such as the overlay switches.
    if (!view1->isEmpty()) view1->addSeparator();
    ZoomBack1 = view1->addAction("Zoom &Back");
    ZoomBack1->setObjectName("ZoomBack1");
    ZoomBack1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    connect(ZoomBack1, &QAction::triggered, this, [this] { ReportErrors([this] { ZoomBack1Click(); }); });
    ZoomForward1 = view1->addAction("Zoom &Forward");
    ZoomForward1->setObjectName("ZoomForward1");
    ZoomForward1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    connect(ZoomForward1, &QAction::triggered, this, [this] { ReportErrors([this] { ZoomForward1Click(); }); });
    // With no map yet, Map() is null and both history commands start disabled.
    UpdateViewHistoryCommands();
    BuildLabelCommands();

    // A null node is ignored; the node is used at once inside ReportErrors.
    connect(SumLevTL, &TSelectorTreeView::NodeDoubleClicked, this, [this](TSelectorNode* node) {
        if (node) ReportErrors([&] { SumLevTLDoubleClick(*node); });
    });
}

void TMainForm::BuildLabelCommands() {
    labelledLayers = LabelledLayersFrom(ReadViewerString(LabelledLayersValue));
    QMenu* view1 = ViewMenu();
    view1->addSeparator();
    Labels1 = view1->addAction("La&bels");
    Labels1->setObjectName("Labels1");
    Labels1->setCheckable(true);
    // An unset value reads as 1, so labels are on at the first start.
    Labels1->setChecked(ReadViewerInteger(ShowLabelsValue).value_or(1) != 0);
    // Labels are applied before the setting is written; this also runs when SetLayerLabelled
    // checks Labels1.
    connect(Labels1, &QAction::toggled, this, [this](bool checked) {
        ReportErrors([&] {
            ApplyMapLabels();
            WriteViewerInteger(ShowLabelsValue, checked ? 1 : 0);
        });
    });

    SG->CanLabel = [](int index) {
        return index >= 0 && index <= LastLayerIndex && CanLabelLayer(Layers[index].Abrev);
    };
    // This reports the user's per-layer choice whatever the state of Labels1.
    SG->IsLabelled = [this](int index) {
        return index >= 0 && index <= LastLayerIndex && labelledLayers.contains(Layers[index].Abrev);
    };
    connect(SG, &TLayerGridView::LabelsToggled, this,
            [this](int index, bool shown) { ReportErrors([&] { SetLayerLabelled(index, shown); }); });
}

void TMainForm::SetLayerLabelled(int index, bool shown) {
    // An index outside the layer table changes nothing; inserting a layer already in the set is
    // harmless.
    if (index < 0 || index > LastLayerIndex) return;
    const std::string& abrev = Layers[index].Abrev;
    if (shown)
        labelledLayers.insert(abrev);
    else
        labelledLayers.erase(abrev);
    ApplyMapLabels();
    // Asking for a layer's labels while all labels are off shows them all again.
    if (shown) Labels1->setChecked(true);
    WriteViewerString(LabelledLayersValue, LabelledLayersText(labelledLayers));
}

void TMainForm::ApplyMapLabels() {
    // Either may not exist yet during start-up. With Labels1 off the engine gets an empty set, but
    // labelledLayers is kept, so turning labels back on restores the same layers.
    if (engine && Labels1) engine->SetLabelledLayers(Labels1->isChecked() ? labelledLayers : std::set<std::string>());
}

void TMainForm::WireMapNavigation(TMap& map) {
    // The callback is assigned, so it replaces any earlier one on this map.
    map.OnViewChanged = [this] { UpdateViewHistoryCommands(); };
    // The mode keys have the widget-with-children context, so they fire only while this widget or
    // one of its children has focus; a map that is not a QWidget gets no keys.
    if (auto* widget = dynamic_cast<QWidget*>(&map)) widget->addActions(CursorModeGroup->actions());
    ShowCursorMode(map.CursorMode());
    ZoomBack1->setEnabled(map.CanZoomBack());
    ZoomForward1->setEnabled(map.CanZoomForward());
}

void TMainForm::ShowCursorMode(TCursorMode mode) {
    const std::pair<TCursorMode, QAction*> buttons[] = {{TCursorMode::ZoomIn, ZoomInTB},
                                                        {TCursorMode::ZoomOut, ZoomOutTB},
                                                        {TCursorMode::Pan, PanTB},
                                                        {TCursorMode::Select, SelectTB}};
    // A mode missing from this list leaves the buttons as they are.
    for (const auto& [each, action] : buttons)
        if (each == mode) action->setChecked(true);
}

void TMainForm::StopKeyPress() {
    // When idle, a stop asked for now would end the next run at its start.
    if (RunActive()) StopRequested = true;
}

void TMainForm::ShowHelpPage() { CensusPageControl->setCurrentIndex(HelpPage); }

void TMainForm::ZoomBack1Click() {
    if (TMap* map = Map()) map->ZoomBack();
    // This runs even without a map, so the commands still end up disabled.
    UpdateViewHistoryCommands();
}

void TMainForm::ZoomForward1Click() {
    if (TMap* map = Map()) map->ZoomForward();
    UpdateViewHistoryCommands();
}

void TMainForm::UpdateViewHistoryCommands() {
    TMap* map = Map();
    ZoomBack1->setEnabled(map && map->CanZoomBack());
    ZoomForward1->setEnabled(map && map->CanZoomForward());
}

void TMainForm::SumLevTLDoubleClick(TSelectorNode& node) {
    TMap* map = Map();
    // Only county nodes (summary level "50") are handled; any other node does nothing and shows no
    // message.
    if (!map || node.Text(SumLevTLC) != CountyLevel) return;
    const std::string stateFIPS = Cp1252ToUtf8(node.Text(StateNumTLC));
    const std::string countyFIPS = Cp1252ToUtf8(node.Text(CountyNumTLC));
    std::optional<TMapBox> shown;
    // Each drawn layer whose file belongs to this state and county adds its extent to the union;
    // layers without extents are passed over.
    for (int position = 0; position < map->NumLayers(); ++position) {
        const int handle = map->LayerHandle(position);
        if (!IsCountyLayerFile(map->LayerFileName(handle), stateFIPS, countyFIPS)) continue;
        if (const auto box = map->LayerExtents(handle)) shown = shown ? Union(*shown, *box) : *box;
    }
    // The map zooms to the union, so a county drawn in several layers is shown whole.
    if (shown)
        map->ZoomToBox(*shown);
    else
        SB->SetMessage(QString::fromStdString(Cp1252ToUtf8(node.Text(LabelTLC))).toHtmlEscaped() +
                       " is not drawn on the map");
}

}  // namespace Orvex
