#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>

namespace Orvex {

// The main window's status bar (SB), 19 px high, with three panels:
// 0 a progress bar from 0 to 100 showing its percentage, 150 px;
// 1 the pointer position on the map, plain text, 153 px;
// 2 messages, rendering the markup tags <B> and <FONT color=...>, 500 px.
class TStatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit TStatusBar(QWidget* parent = nullptr);

    void SetProgress(int percent);
    void SetPointerText(const QString& text);
    // Markup, as rich text; texts from the data must be escaped by the caller.
    void SetMessage(const QString& markup);

    [[nodiscard]] int Progress() const { return Panel0->value(); }
    [[nodiscard]] QString PointerText() const { return Panel1->text(); }
    [[nodiscard]] QString Message() const { return Panel2->text(); }

    QProgressBar* Panel0 = nullptr;
    QLabel* Panel1 = nullptr;
    QLabel* Panel2 = nullptr;

signals:
    // Every value given to the progress panel, also when it does not change.
    void ProgressSet(int percent);
};

}  // namespace Orvex
