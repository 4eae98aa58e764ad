/*
 * Draws a check box whose caption is a QTextDocument built from markup: the style paints the tick
 * box with an empty label, then the document is drawn beside it. CaptionLeft gives the x where the
 * caption starts, and sizeHint and paintEvent both use it, so the measured and the drawn caption
 * line up. A font change rebuilds the document from the stored markup and tells the layout to ask
 * for the size again.
 */
#include "ui/TMarkupCheckBox.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>
#include <cmath>

namespace Orvex {

TMarkupCheckBox::TMarkupCheckBox(const QString& markup, QWidget* parent) : QCheckBox(parent), markup(markup) {
    // No document margin, so the document's size is the text alone; sizeHint adds its own 2 px.
    caption.setDocumentMargin(0);
    caption.setDefaultFont(font());
    // The default font is set before the markup is parsed, so text without a font of its own takes
    // the widget's font.
    caption.setHtml(markup);
    // The plain text doubles as the accessible name and the tests' handle.
    setAccessibleName(caption.toPlainText());
}

int TMarkupCheckBox::CaptionLeft() const {
    return style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
           style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
}

QSize TMarkupCheckBox::sizeHint() const {
    const QSizeF text = caption.size();
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    // Width is indicator + label spacing + caption width rounded up + 2; an indicator of 13, a
    // spacing of 4 and a caption 80.3 wide give 13 + 4 + 81 + 2 = 100. Height is the taller of
    // indicator and caption, plus 2.
    return {CaptionLeft() + static_cast<int>(std::ceil(text.width())) + 2,
            std::max(indicator, static_cast<int>(std::ceil(text.height()))) + 2};
}

void TMarkupCheckBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // With the text emptied, the style draws only the box; the caption comes from the document
    // below.
    option.text.clear();
    painter.drawControl(QStyle::CE_CheckBox, option);

    const QSizeF text = caption.size();
    // The caption's top sits at half the spare height, which centres it vertically.
    painter.translate(CaptionLeft(), (height() - text.height()) / 2.0);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.palette.setColor(
        QPalette::Text, palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    caption.documentLayout()->draw(&painter, context);
}

// The whole widget rectangle counts as the button, so a click on the caption toggles it too.
bool TMarkupCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void TMarkupCheckBox::changeEvent(QEvent* event) {
    QCheckBox::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        caption.setDefaultFont(font());
        caption.setHtml(markup);
        // The new font changes sizeHint, so the layout must query it again.
        updateGeometry();
    }
}

}  // namespace Orvex
