// File → Save Map Image… and Edit → Copy Map Image: the picture the user
// sees (layers, scale bar, legend) as PNG, SVG or PDF through the file
// protocol, and on the clipboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMetaObject>
#include <QPainter>
#include <QSvgRenderer>
#include <fstream>
#include <iterator>

#include "TUiFixture.h"
#include "map/canvas/TMapCanvas.h"

namespace Orvex {
namespace {

using Orvex::Test::CanvasOf;
using Orvex::Test::TFormHarness;
using Orvex::Test::TTempDir;
using Orvex::Test::TUiProgramDir;
namespace fs = std::filesystem;

const QString PngFilter = "PNG image (*.png)";
const QString SvgFilter = "SVG drawing (*.svg)";

std::string FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the canvas shows, put together here from its parts: the back
// buffer with the overlays over it.
QImage ShownPicture(TMapCanvas& canvas) {
    QImage picture(canvas.size(), QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.drawImage(0, 0, canvas.Redraw());
    painter.drawImage(0, 0, canvas.LabelImage());
    canvas.Overlays().Paint(painter, canvas.View());
    painter.end();
    return picture;
}

// Files of the protocol's temporaries left in a folder.
int Temporaries(const fs::path& folder) {
    int count = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with(".orvex-")) ++count;
    return count;
}

// The real map canvas with message boxes that run an event loop of their
// own, and Bernalillo drawn (counties layer, scale bar and legend shown).
class TMapImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        h = std::make_unique<TFormHarness>(program.Path(),
                                           TFormHarness::TOptions{.RecordingMap = false, .NestedBoxes = true});
        h->ClickTick(h->Node("New Mexico/Bernalillo"));
        TFormHarness::Settle();
        ASSERT_EQ(CanvasOf(*h).NumLayers(), 1);
    }
    void Save(const fs::path& file, const QString& filter) {
        h->SaveAnswers.push_back(TSaveFileChoice{QString::fromStdString(file.string()), filter});
        h->Form->SaveMapImage1->trigger();
        TFormHarness::Settle();
    }

    TUiProgramDir program;
    TTempDir out;
    std::unique_ptr<TFormHarness> h;
};

TEST_F(TMapImageTest, SavesWhatTheMapShowsAsPngSvgOrPdfByTypeOrExtension) {
    TMapCanvas& canvas = CanvasOf(*h);
    const QImage shown = ShownPicture(canvas);
    // The overlays are part of it: the back buffer alone differs.
    ASSERT_NE(shown, canvas.Redraw().convertToFormat(QImage::Format_RGB32));

    // Cancelled: nothing written.
    h->Form->SaveMapImage1->trigger();
    TFormHarness::Settle();
    EXPECT_TRUE(fs::is_empty(out.Path()));

    Save(out.Path() / "map.png", PngFilter);
    QImage png;
    ASSERT_TRUE(png.load(QString::fromStdString((out.Path() / "map.png").string()), "PNG"));
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), shown);

    // A name without an extension takes the chosen type's.
    Save(out.Path() / "drawing", SvgFilter);
    const fs::path svg = out.Path() / "drawing.svg";
    ASSERT_TRUE(fs::exists(svg));
    EXPECT_FALSE(fs::exists(out.Path() / "drawing"));
    QSvgRenderer renderer(QString::fromStdString(svg.string()));
    EXPECT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.viewBox(), QRect(QPoint(0, 0), canvas.size()));
    EXPECT_GT(fs::file_size(svg), 1000u);

    // The extension given wins over the type chosen.
    Save(out.Path() / "page.PDF", PngFilter);
    const std::string pdf = FileBytes(out.Path() / "page.PDF");
    EXPECT_TRUE(pdf.starts_with("%PDF-"));
    EXPECT_NE(pdf.find("%%EOF", pdf.size() - 16), std::string::npos);
    EXPECT_GT(pdf.size(), 1000u);

    EXPECT_TRUE(h->Messages.empty());
    EXPECT_EQ(Temporaries(out.Path()), 0);
    // The dialog opens where the last image went.
    ASSERT_EQ(h->SaveDialogStarts.size(), 4u);
    EXPECT_EQ(fs::path(h->SaveDialogStarts.back()).parent_path(), out.Path());
}

TEST_F(TMapImageTest, AFailedSaveLeavesNoFileAndNamesTheFileAndTheReason) {
    fs::create_directory(out.Path() / "taken.png");
    fs::create_directory(out.Path() / "locked");
    const fs::path kept = out.Path() / "locked" / "kept.png";
    std::ofstream(kept) << "earlier";
    fs::permissions(out.Path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    struct TCase {
        fs::path File;
        std::string Reason;
        bool NeedsUser;  // root writes into any folder
    };
    const TCase cases[] = {
        {out.Path() / "missing" / "map.png", "No such file or directory", false},
        {out.Path() / "taken.png", "Is a directory", false},
        {kept, "Permission denied", true},
    };
    for (const TCase& c : cases) {
        if (c.NeedsUser && ::geteuid() == 0) continue;
        SCOPED_TRACE(c.File.string());
        h->Messages.clear();
        Save(c.File, PngFilter);
        ASSERT_EQ(h->Messages.size(), 1u);
        EXPECT_NE(h->Messages[0].find(c.File.string()), std::string::npos) << h->Messages[0];
        EXPECT_NE(h->Messages[0].find(c.Reason), std::string::npos) << h->Messages[0];
        EXPECT_EQ(Temporaries(c.File.parent_path()), 0);
    }
    EXPECT_FALSE(fs::exists(out.Path() / "missing"));
    EXPECT_TRUE(fs::is_directory(out.Path() / "taken.png"));
    EXPECT_TRUE(fs::is_empty(out.Path() / "taken.png"));
    EXPECT_EQ(FileBytes(kept), "earlier");
    fs::permissions(out.Path() / "locked", fs::perms::owner_all);
}

TEST_F(TMapImageTest, CopyPutsThePictureOnTheClipboard) {
    EXPECT_EQ(h->Form->CopyMapImage1->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    QGuiApplication::clipboard()->clear();
    h->Form->CopyMapImage1->trigger();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), ShownPicture(CanvasOf(*h)));
}

// Saving is allowed while a drawing runs: the dialog's loop pauses the run,
// the picture saved is the one shown (the map keeps showing the last one
// until the run ends), and the run then goes on to its end.
TEST_F(TMapImageTest, SavingDuringADrawingSavesTheShownPictureAndTheDrawingGoesOn) {
    TMapCanvas& canvas = CanvasOf(*h);
    const QImage before = ShownPicture(canvas);
    TBrlMapWinGIS* engine = h->Form->Engine();
    auto handler = engine->OnMapStatusMessage;
    bool posted = false;
    engine->OnMapStatusMessage = [&](TBrlMapWinGIS& sender, const std::string& a, const std::string& b,
                                     const std::string& c, const std::string& d, const std::string& e) {
        // Chosen from the menu while the window lets messages run.
        if (!posted)
            QMetaObject::invokeMethod(
                h->Form.get(), [this] { h->Form->SaveMapImage1->trigger(); }, Qt::QueuedConnection);
        posted = true;
        handler(sender, a, b, c, d, e);
    };
    h->SaveAnswers.push_back(TSaveFileChoice{QString::fromStdString((out.Path() / "during.png").string()), PngFilter});
    h->ClickTick(
        h->Node("New Mexico/Do\xC3\xB1"
                "a Ana"));
    TFormHarness::Settle();

    ASSERT_TRUE(posted);
    EXPECT_TRUE(h->Messages.empty());
    EXPECT_EQ(canvas.NumLayers(), 2);
    EXPECT_EQ(h->Selection().size(), 2u);
    QImage saved;
    ASSERT_TRUE(saved.load(QString::fromStdString((out.Path() / "during.png").string()), "PNG"));
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), before);
    EXPECT_NE(ShownPicture(canvas), before);
}

}  // namespace
}  // namespace Orvex
