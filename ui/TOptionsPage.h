#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QWidget>

#include "app/C_Global.h"
#include "ui/TMarkupCheckBox.h"

namespace Orvex {

// The "Options" page (OptionTS): the naming-convention group (prefix, six
// options, and a preview of the names an export writes) and the group of the
// two colours that highlight a picked shape, each with its sample and its "C"
// button. The buttons are served by the main window's ToolButtonClick, which
// owns the shared colour dialog. Under them, the map drawing group: smooth
// (antialiased) drawing and the opacity of polygon fills, which the main
// window applies to the map and remembers.
//
// Every edit of the prefix and every change of an option box goes to the
// settings in memory at once and refreshes the preview; there is no OK step.
// Until InitializeOptions has finished (OptionsLoaded), changes raised by the
// controls are ignored, so loading them never copies half-loaded controls back.
//
// The prefix becomes part of file names: the edit refuses '/' and NUL as they
// are typed or pasted, and says why in PrefixReasonLabel until the next
// change it accepts.
class TOptionsPage : public QWidget {
    Q_OBJECT

public:
    explicit TOptionsPage(QWidget* parent = nullptr);

    // Loads the naming controls from the settings. A stored prefix holding a
    // character no file name can hold loses it, and the reason is shown.
    void InitializeOptions();
    // Copies the naming controls into the settings and refreshes the preview.
    void FileNameConventionChange();
    // Widens both group boxes to the page: page width - left edge of ShapefileOptionGB - 5.
    void FitGroupBoxes();

    // Why text cannot be part of a file name ("A file name cannot hold '/'"),
    // or empty when it can.
    [[nodiscard]] static QString FileNameRefusal(const QString& text);

    void SetFillSample(TColor color);
    void SetLineSample(TColor color);

    QGroupBox* ShapefileOptionGB = nullptr;
    QLineEdit* AddPrefixEB = nullptr;
    QLabel* PrefixReasonLabel = nullptr;
    TMarkupCheckBox* AddYearCB = nullptr;
    TMarkupCheckBox* AddEditionCB = nullptr;
    TMarkupCheckBox* UseStateFIPSCB = nullptr;
    TMarkupCheckBox* UseStateNameCB = nullptr;
    TMarkupCheckBox* UseCountyFIPSCB = nullptr;
    TMarkupCheckBox* UseLayerAbrevCB = nullptr;
    QFrame* PreviewPanel = nullptr;
    QLabel* SHPNameLabel = nullptr;
    QLabel* DBFNameLabel = nullptr;
    QLabel* SHXNameLabel = nullptr;

    QGroupBox* SelectColorGB = nullptr;
    QFrame* SelectFillColorShape = nullptr;
    QFrame* SelectLineColorShape = nullptr;
    QToolButton* SelectFillColorTB = nullptr;
    QToolButton* SelectLineColorTB = nullptr;

    QGroupBox* MapDrawingGB = nullptr;
    QCheckBox* SmoothDrawingCB = nullptr;
    QSpinBox* FillOpacitySE = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildNamingGroup();
    void ShowPrefixReason(const QString& reason);
    void BuildColourGroup();
    void BuildMapDrawingGroup();
};

}  // namespace Orvex
