#pragma once

#include <QCheckBox>
#include <QTextDocument>

namespace Orvex {

// A check box whose caption is simple markup (<FONT color=...>, <B>), drawn
// as rich text beside the tick box. A click anywhere on the box or its
// caption toggles it, as on a plain check box.
class TMarkupCheckBox : public QCheckBox {
public:
    explicit TMarkupCheckBox(const QString& markup, QWidget* parent = nullptr);

    // The caption as given, and as the user reads it.
    [[nodiscard]] QString Markup() const { return markup; }
    [[nodiscard]] QString PlainCaption() const { return caption.toPlainText(); }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;

private:
    [[nodiscard]] int CaptionLeft() const;

    QString markup;
    QTextDocument caption;
};

}  // namespace Orvex
