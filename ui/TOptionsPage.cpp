/*
 * Builds the Options page from three group boxes stacked at fixed heights whose widths follow the
 * page, and ties its naming controls to the SF settings values. Each toggle of an option box and
 * each accepted prefix edit runs FileNameConventionChange. That call copies every naming control
 * into the settings and rebuilds the three preview names. OptionsLoaded holds this back while
 * InitializeOptions fills the controls. The prefix validator, the load-time cleanup and
 * FileNameRefusal share one rule that refuses '/' and NUL, and the reason for a refusal is shown
 * beside the edit. SetFillSample and SetLineSample paint the colour samples through style sheets.
 */
#include "ui/TOptionsPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>
#include <limits>

#include "export/BuildShapeFileName.h"
#include "ui/UiSupport.h"

namespace Orvex {

namespace {

// Pixel offsets: the first group's left and top edge, and the gap between groups.
constexpr int GroupLeft = 8;
constexpr int GroupTop = 8;
constexpr int GroupGap = 8;

// Shared by all three groups. margin-top leaves room for the title, which sits in that margin 8 px
// from the left. The bold weight is for the title, so each child control sets font-weight: normal
// itself.
const QString GroupStyle =
    "QGroupBox { background-color: rgb(211,211,211); font-weight: bold; border: 1px solid #A0A0A0;"
    " margin-top: 8px; } QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0px 2px; }";

void Paint(QFrame* sample, TColor color) {
    // The colour goes in as its #rrggbb name, with a black 1 px border around the sample.
    sample->setStyleSheet(
        QString("QFrame { background-color: %1; border: 1px solid black; }").arg(ToQColor(color).name()));
}

// Refuses any text a file name cannot hold, and keeps the reason of the last
// refusal for the page to show.
class TFileNamePartValidator : public QValidator {
public:
    using QValidator::QValidator;

    // Only Acceptable or Invalid is returned, never Intermediate, so QLineEdit drops the whole
    // keystroke or paste and emits inputRejected. The cursor position is not used.
    State validate(QString& input, int&) const override {
        const QString refusal = TOptionsPage::FileNameRefusal(input);
        if (refusal.isEmpty()) return Acceptable;
        // The reason is stored before returning because the inputRejected handler reads it
        // straight afterwards; the member is mutable because validate is const.
        lastRefusal = refusal;
        return Invalid;
    }
    [[nodiscard]] QString LastRefusal() const { return lastRefusal; }

private:
    mutable QString lastRefusal;
};

// The text without the characters a file name cannot hold.
QString WithoutRefusedCharacters(QString text) {
    // These are the same two characters FileNameRefusal rejects. If one list changes, the other
    // must change with it, or a cleaned stored prefix could still be refused.
    text.remove(QChar('/'));
    text.remove(QChar(u'\0'));
    return text;
}

}  // namespace

TOptionsPage::TOptionsPage(QWidget* parent) : QWidget(parent) {
    // The page's object name is "OptionTS".
    setObjectName("OptionTS");
    BuildNamingGroup();
    BuildColourGroup();
    BuildMapDrawingGroup();

    // The groups keep their designed heights, one under the other; their
    // widths follow the page (FitGroupBoxes).
    ShapefileOptionGB->setGeometry(GroupLeft, GroupTop, 600, ShapefileOptionGB->sizeHint().height());
    // QRect::bottom is top + height - 1, so bottom() + 1 is the first free row. A box at y 8 with
    // height 200 has bottom 207, so the next box's top is 208 + 8 = 216.
    SelectColorGB->setGeometry(GroupLeft, ShapefileOptionGB->geometry().bottom() + 1 + GroupGap, 600,
                               SelectColorGB->sizeHint().height());
    MapDrawingGB->setGeometry(GroupLeft, SelectColorGB->geometry().bottom() + 1 + GroupGap, 600,
                              MapDrawingGB->sizeHint().height());
    // The page is never made shorter than the last group plus one gap.
    setMinimumHeight(MapDrawingGB->geometry().bottom() + GroupGap);
}

void TOptionsPage::BuildNamingGroup() {
    ShapefileOptionGB = new QGroupBox(" TIGER/Shapefile Naming Convention ", this);
    ShapefileOptionGB->setObjectName("ShapefileOptionGB");
    ShapefileOptionGB->setStyleSheet(GroupStyle);
    auto* lines = new QVBoxLayout(ShapefileOptionGB);
    // The 20 px top margin keeps the controls clear of the group title.
    lines->setContentsMargins(10, 20, 10, 10);
    lines->setSpacing(6);

    // Makes a markup check box in the naming group whose every toggle runs
    // FileNameConventionChange.
    const auto box = [this](const char* name, const QString& markup) {
        auto* check = new TMarkupCheckBox(markup, ShapefileOptionGB);
        check->setObjectName(name);
        check->setStyleSheet("font-weight: normal;");
        // toggled, not clicked: a change made by code counts as a change too,
        // which is what the OptionsLoaded guard is there for.
        connect(check, &QCheckBox::toggled, this, [this] { FileNameConventionChange(); });
        return check;
    };

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    auto* prefixLabel = new QLabel("File Prefix :", ShapefileOptionGB);
    prefixLabel->setObjectName("AddPrefixLabel");
    prefixLabel->setStyleSheet("font-weight: normal;");
    AddPrefixEB = new QLineEdit(ShapefileOptionGB);
    AddPrefixEB->setObjectName("AddPrefixEB");
    AddPrefixEB->setFrame(false);
    // QLineEdit's default limit is 32767 characters; raising it to the int maximum leaves the
    // validator as the only check on the prefix.
    AddPrefixEB->setMaxLength(std::numeric_limits<int>::max());
    AddPrefixEB->setFixedWidth(120);
    AddPrefixEB->setStyleSheet("font-weight: normal; background: white; border: 1px solid #808080;");
    prefixLabel->setBuddy(AddPrefixEB);
    // The validator is a child of the edit and lives as long as the edit, so the raw pointer
    // captured by the inputRejected handler stays valid.
    auto* validator = new TFileNamePartValidator(AddPrefixEB);
    AddPrefixEB->setValidator(validator);
    PrefixReasonLabel = new QLabel(ShapefileOptionGB);
    PrefixReasonLabel->setObjectName("PrefixReasonLabel");
    // Plain text, so a reason is shown exactly as written.
    PrefixReasonLabel->setTextFormat(Qt::PlainText);
    PrefixReasonLabel->setStyleSheet("font-weight: normal; color: #C00000;");
    PrefixReasonLabel->hide();
    // The text is left unchanged on a rejection; only the reason is shown.
    connect(AddPrefixEB, &QLineEdit::inputRejected, this,
            [this, validator] { ShowPrefixReason(validator->LastRefusal()); });
    // Fires only for text the validator accepted, and also for setText in InitializeOptions.
    // Either way the old reason is cleared first.
    connect(AddPrefixEB, &QLineEdit::textChanged, this, [this] {
        ShowPrefixReason({});
        FileNameConventionChange();
    });
    AddYearCB = box("AddYearCB", "Add Year");
    AddEditionCB = box("AddEditionCB", "Add Edition");
    first->addWidget(prefixLabel);
    first->addWidget(AddPrefixEB);
    first->addWidget(PrefixReasonLabel);
    first->addSpacing(12);
    first->addWidget(AddYearCB);
    first->addWidget(AddEditionCB);
    first->addStretch();
    lines->addLayout(first);

    UseStateFIPSCB = box("UseStateFIPSCB",
                         "Use <FONT color=\"#0000FF\">State FIPS</FONT> Instead of <FONT color=\"#0000FF\" >State "
                         "Label</FONT> (e.g: 06 Instead of CA or California)");
    UseStateNameCB = box("UseStateNameCB",
                         "Use <FONT color=\"#0000FF\">State Name</FONT> Instead of <FONT color=\"#0000FF\" >State "
                         "Code</FONT> (e.g: California Instead of CA)");
    UseCountyFIPSCB = box("UseCountyFIPSCB",
                          "Use <FONT color=\"#0000FF\">County FIPS</FONT> Instead of <FONT color=\"#0000FF\">County "
                          "Label</FONT> (e.g: 97 Instead of Sonoma)");
    UseLayerAbrevCB = box("UseLayerAbrevCB",
                          "Use <FONT color=\"#0000FF\">Layer Abbreviation</FONT> Instead of <FONT "
                          "color=\"#0000FF\">Layer Long Name</FONT> (e.g: BLK Instead of Block Group)");
    // With left alignment each long option keeps its size-hint width instead of stretching across
    // the group.
    for (QWidget* check : {UseStateFIPSCB, UseStateNameCB, UseCountyFIPSCB, UseLayerAbrevCB})
        lines->addWidget(check, 0, Qt::AlignLeft);

    PreviewPanel = new QFrame(ShapefileOptionGB);
    PreviewPanel->setObjectName("PreviewPanel");
    PreviewPanel->setStyleSheet(
        "QFrame#PreviewPanel { background-color: rgb(255,255,196); border: 1px solid #A0A0A0; }");
    auto* preview = new QVBoxLayout(PreviewPanel);
    preview->setContentsMargins(8, 6, 8, 6);
    preview->setSpacing(2);
    // Adds one read-only preview line to the yellow panel.
    const auto nameLabel = [this, preview](const char* name) {
        auto* label = new QLabel(PreviewPanel);
        label->setObjectName(name);
        // The names hold the user's prefix: shown as typed, never as markup.
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet("font-weight: normal; background: transparent; border: none;");
        // Selectable, so the user can copy an example name.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        preview->addWidget(label);
        return label;
    };
    SHPNameLabel = nameLabel("SHPNameLabel");
    DBFNameLabel = nameLabel("DBFNameLabel");
    SHXNameLabel = nameLabel("SHXNameLabel");
    lines->addSpacing(4);
    lines->addWidget(PreviewPanel);
}

void TOptionsPage::BuildColourGroup() {
    // In a group title "&&" shows a single '&'; one '&' would mark a mnemonic.
    SelectColorGB = new QGroupBox(" Shape Select Fill && Line Colors ", this);
    SelectColorGB->setObjectName("SelectColorGB");
    SelectColorGB->setStyleSheet(GroupStyle);

    auto* colours = new QGridLayout(SelectColorGB);
    colours->setContentsMargins(10, 20, 10, 10);
    colours->setHorizontalSpacing(6);
    // Fills one grid row with label, sample and "C" button, and stores the sample and button into
    // the member pointers passed by reference.
    const auto row = [&](int line, const QString& markup, const char* sampleName, const char* buttonName,
                         QFrame*& sample, QToolButton*& button) {
        auto* label = new QLabel(markup, SelectColorGB);
        label->setTextFormat(Qt::RichText);
        label->setStyleSheet("font-weight: normal;");
        sample = new QFrame(SelectColorGB);
        sample->setObjectName(sampleName);
        sample->setFixedSize(35, 17);
        button = new QToolButton(SelectColorGB);
        button->setObjectName(buttonName);
        button->setText("C");
        button->setFixedSize(17, 17);
        colours->addWidget(label, line, 0);
        colours->addWidget(sample, line, 1);
        colours->addWidget(button, line, 2);
    };
    row(0,
        "Use This Color to Highlight Selected <FONT color=\"#0000FF\">POLYGON</FONT> Shapes : ", "SelectFillColorShape",
        "SelectFillColorTB", SelectFillColorShape, SelectFillColorTB);
    row(1, "Use This Color to Highlight Selected <FONT color=\"#0000FF\">LINE</FONT> Shapes : ", "SelectLineColorShape",
        "SelectLineColorTB", SelectLineColorShape, SelectLineColorTB);
    // The empty stretching fourth column keeps the three used columns packed to the left.
    colours->setColumnStretch(3, 1);
}

void TOptionsPage::BuildMapDrawingGroup() {
    MapDrawingGB = new QGroupBox(" Map Drawing ", this);
    MapDrawingGB->setObjectName("MapDrawingGB");
    MapDrawingGB->setStyleSheet(GroupStyle);
    auto* line = new QHBoxLayout(MapDrawingGB);
    line->setContentsMargins(10, 20, 10, 10);
    line->setSpacing(8);
    SmoothDrawingCB = new QCheckBox("Smooth Drawing", MapDrawingGB);
    SmoothDrawingCB->setObjectName("SmoothDrawingCB");
    SmoothDrawingCB->setStyleSheet("font-weight: normal;");
    SmoothDrawingCB->setToolTip("Draw the map with smooth (antialiased) edges");
    auto* opacityLabel = new QLabel("Fill opacity :", MapDrawingGB);
    opacityLabel->setStyleSheet("font-weight: normal;");
    FillOpacitySE = new QSpinBox(MapDrawingGB);
    FillOpacitySE->setObjectName("FillOpacitySE");
    // The opacity is a whole percentage from 0 to 100 and starts at 100, a fully opaque fill.
    FillOpacitySE->setRange(0, 100);
    FillOpacitySE->setSuffix(" %");
    FillOpacitySE->setValue(100);
    FillOpacitySE->setToolTip("How much of a polygon's fill covers the layers under it");
    FillOpacitySE->setStyleSheet("font-weight: normal;");
    opacityLabel->setBuddy(FillOpacitySE);
    line->addWidget(SmoothDrawingCB);
    line->addSpacing(12);
    line->addWidget(opacityLabel);
    line->addWidget(FillOpacitySE);
    line->addStretch();
}

void TOptionsPage::InitializeOptions() {
    // While this is false, the signals raised by setText and setChecked below write nothing back.
    OptionsLoaded = false;
    const QString stored = QString::fromStdString(SFPrefix);
    // A stored "a/b" becomes "ab", and SFPrefix is overwritten so the settings match what the edit
    // shows.
    const QString prefix = WithoutRefusedCharacters(stored);
    AddPrefixEB->setText(prefix);
    SFPrefix = prefix.toStdString();
    // This must come after setText, whose textChanged has just cleared the label. The reason is
    // worked out from the stored text, so it explains why characters were dropped; for a clean
    // prefix it is empty and the label hides.
    ShowPrefixReason(FileNameRefusal(stored));
    AddYearCB->setChecked(SFYear);
    AddEditionCB->setChecked(SFEdition);
    UseStateFIPSCB->setChecked(SFUseStateFIPS);
    UseStateNameCB->setChecked(SFUseStateName);
    UseCountyFIPSCB->setChecked(SFUseCountyFIPS);
    UseLayerAbrevCB->setChecked(SFUseLayerAbrev);
    OptionsLoaded = true;
}

void TOptionsPage::FileNameConventionChange() {
    // Skips changes raised while the controls are still being loaded.
    if (!OptionsLoaded) return;
    SFPrefix = AddPrefixEB->text().toStdString();
    SFYear = AddYearCB->isChecked();
    SFEdition = AddEditionCB->isChecked();
    SFUseStateFIPS = UseStateFIPSCB->isChecked();
    SFUseStateName = UseStateNameCB->isChecked();
    SFUseCountyFIPS = UseCountyFIPSCB->isChecked();
    SFUseLayerAbrev = UseLayerAbrevCB->isChecked();

    // The example name is built from the settings just copied, converted from UTF-8; the three
    // labels differ only in extension.
    const QString name = FromUtf8(ExampleShapeFileName(CurrentShapeFileNaming()));
    SHPNameLabel->setText(name + ".shp");
    DBFNameLabel->setText(name + ".dbf");
    SHXNameLabel->setText(name + ".shx");
}

QString TOptionsPage::FileNameRefusal(const QString& text) {
    // '/' is tested first, so text holding both characters reports '/'.
    if (text.contains(QChar('/'))) return "A file name cannot hold '/'";
    if (text.contains(QChar(u'\0'))) return "A file name cannot hold a NUL character";
    return {};
}

void TOptionsPage::ShowPrefixReason(const QString& reason) {
    PrefixReasonLabel->setText(reason);
    // An empty reason hides the label, so it takes no room in the prefix row.
    PrefixReasonLabel->setVisible(!reason.isEmpty());
}

void TOptionsPage::FitGroupBoxes() {
    // With a page 700 wide and the first box at x 8 the width is 687; a page narrower than 113
    // still gets 100.
    const int width = std::max(this->width() - ShapefileOptionGB->x() - 5, 100);
    // Only the widths change; the heights set in the constructor stay.
    ShapefileOptionGB->resize(width, ShapefileOptionGB->height());
    SelectColorGB->resize(width, SelectColorGB->height());
    MapDrawingGB->resize(width, MapDrawingGB->height());
}

void TOptionsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Anchored to the left, top and right edges of the page.
    FitGroupBoxes();
}

void TOptionsPage::SetFillSample(TColor color) { Paint(SelectFillColorShape, color); }

void TOptionsPage::SetLineSample(TColor color) { Paint(SelectLineColorShape, color); }

}  // namespace Orvex
