/*
 * Builds the status bar's three panels in order (progress, pointer readout and message), with only
 * the message panel stretching; the setters pass their values straight to the panels.
 */
#include "ui/TStatusBar.h"

#include <algorithm>

#include "ui/UiSupport.h"

namespace Orvex {

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName("SB");
    setFixedHeight(19);
    setFont(MakeFont("Tahoma", 8));
    setSizeGripEnabled(false);
    setStyleSheet("QStatusBar::item { border: 1px solid #A0A0A0; }");

    Panel0 = new QProgressBar(this);
    Panel0->setObjectName("SBProgress");
    Panel0->setRange(0, 100);
    Panel0->setValue(0);
    Panel0->setTextVisible(true);
    Panel0->setAlignment(Qt::AlignCenter);
    Panel0->setFixedWidth(150);
    Panel0->setStyleSheet(
        "QProgressBar { border: 0px; background: white; color: black; }"
        "QProgressBar::chunk { background-color: #8094A0; }");

    Panel1 = new QLabel(this);
    Panel1->setObjectName("SBPointer");
    Panel1->setTextFormat(Qt::PlainText);
    // 153 pixels as designed, wider where the font needs it for a full readout.
    const int readout =
        Panel1->fontMetrics().horizontalAdvance(QString::fromUtf8(" Lat. -90.000\u00B0 / Lon. -180.000\u00B0 "));
    Panel1->setFixedWidth(std::max(153, readout + 8));

    Panel2 = new QLabel(this);
    Panel2->setObjectName("SBMessage");
    Panel2->setTextFormat(Qt::RichText);
    Panel2->setMinimumWidth(500);

    addWidget(Panel0);
    addWidget(Panel1);
    // Stretch factor 1 gives the message panel whatever width the other two leave.
    addWidget(Panel2, 1);
}

void TStatusBar::SetProgress(int percent) {
    // The panel shows the value clamped to 0 to 100, while the signal carries it unclamped: 130
    // shows 100 but emits 130.
    Panel0->setValue(std::clamp(percent, 0, 100));
    emit ProgressSet(percent);
}

void TStatusBar::SetPointerText(const QString& text) { Panel1->setText(text); }

void TStatusBar::SetMessage(const QString& markup) { Panel2->setText(markup); }

}  // namespace Orvex
