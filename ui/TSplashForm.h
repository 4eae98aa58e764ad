#pragma once

#include <QLabel>
#include <QPixmap>
#include <QWidget>

namespace Orvex {

// The start-up window: borderless, centred, 377 x 61, drawn at opacity 200
// of 255, with the product line (Label1) and a status line (Line2) that the
// start-up sequence writes into while it loads the states.
class TSplashForm : public QWidget {
    Q_OBJECT

public:
    explicit TSplashForm(QWidget* parent = nullptr);

    // Shows the window centred on the screen and paints it at once.
    void ShowNow();
    // Sets the status line and repaints it at once.
    void SetStatusLine(const QString& text);
    [[nodiscard]] QString StatusLine() const { return Line2->text(); }

    QLabel* Label1 = nullptr;
    QLabel* Line2 = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap background;
};

}  // namespace Orvex
