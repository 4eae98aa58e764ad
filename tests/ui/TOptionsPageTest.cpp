#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include "TUiFixture.h"
#include "app/C_Global.h"
#include "ui/TMainForm.h"
#include "ui/TOptionsPage.h"

namespace Orvex {
namespace {

using Orvex::Test::TFormHarness;
using Orvex::Test::TUiProgramDir;

// The naming settings as they stand, and set to given values.
struct TNaming {
    std::string Prefix;
    bool Year, Edition, StateFIPS, StateName, CountyFIPS, Abrev;
    bool operator==(const TNaming&) const = default;
};

TNaming CurrentNaming() {
    return {SFPrefix, SFYear, SFEdition, SFUseStateFIPS, SFUseStateName, SFUseCountyFIPS, SFUseLayerAbrev};
}

void SetNaming(const TNaming& n) {
    SFPrefix = n.Prefix;
    SFYear = n.Year;
    SFEdition = n.Edition;
    SFUseStateFIPS = n.StateFIPS;
    SFUseStateName = n.StateName;
    SFUseCountyFIPS = n.CountyFIPS;
    SFUseLayerAbrev = n.Abrev;
}

// A page on its own, shown, with every naming setting cleared and loaded.
class TOptionsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = CurrentNaming();
        SetNaming({"", false, false, false, false, false, false});
        OptionsLoaded = false;
        page.resize(900, 500);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    void TearDown() override {
        SetNaming(saved);
        OptionsLoaded = false;
    }

    // A user's click, on the far end of the caption rather than on the tick box.
    static void ClickCaption(QCheckBox* box) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
    }
    static void SetBox(QCheckBox* box, bool ticked) {
        if (box->isChecked() != ticked) ClickCaption(box);
        ASSERT_EQ(box->isChecked(), ticked) << box->objectName().toStdString();
    }

    TOptionsPage page;
    TNaming saved;
};

struct TPreviewCase {
    TNaming Naming;
    const char* Name;
};

TEST_F(TOptionsPageTest, EveryEditGoesToTheSettingsAndThePreviewAtOnce) {
    // As at start-up: load the controls, then fill the preview once.
    page.InitializeOptions();
    page.FileNameConventionChange();
    const TPreviewCase cases[] = {
        {{"", false, false, false, false, false, false}, "CA_Sonoma_Block Group"},
        {{"TGR", true, false, true, false, true, true}, "TGR00_06_97_BLK"},
        {{"TIGER", true, true, false, true, false, false}, "TIGER00FE_California_Sonoma_Block Group"},
        // Both state options: the FIPS code wins.
        {{"", false, false, true, true, false, false}, "06_Sonoma_Block Group"},
        {{"", false, true, false, false, false, false}, "FE_CA_Sonoma_Block Group"},
        // Only one leading "_" is ever removed.
        {{"_X", false, false, false, false, false, false}, "X_CA_Sonoma_Block Group"},
        {{"__", false, false, false, false, false, false}, "__CA_Sonoma_Block Group"},
        // The prefix is shown as typed, never read as markup.
        {{"<b>x", false, false, false, false, false, true}, "<b>x_CA_Sonoma_BLK"},
    };
    for (const TPreviewCase& c : cases) {
        SCOPED_TRACE(c.Name);
        page.AddPrefixEB->clear();
        QTest::keyClicks(page.AddPrefixEB, QString::fromStdString(c.Naming.Prefix));
        SetBox(page.AddYearCB, c.Naming.Year);
        SetBox(page.AddEditionCB, c.Naming.Edition);
        SetBox(page.UseStateFIPSCB, c.Naming.StateFIPS);
        SetBox(page.UseStateNameCB, c.Naming.StateName);
        SetBox(page.UseCountyFIPSCB, c.Naming.CountyFIPS);
        SetBox(page.UseLayerAbrevCB, c.Naming.Abrev);

        EXPECT_TRUE(CurrentNaming() == c.Naming);
        EXPECT_EQ(page.SHPNameLabel->text().toStdString(), std::string(c.Name) + ".shp");
        EXPECT_EQ(page.DBFNameLabel->text().toStdString(), std::string(c.Name) + ".dbf");
        EXPECT_EQ(page.SHXNameLabel->text().toStdString(), std::string(c.Name) + ".shx");
    }
}

TEST_F(TOptionsPageTest, ChangesBeforeTheControlsAreLoadedLeaveTheSettingsAsLoaded) {
    const TNaming loaded{"TGR", true, false, false, false, true, false};
    SetNaming(loaded);

    // Before loading: a click changes the box but not the settings.
    ClickCaption(page.UseLayerAbrevCB);
    EXPECT_TRUE(page.UseLayerAbrevCB->isChecked());
    EXPECT_TRUE(CurrentNaming() == loaded);

    // Loading raises the controls' own change events (the prefix first, while
    // the boxes still hold their old states): none of them may copy back.
    page.InitializeOptions();
    EXPECT_TRUE(OptionsLoaded);
    EXPECT_TRUE(CurrentNaming() == loaded);
    EXPECT_EQ(page.AddPrefixEB->text(), "TGR");
    EXPECT_TRUE(page.AddYearCB->isChecked());
    EXPECT_FALSE(page.AddEditionCB->isChecked());
    EXPECT_TRUE(page.UseCountyFIPSCB->isChecked());
    EXPECT_FALSE(page.UseLayerAbrevCB->isChecked());

    page.FileNameConventionChange();
    EXPECT_EQ(page.SHPNameLabel->text(), "TGR00_CA_97_Block Group.shp");
}

TEST_F(TOptionsPageTest, ThePrefixRefusesWhatAFileNameCannotHoldAndSaysWhy) {
    page.InitializeOptions();
    QLineEdit* edit = page.AddPrefixEB;
    const QLabel* reason = page.PrefixReasonLabel;
    EXPECT_FALSE(reason->isVisible());

    // Typed: the '/' is refused, the rest goes in.
    QTest::keyClicks(edit, "a/b");
    EXPECT_EQ(edit->text(), "ab");
    EXPECT_EQ(SFPrefix, "ab");
    // The reason stays until the next accepted change.
    QTest::keyClick(edit, Qt::Key_Slash);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_EQ(reason->text(), "A file name cannot hold '/'");
    QTest::keyClick(edit, Qt::Key_C);
    EXPECT_FALSE(reason->isVisible());
    EXPECT_EQ(SFPrefix, "abc");

    // Pasted text holding one is refused whole, and so is a NUL.
    const struct {
        QString Pasted;
        const char* Reason;
    } pastes[] = {{"x/y", "A file name cannot hold '/'"},
                  {QString("x") + QChar(u'\0') + "y", "A file name cannot hold a NUL character"}};
    for (const auto& paste : pastes) {
        QGuiApplication::clipboard()->setText(paste.Pasted);
        edit->selectAll();
        edit->paste();
        EXPECT_EQ(edit->text(), "abc");
        EXPECT_EQ(SFPrefix, "abc");
        EXPECT_TRUE(reason->isVisible());
        EXPECT_EQ(reason->text().toStdString(), paste.Reason);
    }
    edit->end(false);
    edit->insert("d");
    EXPECT_EQ(SFPrefix, "abcd");
    EXPECT_FALSE(reason->isVisible());
}

TEST_F(TOptionsPageTest, AStoredPrefixLosesWhatAFileNameCannotHoldAndSaysWhy) {
    SetNaming({std::string("T/G\0R", 5), false, false, false, false, false, false});
    page.InitializeOptions();
    page.FileNameConventionChange();
    EXPECT_EQ(page.AddPrefixEB->text(), "TGR");
    EXPECT_EQ(SFPrefix, "TGR");
    EXPECT_EQ(page.SHPNameLabel->text(), "TGR_CA_Sonoma_Block Group.shp");
    EXPECT_TRUE(page.PrefixReasonLabel->isVisible());
    EXPECT_EQ(page.PrefixReasonLabel->text(), "A file name cannot hold '/'");
}

TEST_F(TOptionsPageTest, CheckBoxCaptionsAreRenderedWithTheirTermsInBlue) {
    const auto bluePixels = [](QWidget* widget) {
        const QImage image = widget->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() > 160 && c.red() < 90 && c.green() < 90) ++count;
            }
        return count;
    };
    const std::pair<TMarkupCheckBox*, const char*> boxes[] = {
        {page.UseStateFIPSCB, "Use State FIPS Instead of State Label (e.g: 06 Instead of CA or California)"},
        {page.UseStateNameCB, "Use State Name Instead of State Code (e.g: California Instead of CA)"},
        {page.UseCountyFIPSCB, "Use County FIPS Instead of County Label (e.g: 97 Instead of Sonoma)"},
        {page.UseLayerAbrevCB, "Use Layer Abbreviation Instead of Layer Long Name (e.g: BLK Instead of Block Group)"},
    };
    for (const auto& [box, caption] : boxes) {
        EXPECT_EQ(box->PlainCaption().toStdString(), caption);
        EXPECT_GT(bluePixels(box), 20) << caption;
    }
    EXPECT_EQ(page.AddYearCB->PlainCaption(), "Add Year");
    EXPECT_EQ(bluePixels(page.AddYearCB), 0);
}

TEST(TOptionsPageStartTest, StartUpLoadsTheControlsAndThePreviewFromTheStoredSettings) {
    TUiProgramDir program;
    TFormHarness h(program.Path());
    const TOptionsPage& page = *h.Form->OptionTS;
    // First-start settings: prefix TIGER with year and edition, no Use option.
    EXPECT_EQ(page.AddPrefixEB->text(), "TIGER");
    EXPECT_TRUE(page.AddYearCB->isChecked());
    EXPECT_TRUE(page.AddEditionCB->isChecked());
    EXPECT_FALSE(page.UseStateFIPSCB->isChecked());
    EXPECT_EQ(page.SHPNameLabel->text(), "TIGER00FE_CA_Sonoma_Block Group.shp");
    EXPECT_EQ(page.SHXNameLabel->text(), "TIGER00FE_CA_Sonoma_Block Group.shx");
    // Both groups span the page but for the left margin and 5 pixels.
    h.ShowPage(TMainForm::OptionsPage);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.ShapefileOptionGB->width(), page.width() - page.ShapefileOptionGB->x() - 5);
    EXPECT_EQ(page.SelectColorGB->width(), page.ShapefileOptionGB->width());
}

}  // namespace
}  // namespace Orvex
