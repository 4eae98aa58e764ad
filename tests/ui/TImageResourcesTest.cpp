// The window's pictures on high-density screens: each comes at twice its
// size as well, and the icons built from them give that version on a screen
// of device pixel ratio 2 rather than the small one blown up.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QIcon>
#include <QToolBar>
#include <algorithm>

#include "TUiFixture.h"
#include "ui/TMainForm.h"
#include "ui/UiSupport.h"

namespace Orvex {
namespace {

using Orvex::Test::TFormHarness;
using Orvex::Test::TUiProgramDir;

QImage Plain(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

QStringList PictureNames() {
    QStringList names{"expand", "collapse", "uncheckall", "checkall", "node0", "node1"};
    for (int i = 0; i < 12; ++i) names << QString("tool%1").arg(i);
    for (int i = 0; i < 4; ++i) names << QString("tick%1").arg(i);
    return names;
}

QString PicturePath(const QString& name, const char* suffix = "") { return ":/orvex/images/" + name + suffix + ".png"; }

TEST(TImageResourcesTest, EveryPictureHasAVersionOfTwiceTheSize) {
    InitUiResources();
    for (const QString& name : PictureNames()) {
        const QImage one(PicturePath(name)), two(PicturePath(name, "@2x"));
        ASSERT_FALSE(one.isNull()) << name.toStdString();
        ASSERT_FALSE(two.isNull()) << name.toStdString();
        EXPECT_EQ(two.size(), one.size() * 2) << name.toStdString();
    }
}

// Qt's icons take the @2x picture on a screen of twice the density; run
// with QT_SCALE_FACTOR=2 (ctest's UiAtDevicePixelRatio2).
TEST(TImageResourcesTest, HiDpiIconsTakeThePicturesOfTwiceTheSize) {
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    ASSERT_EQ(qGuiApp->devicePixelRatio(), 2.0);
    InitUiResources();
    for (const QString& name : PictureNames()) {
        SCOPED_TRACE(name.toStdString());
        const QImage one(PicturePath(name)), two(PicturePath(name, "@2x"));
        const QPixmap sharp = QIcon(PicturePath(name)).pixmap(one.size(), 2.0);
        EXPECT_EQ(sharp.size(), one.size() * 2);
        EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
        EXPECT_EQ(Plain(sharp.toImage()), Plain(two)) << "the drawn @2x picture, not the small one enlarged";
    }
}

// The toolbar's and speed buttons' icons as the window builds them.
TEST(TImageResourcesTest, HiDpiButtonsOfTheWindowHaveIconsForTwiceTheDensity) {
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    TUiProgramDir program;
    TFormHarness h(program.Path());
    int icons = 0;
    const auto expectSharp = [&](const QIcon& icon, const QString& owner) {
        if (icon.isNull()) return;
        ++icons;
        const QList<QSize> sizes = icon.availableSizes();
        ASSERT_FALSE(sizes.isEmpty()) << owner.toStdString();
        const QSize size =
            *std::min_element(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
        EXPECT_EQ(icon.pixmap(size, 2.0).size(), size * 2) << owner.toStdString();
    };
    for (const QAction* action : h.Form->ToolBar1->actions()) expectSharp(action->icon(), action->objectName());
    for (const QAbstractButton* button : h.Form->findChildren<QAbstractButton*>())
        expectSharp(button->icon(), button->objectName());
    EXPECT_GE(icons, 12) << "the toolbar's twelve at least";
}

}  // namespace
}  // namespace Orvex
