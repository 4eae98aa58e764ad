/*
 * Builds the borderless, translucent start-up window, with two right-aligned labels drawn over a
 * background image, and lets the caller show it and update its status line while start-up is still
 * running.
 */
#include "ui/TSplashForm.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/UiSupport.h"

namespace Orvex {

TSplashForm::TSplashForm(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    InitUiResources();
    setObjectName("SplashForm");
    setWindowTitle("About Orvex");
    setFixedSize(377, 61);
    // Window opacity is a fraction from 0 to 1, so 200 of 255 is about 0.78.
    setWindowOpacity(200.0 / 255.0);
    background = QPixmap(":/orvex/images/splash.png");

    const QFont small = MakePixelFont("Small Fonts", 9);
    Label1 = new QLabel("Orvex V1.0 - TIGER/Line 2006 First Edition", this);
    Label1->setObjectName("Label1");
    Label1->setFont(small);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label1->setStyleSheet("color: white; background: transparent;");
    Line2 = new QLabel("Loading data for ...", this);
    Line2->setObjectName("Line2");
    Line2->setFont(small);
    Line2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Line2->setStyleSheet("color: red; background: transparent;");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 10, 6);
    layout->setSpacing(2);
    layout->addWidget(Label1);
    layout->addWidget(Line2);
    layout->addStretch();
}

void TSplashForm::ShowNow() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
    show();
    // repaint paints at once instead of scheduling a paint, so the window has its content before
    // the caller goes on loading.
    repaint();
    LetPendingMessagesRun();
}

void TSplashForm::SetStatusLine(const QString& text) {
    Line2->setText(text);
    Line2->repaint();
}

void TSplashForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The image is stretched to the fixed 377 by 61 window; the labels, with transparent
    // backgrounds, paint over it.
    painter.drawPixmap(rect(), background);
}

}  // namespace Orvex
