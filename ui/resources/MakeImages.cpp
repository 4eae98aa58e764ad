// Draws the viewer's pictures into PNG files: the twelve toolbar images, the
// glyphs of the small speed buttons, the tick and node images of the
// selector, the splash background and the window icon, each also at twice
// the size for high-density screens.
//   orvex-images OUTPUT_DIR
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cstdio>
#include <functional>

namespace {

using TDraw = std::function<void(QPainter&)>;

// Writes the picture at its size as name and at twice its size, for
// screens of device pixel ratio 2, as name with "@2x" before the extension
// (which Qt's icons pick by themselves).
bool Save(const QString& dir, const QString& name, int width, int height, const TDraw& draw) {
    // The same draw function runs at scale 1 and then at 2; painter.scale lets it keep using
    // logical coordinates, so a 20 x 20 drawing fills the 40 x 40 image.
    for (const int scale : {1, 2}) {
        QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels; clearing them keeps everything outside the drawn
        // shapes transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        draw(painter);
        // The painter must be ended before saving so that all its drawing is in the image.
        painter.end();
        QString file = name;
        if (scale != 1) file.insert(file.lastIndexOf('.'), QString("@%1x").arg(scale));
        const QString path = QDir(dir).filePath(file);
        // On the first failure the function returns at once, and the @2x copy is not attempted.
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
    }
    return true;
}

const QColor Ink(40, 48, 60);
const QColor Glass(200, 225, 245);

// A magnifier whose lens is centred at (8, 8); extra draws inside the lens.
void Magnifier(QPainter& p, const TDraw& extra = {}) {
    // The handle is drawn first: its round-capped inner end at (12.5, 12.5) lies about 6.4 from
    // the centre, just past the radius of 6, so the lens rim drawn over it hides the join.
    p.setPen(QPen(QColor(90, 60, 30), 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12.5, 12.5), QPointF(18, 18));
    p.setPen(QPen(Ink, 1.6));
    p.setBrush(Glass);
    p.drawEllipse(QPointF(8, 8), 6, 6);
    // The extra drawing comes after the glass so that it lies on top; it sets its own pen.
    if (extra) extra(p);
}

void Plus(QPainter& p, QPointF c, double r, const QColor& color, double width = 1.8) {
    // Flat caps make the arms end exactly at c ± r: with c (8, 8) and r 3.5 they span 4.5 to 11.5.
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
}

void Minus(QPainter& p, QPointF c, double r, const QColor& color, double width = 1.8) {
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
}

const QColor Skin(250, 214, 170);
const QColor SkinEdge(150, 100, 60);

// An open hand: palm and five spread fingers.
void OpenHand(QPainter& p) {
    p.setPen(QPen(SkinEdge, 1));
    p.setBrush(Skin);
    // The four fingers are 3 wide and 9 tall, centred on these x values with staggered tops, so
    // their tips form an arch; the palm drawn last covers their lower ends.
    const double fingers[4][2] = {{5.2, 5}, {8.4, 2.5}, {11.6, 3}, {14.8, 5.5}};
    for (const auto& f : fingers) p.drawRoundedRect(QRectF(f[0] - 1.5, f[1], 3, 9), 1.5, 1.5);
    QPainterPath thumb;
    // The thumb is built around its own origin so that the rotation turns it about its base at
    // (3.5, 11); save and restore keep that transform off the palm.
    thumb.addRoundedRect(QRectF(-1.5, 0, 3, 7.5), 1.5, 1.5);
    p.save();
    p.translate(3.5, 11);
    p.rotate(-40);
    p.drawPath(thumb);
    p.restore();
    p.drawRoundedRect(QRectF(3.5, 9.5, 13, 8.5), 3, 3);
}

// A hand pointing up with its forefinger.
void PointingHand(QPainter& p) {
    p.setPen(QPen(SkinEdge, 1));
    p.setBrush(Skin);
    p.drawRoundedRect(QRectF(6.5, 1, 3.2, 11), 1.6, 1.6);
    // The palm overlaps the bottom of the raised finger (y 9 to 12), hiding its rounded end.
    p.drawRoundedRect(QRectF(5, 9, 11, 9.5), 3, 3);
    p.setPen(QPen(SkinEdge, 0.8));
    // A thinner pen draws two short lines on the palm, at x 10 and at x 12.5.
    p.drawLine(QPointF(10, 11), QPointF(10, 14));
    p.drawLine(QPointF(12.5, 11), QPointF(12.5, 14));
}

void Table(QPainter& p, QRectF r) {
    p.setPen(QPen(Ink, 1));
    p.setBrush(Qt::white);
    p.drawRect(r);
    // The grey header band is inset half a unit so that it stays inside the 1-wide border.
    p.fillRect(QRectF(r.left() + 0.5, r.top() + 0.5, r.width() - 1, 2.5), QColor(119, 136, 153));
    // Rows are 3 apart, starting below the header; for r (1.5, 1.5, 13, 12) they fall at y 4.5,
    // 7.5 and 10.5, and the bottom of 13.5 is left to the border.
    for (double y = r.top() + 3; y < r.bottom(); y += 3) p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    p.drawLine(QPointF(r.left() + r.width() / 2, r.top()), QPointF(r.left() + r.width() / 2, r.bottom()));
}

void Folder(QPainter& p, QRectF r) {
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(250, 210, 90));
    QPolygonF shape;
    // The tab takes the first 40% of the top edge and then slants 2 units down at 50%, where the
    // body's top begins; for r (1.5, 7.5, 17, 11) it runs from x 1.5 to 8.3 and meets y 9.5 at x
    // 10.
    shape << r.bottomLeft() << QPointF(r.left(), r.top()) << QPointF(r.left() + r.width() * 0.4, r.top())
          << QPointF(r.left() + r.width() * 0.5, r.top() + 2) << QPointF(r.right(), r.top() + 2) << r.bottomRight();
    p.drawPolygon(shape);
}

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& color) {
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    // The reversed line starts at the tip. Setting the length keeps that start, so the two copies,
    // turned 35 degrees either way, become 4.5-long barbs from the tip.
    QLineF line(to, from);
    QLineF a = line;
    a.setLength(4.5);
    a.setAngle(line.angle() + 35);
    QLineF b = line;
    b.setLength(4.5);
    b.setAngle(line.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

void Box(QPainter& p, QRectF r) {
    p.setPen(QPen(QColor(70, 80, 95), 1));
    p.setBrush(Qt::white);
    p.drawRect(r);
}

void Tick(QPainter& p, QRectF r, const QColor& color) {
    p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPolygonF tick;
    // The three points are fractions of r, so one tick fits any box; for r (2.5, 2.5, 11, 11) they
    // are (4.7, 8), (7.12, 10.75) and (11.52, 4.92).
    tick << QPointF(r.left() + r.width() * 0.2, r.top() + r.height() * 0.5)
         << QPointF(r.left() + r.width() * 0.42, r.top() + r.height() * 0.75)
         << QPointF(r.left() + r.width() * 0.82, r.top() + r.height() * 0.22);
    p.drawPolyline(tick);
}

// A small flag with stripes and a blue canton.
void Flag(QPainter& p) {
    const QRectF r(1, 3, 14, 10);
    // There are seven stripes, each 10/7 high; the even ones are red, so the top and bottom
    // stripes are both red.
    for (int i = 0; i < 7; ++i)
        p.fillRect(QRectF(r.left(), r.top() + i * r.height() / 7, r.width(), r.height() / 7),
                   i % 2 ? Qt::white : QColor(190, 20, 40));
    p.fillRect(QRectF(r.left(), r.top(), 6.5, 5.7), QColor(30, 40, 110));
    p.setPen(QPen(Qt::white, 0.9));
    // The dots lie on a 1.8 grid, at x 2.4, 4.2 and 6.0 and at y 4.3, 6.1 and 7.9, which gives
    // nine dots in the canton.
    for (double x = r.left() + 1.4; x < r.left() + 6.2; x += 1.8)
        for (double y = r.top() + 1.3; y < r.top() + 5.5; y += 1.8) p.drawPoint(QPointF(x, y));
    p.setPen(QPen(QColor(60, 60, 60), 0.8));
    p.setBrush(Qt::NoBrush);
    // The border is drawn last with no brush so that the stripes show through.
    p.drawRect(r);
}

}  // namespace

int main(int argc, char** argv) {
    // The platform must be chosen before the QGuiApplication is made; offscreen lets the tool run
    // without a display server.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvex-images OUTPUT_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // The result of mkpath is not checked; a folder that cannot be made shows up as a save error.
    QDir().mkpath(dir);
    // The results are combined with &=, so every picture is still tried after a failure.
    bool ok = true;

    // Toolbar images, 20 x 20, by index.
    const TDraw toolbar[12] = {
        [](QPainter& p) { Magnifier(p); },
        [](QPainter& p) { Magnifier(p, [](QPainter& q) {
                              // Centred on the lens at (8, 8), so the sign sits inside the glass.
                              Plus(q, {8, 8}, 3.5, QColor(0, 110, 0));
                          }); },
        [](QPainter& p) { Magnifier(p, [](QPainter& q) {
                              Minus(q, {8, 8}, 3.5, QColor(170, 0, 0));
                          }); },
        [](QPainter& p) { OpenHand(p); },
        [](QPainter& p) { PointingHand(p); },
        [](QPainter& p) {
            Table(p, QRectF(1.5, 1.5, 13, 12));
            // The translation comes before the 0.7 scale, so the lens centre (8, 8) lands at
            // (11.6, 11.6), over the table's lower right; restore undoes both.
            p.save();
            p.translate(6, 6);
            p.scale(0.7, 0.7);
            Magnifier(p);
            p.restore();
        },
        // 6 to 8 and 11 are not shown by any button.
        [](QPainter& p) {  // printer
            p.setPen(QPen(Ink, 1));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(5.5, 2.5, 9, 6));
            p.setBrush(QColor(180, 185, 195));
            p.drawRoundedRect(QRectF(2.5, 8.5, 15, 7), 1.5, 1.5);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(5.5, 13.5, 9, 4));
        },
        [](QPainter& p) {  // disk
            p.setPen(QPen(Ink, 1));
            p.setBrush(QColor(60, 90, 160));
            p.drawRect(QRectF(2.5, 2.5, 15, 15));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(5.5, 2.5, 9, 6));
            p.setBrush(QColor(200, 200, 205));
            p.drawRect(QRectF(5.5, 11.5, 9, 6));
        },
        [](QPainter& p) {  // globe
            p.setPen(QPen(QColor(20, 70, 130), 1.2));
            p.setBrush(QColor(150, 200, 240));
            // The narrower ellipse, 3.5 wide by 7.5 tall, draws a meridian, and the line draws the
            // equator.
            p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(10, 10), 3.5, 7.5);
            p.drawLine(QPointF(2.5, 10), QPointF(17.5, 10));
        },
        [](QPainter& p) {
            Folder(p, QRectF(1.5, 7.5, 17, 11));
            // The tip at (9, 12) falls inside the folder body, which starts at y 7.5, so the arrow
            // points into it.
            Arrow(p, QPointF(16, 1.5), QPointF(9, 12), QColor(0, 120, 0));
        },
        [](QPainter& p) {
            p.setPen(QPen(QColor(200, 0, 0), 3.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(4, 4), QPointF(16, 16));
            p.drawLine(QPointF(16, 4), QPointF(4, 16));
        },
        [](QPainter& p) {  // information
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(40, 90, 170));
            p.drawEllipse(QPointF(10, 10), 8, 8);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(10, 5.5), 1.5, 1.5);
            p.drawRect(QRectF(8.8, 8, 2.4, 7.5));
        },
    };
    // These become tool0.png to tool11.png, each with its @2x copy.
    for (int i = 0; i < 12; ++i) ok &= Save(dir, QString("tool%1.png").arg(i), 20, 20, toolbar[i]);

    // Glyphs of the speed buttons, 16 x 16.
    ok &= Save(dir, "expand.png", 16, 16, [](QPainter& p) {
        Box(p, QRectF(2.5, 2.5, 11, 11));
        // The 1.5 pen is thinner than Plus's default of 1.8, to suit the 11-wide box.
        Plus(p, {8, 8}, 3.5, Ink, 1.5);
    });
    ok &= Save(dir, "collapse.png", 16, 16, [](QPainter& p) {
        Box(p, QRectF(2.5, 2.5, 11, 11));
        Minus(p, {8, 8}, 3.5, Ink, 1.5);
    });
    ok &= Save(dir, "uncheckall.png", 16, 16, [](QPainter& p) {
        Box(p, QRectF(4.5, 1.5, 9, 9));
        // The white brush of the later box covers the earlier one where they overlap, so it looks
        // stacked in front.
        Box(p, QRectF(1.5, 5.5, 9, 9));
    });
    ok &= Save(dir, "checkall.png", 16, 16, [](QPainter& p) {
        Box(p, QRectF(4.5, 1.5, 9, 9));
        Box(p, QRectF(1.5, 5.5, 9, 9));
        Tick(p, QRectF(1.5, 5.5, 9, 9), QColor(0, 60, 200));
        // The second tick lands on the part of the back box that is left showing.
        Tick(p, QRectF(7, 0, 8, 8), QColor(0, 60, 200));
    });

    // Tick images of the selector, 16 x 16: unticked, ticked county, whole state, root.
    ok &= Save(dir, "tick0.png", 16, 16, [](QPainter& p) { Box(p, QRectF(2.5, 2.5, 11, 11)); });
    ok &= Save(dir, "tick1.png", 16, 16, [](QPainter& p) {
        Box(p, QRectF(2.5, 2.5, 11, 11));
        Tick(p, QRectF(2.5, 2.5, 11, 11), QColor(0, 70, 220));
    });
    ok &= Save(dir, "tick2.png", 16, 16, [](QPainter& p) {
        Box(p, QRectF(2.5, 2.5, 11, 11));
        // The same box and tick as tick1.png, only in red instead of blue.
        Tick(p, QRectF(2.5, 2.5, 11, 11), QColor(210, 0, 0));
    });
    ok &= Save(dir, "tick3.png", 16, 16, [](QPainter& p) { Flag(p); });

    // Node images: a small triangle, and a red arrow for the current node.
    ok &= Save(dir, "node0.png", 16, 16, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(119, 136, 153));
        p.drawPolygon(QPolygonF() << QPointF(5, 4) << QPointF(11, 8) << QPointF(5, 12));
    });
    ok &= Save(dir, "node1.png", 16, 16, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(215, 0, 0));
        // The shaft runs from x 2 to 8 between y 6 and 10, and the head widens to y 3 to 13 and
        // ends at x 14.
        p.drawPolygon(QPolygonF() << QPointF(2, 6) << QPointF(8, 6) << QPointF(8, 3) << QPointF(14, 8) << QPointF(8, 13)
                                  << QPointF(8, 10) << QPointF(2, 10));
    });

    // The splash background: a dark band with faint county outlines.
    ok &= Save(dir, "splash.png", 377, 61, [](QPainter& p) {
        // The gradient runs corner to corner, from dark at the top left to grey at the bottom
        // right.
        QLinearGradient band(0, 0, 377, 61);
        band.setColorAt(0, QColor(40, 52, 70));
        band.setColorAt(1, QColor(119, 136, 153));
        p.fillRect(QRect(0, 0, 377, 61), band);
        // An alpha of 60 makes the outlines faint over the band.
        p.setPen(QPen(QColor(255, 255, 255, 60), 1));
        p.setBrush(Qt::NoBrush);
        const QPolygonF outline = QPolygonF() << QPointF(8, 50) << QPointF(20, 14) << QPointF(46, 8) << QPointF(70, 18)
                                              << QPointF(96, 12) << QPointF(118, 30) << QPointF(104, 54)
                                              << QPointF(60, 56) << QPointF(30, 46);
        p.drawPolygon(outline);
        p.drawLine(QPointF(46, 8), QPointF(52, 55));
        p.drawLine(QPointF(20, 30), QPointF(112, 36));
        // This line is translucent as well (alpha 140) and crosses the outlines.
        p.setPen(QPen(QColor(205, 92, 92, 140), 1.5));
        p.drawPolyline(QPolygonF() << QPointF(0, 38) << QPointF(40, 34) << QPointF(80, 42) << QPointF(130, 30));
    });

    // The window icon.
    ok &= Save(dir, "orvex.png", 64, 64, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(119, 136, 153));
        // A 60-unit rounded square, with a 2-unit margin on each side of the 64 x 64 picture.
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
        p.setBrush(QColor(245, 245, 245));
        p.drawPolygon(QPolygonF() << QPointF(12, 46) << QPointF(16, 16) << QPointF(34, 12) << QPointF(52, 20)
                                  << QPointF(50, 48) << QPointF(30, 52));
        p.setPen(QPen(QColor(205, 92, 92), 3, Qt::SolidLine, Qt::RoundCap));
        // The red polyline is drawn over the pale shape, and the blue line on top of both.
        p.drawPolyline(QPolygonF() << QPointF(8, 36) << QPointF(26, 30) << QPointF(38, 38) << QPointF(56, 26));
        p.setPen(QPen(QColor(40, 90, 170), 2));
        p.drawLine(QPointF(33, 12), QPointF(31, 52));
    });

    // The exit status is 1 if any picture could not be written.
    return ok ? 0 : 1;
}
