// Draws the artwork of the main window into PNG files. The PNGs are committed;
// run this again (target velk_artwork, see assets/README.md) after changing a
// picture here. Coordinates of the background are window coordinates minus
// the background's own place (1, 2), so the pictures line up with the widgets
// laid over them.
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <cmath>
#include <functional>

namespace {

// Palette shared by every picture.
const QColor kInk("#1f3b57");
const QColor kBlue("#2e75b6");
// Each deep colour is used as the bottom stop of a gradient whose top is the matching plain
// colour.
const QColor kDeepBlue("#1f4e79");
const QColor kPanel("#f2f6fb");
const QColor kLine("#d3deea");
const QColor kGreen("#3e9b4f");
const QColor kDeepGreen("#2a7438");
const QColor kRed("#d9534f");
const QColor kDeepRed("#a93226");
const QColor kOrange("#f0932b");
const QColor kDeepOrange("#c8650f");
const QColor kViolet("#8e5bc2");
const QColor kDeepViolet("#5e3a8c");

// The bold flag overrides the weight argument. No hinting leaves the outlines unsnapped to the
// pixel grid, so the 1x and 2x pictures keep the same shapes.
QFont font(int pixels, bool bold = false, QFont::Weight weight = QFont::Normal) {
    QFont f("DejaVu Sans");
    f.setPixelSize(pixels);
    f.setWeight(bold ? QFont::Bold : weight);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Pictures are drawn once at their size and once at twice it for high-density screens
// ("name@2x.png"); every drawing below is in the picture's own (1x) coordinates.
int gScale = 1;

// The pixel size is multiplied by gScale, and the device pixel ratio lets painters keep using 1x
// coordinates. At gScale 2, canvas(800, 500) is 1600 x 1000 pixels drawn in 800 x 500 units. The
// transparent fill keeps unpainted corners clear.
QImage canvas(int w, int h) {
    QImage img(w * gScale, h * gScale, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(gScale);
    img.fill(Qt::transparent);
    return img;
}

void prepare(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
}

// The gradient runs from the rectangle's top edge to its bottom edge.
QLinearGradient vertical(const QRectF& r, const QColor& top, const QColor& bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// The tile is painted twice: the colour gradient first, then the gloss over it.
void roundedTile(QPainter& p, const QRectF& r, qreal radius, const QColor& top,
                 const QColor& bottom) {
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(r, top, bottom));
    p.drawRoundedRect(r, radius, radius);
    // A soft light edge on the upper half gives the tiles a little depth.
    QLinearGradient gloss(r.topLeft(), r.bottomLeft());
    // The gloss fades from white at alpha 70 at the top to clear at half height. Below that the
    // gradient pads with its last, clear stop.
    gloss.setColorAt(0, QColor(255, 255, 255, 70));
    gloss.setColorAt(0.5, QColor(255, 255, 255, 0));
    p.setBrush(gloss);
    p.drawRoundedRect(r, radius, radius);
}

// ---- glyphs, drawn into a square of side s at the origin, in one colour ----

using Glyph = std::function<void(QPainter&, qreal s, const QColor&)>;

// All coordinates are fractions of s, so the same path serves every tile size.
void glyphV(QPainter& p, qreal s, const QColor& c) {
    QPainterPath v;
    v.moveTo(0.20 * s, 0.24 * s);
    v.lineTo(0.36 * s, 0.24 * s);
    v.lineTo(0.50 * s, 0.60 * s);
    v.lineTo(0.64 * s, 0.24 * s);
    v.lineTo(0.80 * s, 0.24 * s);
    v.lineTo(0.58 * s, 0.78 * s);
    v.lineTo(0.42 * s, 0.78 * s);
    v.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(v);
}

void glyphGrid(QPainter& p, qreal s, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // For s = 28: a = 8.4, g = 2.8 and o = (28 - 16.8 - 2.8) / 2 = 4.2. The squares start at 4.2
    // and 15.4, and the last one ends at 23.8, so the grid is centred.
    const qreal a = 0.30 * s, g = 0.10 * s, o = (s - 2 * a - g) / 2;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            p.drawRoundedRect(QRectF(o + i * (a + g), o + j * (a + g), a, a), 0.06 * s, 0.06 * s);
}

void glyphDatabase(QPainter& p, qreal s, const QColor& c) {
    // l and w are the cylinder's left edge and width, top and h its vertical extent, and e the
    // height of each ellipse.
    const qreal l = 0.24 * s, w = 0.52 * s, top = 0.20 * s, h = 0.60 * s, e = 0.16 * s;
    QPen pen(c, 0.07 * s);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(l, top, w, e));
    QPainterPath body;
    body.moveTo(l, top + e / 2);
    body.lineTo(l, top + h - e / 2);
    body.arcTo(QRectF(l, top + h - e, w, e), 180, 180);
    body.lineTo(l + w, top + e / 2);
    p.drawPath(body);
    // Only the lower half of each inner ring is drawn, from 180 to 360 degrees, which reads as the
    // front of a band.
    for (qreal y : {top + h / 3, top + 2 * h / 3 - e / 4}) {
        QPainterPath ring;
        ring.arcMoveTo(QRectF(l, y, w, e), 180);
        ring.arcTo(QRectF(l, y, w, e), 180, 180);
        p.drawPath(ring);
    }
}

void glyphGear(QPainter& p, qreal s, const QColor& c) {
    const QPointF centre(s / 2, s / 2);
    const int teeth = 8;
    const qreal outer = 0.36 * s, inner = 0.27 * s;
    QPainterPath gear;
    // Each tooth is four points: inner, outer, outer, inner. Their angles are (tooth + k/4 - 0.1)
    // x 45 degrees. Tooth 0 gives -4.5, 6.75, 18 and 29.25 degrees, and tooth 1 starts again on
    // the inner radius at 40.5.
    for (int i = 0; i < teeth * 4; ++i) {
        qreal angle = (i / 4 + (i % 4) / 4.0 - 0.1) * 2 * M_PI / teeth;
        qreal r = (i % 4 == 1 || i % 4 == 2) ? outer : inner;
        QPointF pt = centre + QPointF(std::cos(angle) * r, std::sin(angle) * r);
        if (i == 0)
            gear.moveTo(pt);
        else
            gear.lineTo(pt);
    }
    gear.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(centre, 0.11 * s, 0.11 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Subtracting the hole path leaves a real hole that stays transparent, not one painted over in
    // a colour.
    p.drawPath(gear.subtracted(hole));
}

void glyphMinimize(QPainter& p, qreal s, const QColor& c) {
    QPen pen(c, 0.09 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(0.24 * s, 0.78 * s), QPointF(0.76 * s, 0.78 * s));
    // The vertical stroke and the chevron below it make a downward arrow onto the bar at 0.78.
    p.drawLine(QPointF(0.50 * s, 0.20 * s), QPointF(0.50 * s, 0.58 * s));
    p.drawPolyline(QPolygonF(
        {QPointF(0.34 * s, 0.44 * s), QPointF(0.50 * s, 0.60 * s), QPointF(0.66 * s, 0.44 * s)}));
}

void glyphPower(QPainter& p, qreal s, const QColor& c) {
    QPen pen(c, 0.09 * s, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QRectF ring(0.22 * s, 0.24 * s, 0.56 * s, 0.56 * s);
    // Qt arc angles are in sixteenths of a degree. The negative span draws 240 degrees clockwise
    // from 120 degrees.
    p.drawArc(ring, 120 * 16, -240 * 16);
    p.drawLine(QPointF(0.50 * s, 0.16 * s), QPointF(0.50 * s, 0.50 * s));
}

void glyphPlus(QPainter& p, qreal s, const QColor& c) {
    QPen pen(c, 0.12 * s, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawLine(QPointF(0.50 * s, 0.24 * s), QPointF(0.50 * s, 0.76 * s));
    p.drawLine(QPointF(0.24 * s, 0.50 * s), QPointF(0.76 * s, 0.50 * s));
}

void glyphTrash(QPainter& p, qreal s, const QColor& c) {
    QPen pen(c, 0.07 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(0.24 * s, 0.30 * s), QPointF(0.76 * s, 0.30 * s));
    // The lid handle is an open polyline above the lid line.
    p.drawPolyline(QPolygonF({QPointF(0.42 * s, 0.30 * s), QPointF(0.42 * s, 0.22 * s),
                              QPointF(0.58 * s, 0.22 * s), QPointF(0.58 * s, 0.30 * s)}));
    QPainterPath bin;
    // The bin path is left open at the top, so the lid line closes it visually.
    bin.moveTo(0.30 * s, 0.36 * s);
    bin.lineTo(0.34 * s, 0.80 * s);
    bin.lineTo(0.66 * s, 0.80 * s);
    bin.lineTo(0.70 * s, 0.36 * s);
    p.drawPath(bin);
    for (qreal x : {0.44, 0.56})
        p.drawLine(QPointF(x * s, 0.44 * s), QPointF(x * s, 0.70 * s));
}

void glyphRefresh(QPainter& p, qreal s, const QColor& c) {
    QPen pen(c, 0.08 * s, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QRectF ring(0.24 * s, 0.24 * s, 0.52 * s, 0.52 * s);
    // Two 140-degree arcs leave two 40-degree gaps where the arrow heads sit.
    p.drawArc(ring, 100 * 16, 140 * 16);
    p.drawArc(ring, 280 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Arrow heads at the clockwise end of each arc.
    auto head = [&](qreal deg, int dir) {
        qreal a = deg * M_PI / 180;
        // The tip lies on the arc, whose radius is 0.26 s. The sine is negated because Qt's y axis
        // points down.
        QPointF tip(0.5 * s + std::cos(a) * 0.26 * s, 0.5 * s - std::sin(a) * 0.26 * s);
        // With dir -1 the tangent is (sin a, cos a), the clockwise direction on screen. The
        // triangle's point therefore sticks out past the arc's start, while its base straddles the
        // arc along the normal.
        QPointF tangent(-std::sin(a) * dir, -std::cos(a) * dir);
        QPointF normal(std::cos(a), -std::sin(a));
        qreal len = 0.14 * s;
        p.drawPolygon(
            QPolygonF({tip + tangent * len, tip + normal * len * 0.6, tip - normal * len * 0.6}));
    };
    head(100, -1);
    head(280, -1);
}

void glyphDownload(QPainter& p, qreal s, const QColor& c) {
    QPen pen(c, 0.10 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(0.50 * s, 0.18 * s), QPointF(0.50 * s, 0.60 * s));
    p.drawPolyline(QPolygonF(
        {QPointF(0.30 * s, 0.42 * s), QPointF(0.50 * s, 0.62 * s), QPointF(0.70 * s, 0.42 * s)}));
    p.drawPolyline(QPolygonF({QPointF(0.22 * s, 0.64 * s), QPointF(0.22 * s, 0.80 * s),
                              QPointF(0.78 * s, 0.80 * s), QPointF(0.78 * s, 0.64 * s)}));
}

void glyphEnvelope(QPainter& p, qreal s, const QColor& c) {
    QPen pen(c, 0.08 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QRectF r(0.20 * s, 0.28 * s, 0.60 * s, 0.44 * s);
    p.drawRoundedRect(r, 0.04 * s, 0.04 * s);
    // The flap's ends are inset by 0.02 s from the top corners, so they meet the rounded border
    // inside it.
    p.drawPolyline(
        QPolygonF({r.topLeft() + QPointF(0.02 * s, 0.02 * s), QPointF(0.50 * s, 0.54 * s),
                   r.topRight() + QPointF(-0.02 * s, 0.02 * s)}));
}

void glyphWrench(QPainter& p, qreal s, const QColor& c) {
    // save and restore keep the 45-degree rotation from leaking into later drawing.
    p.save();
    p.translate(s / 2, s / 2);
    p.rotate(45);
    QPainterPath head;
    head.addEllipse(QPointF(0, -0.20 * s), 0.17 * s, 0.17 * s);
    QPainterPath jaw;
    jaw.addRect(QRectF(-0.06 * s, -0.42 * s, 0.12 * s, 0.20 * s));
    QPainterPath handle;
    handle.addRoundedRect(QRectF(-0.07 * s, -0.12 * s, 0.14 * s, 0.48 * s), 0.06 * s, 0.06 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The jaw slot is cut out of the round head before the handle is added.
    p.drawPath(head.subtracted(jaw).united(handle));
    p.restore();
}

void glyphSearch(QPainter& p, qreal s, const QColor& c) {
    QPen pen(c, 0.10 * s, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0.44 * s, 0.44 * s), 0.20 * s, 0.20 * s);
    p.drawLine(QPointF(0.59 * s, 0.59 * s), QPointF(0.78 * s, 0.78 * s));
}

void drawGlyph(QPainter& p, const Glyph& g, const QRectF& box, const QColor& c) {
    p.save();
    p.translate(box.topLeft());
    // Only the box's width is passed as s, so boxes are expected to be square.
    g(p, box.width(), c);
    p.restore();
}

// ---- pictures ----

bool save(const QImage& img, const QString& folder, const QString& name) {
    QString path = QDir(folder).filePath(name + (gScale > 1 ? "@2x" : "") + ".png");
    if (!img.save(path, "PNG", 9)) {
        QTextStream(stderr) << "cannot write " << path << "\n";
        return false;
    }
    return true;
}

// The application's emblem: a blue tile with a white V.
void emblem(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom,
            const Glyph& glyph) {
    // The corner radius is 22% of the width, for example 11.44 for a 52-wide emblem.
    roundedTile(p, r, r.width() * 0.22, top, bottom);
    drawGlyph(p, glyph, r, Qt::white);
}

QImage background() {
    // The canvas is the window's 800 x 500 area. After the translate below, the fill at (1, 2)
    // covers exactly the whole canvas.
    QImage img = canvas(800, 500);
    QPainter p(&img);
    prepare(p);
    // Everything below is placed in window coordinates.
    p.translate(-1, -2);

    p.fillRect(QRect(1, 2, 800, 500), Qt::white);
    // Header band.
    QRectF header(1, 2, 800, 131);
    p.fillRect(header, vertical(header, QColor("#ffffff"), QColor("#e4edf7")));
    // Soft curves across the header, right of the logo.
    for (int i = 0; i < 3; ++i) {
        QPainterPath wave;
        // The three waves sit at bases 118, 102 and 86. Their alpha is 24, 18 and 12, and their
        // pen widths are 14, 11 and 8.
        qreal base = 118 - i * 16;
        wave.moveTo(230, base + 10);
        wave.cubicTo(380, base - 40, 560, base + 40, 801, base - 20);
        QColor c = kBlue;
        c.setAlpha(24 - i * 6);
        QColor clear = c;
        clear.setAlpha(0);
        // The horizontal fade runs from clear at x 230 to full at x 420 and pads at full to the
        // right, so each wave appears out of nothing next to the logo.
        QLinearGradient fade(QPointF(230, 0), QPointF(420, 0));
        fade.setColorAt(0, clear);
        fade.setColorAt(1, c);
        p.setPen(QPen(QBrush(fade), 14 - i * 3));
        p.setBrush(Qt::NoBrush);
        p.drawPath(wave);
    }
    // The blue line fills y 133 to 135, directly under the 131-high header that starts at y 2.
    p.fillRect(QRectF(1, 133, 800, 2), kBlue);

    // Logo: emblem and word mark; the service gesture starts over the word mark.
    emblem(p, QRectF(18, 38, 52, 52), kBlue, kDeepBlue, glyphV);
    p.setPen(kDeepBlue);
    p.setFont(font(30, true));
    p.drawText(QPointF(78, 83), "Velkora");
    p.setPen(QColor("#6b7f94"));
    p.setFont(font(11));
    p.drawText(QPointF(80, 101), "от Ostrel");

    // Title left of the version label at 448, 60.
    p.setPen(kInk);
    p.setFont(font(19, false, QFont::Light));
    // The title box spans x 230 to 442 and is right-aligned, so the text ends 6 units before the
    // version label at 448.
    QRectF title(230, 52, 212, 24);
    p.drawText(title, Qt::AlignRight | Qt::AlignVCenter, "Системен помощник");

    // Left menu panel.
    QRectF panel(1, 135, 215, 318);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(panel, kPanel, QColor("#fafcfe")));
    p.drawRect(panel);
    p.fillRect(QRectF(216, 135, 1, 318), kLine);
    // Separators in the wider gaps of the menu.
    p.fillRect(QRectF(14, 212, 196, 1), kLine);
    p.fillRect(QRectF(14, 382, 196, 1), kLine);
    return img;
}

// One menu entry, normal or highlighted.
QImage menuButton(const QString& text, const Glyph& glyph, bool hot, bool danger) {
    // The 1.5 inset places a 1-unit border on half-pixel centres, so it is drawn sharp rather than
    // smeared over two pixels.
    QImage img = canvas(205, 42);
    QPainter p(&img);
    prepare(p);
    QRectF r(1.5, 1.5, 202, 39);
    const QColor top = danger ? kRed : QColor("#3a86c8");
    const QColor bottom = danger ? kDeepRed : kDeepBlue;
    // The highlighted state is a filled coloured tile. The normal state is a light tile with a
    // 1-unit outline.
    if (hot) {
        roundedTile(p, r, 7, top, bottom);
    } else {
        p.setPen(QPen(kLine, 1));
        p.setBrush(vertical(r, Qt::white, QColor("#f5f8fc")));
        p.drawRoundedRect(r, 7, 7);
    }
    // A 28-high tile at y 7 leaves 7 above and below in the 42-high button.
    QRectF tile(8, 7, 28, 28);
    if (hot) {
        p.setPen(Qt::NoPen);
        // On a highlighted button the glyph sits on a translucent white square instead of its own
        // coloured tile, which would vanish into the button colour.
        p.setBrush(QColor(255, 255, 255, 60));
        p.drawRoundedRect(tile, 6, 6);
        drawGlyph(p, glyph, tile, Qt::white);
    } else {
        roundedTile(p, tile, 6, danger ? kRed : kBlue, danger ? kDeepRed : kDeepBlue);
        drawGlyph(p, glyph, tile, Qt::white);
    }
    p.setPen(hot ? Qt::white : kInk);
    p.setFont(font(13, hot));
    // The text starts at x 46, right of the tile, and is 150 wide, which leaves room for the
    // chevron at x 184 to 190.
    p.drawText(QRectF(46, 0, 150, 42), Qt::AlignLeft | Qt::AlignVCenter, text);
    if (hot) {
        // Chevron on the right tells the entry is active.
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(184, 15), QPointF(190, 21), QPointF(184, 27)}));
    }
    return img;
}

// Tool image 50 x 75: a tile on top, the ignore-date box may sit in the
// middle band, a short caption at the bottom.
QImage toolImage(const QString& caption, const Glyph& glyph, const QColor& top,
                 const QColor& bottom) {
    QImage img = canvas(50, 75);
    QPainter p(&img);
    prepare(p);
    p.setPen(Qt::NoPen);
    // The shadow is the tile's shape shifted 1 right and 2 down in translucent ink, drawn first so
    // the tile covers most of it.
    p.setBrush(QColor(31, 59, 87, 40));
    p.drawRoundedRect(QRectF(7, 4, 38, 38), 9, 9);
    roundedTile(p, QRectF(6, 2, 38, 38), 9, top, bottom);
    drawGlyph(p, glyph, QRectF(6, 2, 38, 38), Qt::white);
    p.setPen(kInk);
    p.setFont(font(10));
    // The caption fills y 56 to 70, below the band kept free for the ignore-date box.
    p.drawText(QRectF(0, 56, 50, 14), Qt::AlignHCenter | Qt::AlignVCenter, caption);
    return img;
}

QImage icon(int size, const QColor& top, const QColor& bottom, const Glyph& glyph) {
    QImage img = canvas(size, size);
    QPainter p(&img);
    prepare(p);
    // The margin is 4% of the size: at 64 it is 2.56, leaving a 58.88-wide emblem.
    qreal m = size * 0.04;
    emblem(p, QRectF(m, m, size - 2 * m, size - 2 * m), top, bottom, glyph);
    return img;
}

QImage saveImage() {
    QImage img = canvas(24, 24);
    QPainter p(&img);
    prepare(p);
    QPainterPath disk;
    // The disk outline has a cut upper-right corner. The shutter, its slot and the label with two
    // lines are drawn over it.
    disk.moveTo(3, 3);
    disk.lineTo(18, 3);
    disk.lineTo(21, 6);
    disk.lineTo(21, 21);
    disk.lineTo(3, 21);
    disk.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(QRectF(3, 3, 18, 18), kBlue, kDeepBlue));
    p.drawPath(disk);
    p.setBrush(QColor("#dfe8f2"));
    p.drawRect(QRectF(7, 4, 9, 6));
    p.setBrush(kDeepBlue);
    p.drawRect(QRectF(12.5, 5, 2, 4));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(6, 13, 12, 7), 1, 1);
    p.setPen(QPen(QColor("#9fb3c8"), 1));
    p.drawLine(QPointF(8, 15.5), QPointF(16, 15.5));
    p.drawLine(QPointF(8, 17.5), QPointF(14, 17.5));
    return img;
}

// Small round images of the options page: "Тест" (a bolt) and the help "i".
QImage roundImage(int size, const QColor& top, const QColor& bottom, bool info) {
    QImage img = canvas(size, size);
    QPainter p(&img);
    prepare(p);
    // The 0.5 inset keeps the antialiased edge of the circle inside the image.
    QRectF r(0.5, 0.5, size - 1, size - 1);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(r, top, bottom));
    p.drawEllipse(r);
    p.setBrush(Qt::white);
    const qreal s = size;
    if (info) {
        p.drawEllipse(QPointF(0.5 * s, 0.27 * s), 0.08 * s, 0.08 * s);
        p.drawRoundedRect(QRectF(0.43 * s, 0.42 * s, 0.14 * s, 0.38 * s), 0.04 * s, 0.04 * s);
    } else {
        // The six points outline a lightning bolt, drawn in white.
        p.drawPolygon(QPolygonF({QPointF(0.56 * s, 0.14 * s), QPointF(0.28 * s, 0.56 * s),
                                 QPointF(0.48 * s, 0.56 * s), QPointF(0.42 * s, 0.88 * s),
                                 QPointF(0.72 * s, 0.44 * s), QPointF(0.52 * s, 0.44 * s)}));
    }
    return img;
}

// A page action: a rounded button with its glyph and caption ("Търси", "Добави", ...).
QImage actionImage(const QString& caption, const Glyph& glyph, const QColor& top,
                   const QColor& bottom, int width) {
    // The width is passed in, so longer captions get wider buttons. The text box runs from x 32 to
    // 6 units before the right edge.
    QImage img = canvas(width, 32);
    QPainter p(&img);
    prepare(p);
    roundedTile(p, QRectF(0.5, 0.5, width - 1, 31), 8, top, bottom);
    drawGlyph(p, glyph, QRectF(6, 4, 24, 24), Qt::white);
    p.setPen(Qt::white);
    p.setFont(font(12, true));
    p.drawText(QRectF(32, 0, width - 38, 32), Qt::AlignLeft | Qt::AlignVCenter, caption);
    return img;
}

// The alert pop-up, 200 x 200: the emblem and an update arrow above the labels (top 111).
QImage alertBackground() {
    // A 4-high orange stripe marks the top. The two emblems overlap the gradient band, and the
    // caption fills y 80 to 104.
    QImage img = canvas(200, 200);
    QPainter p(&img);
    prepare(p);
    p.fillRect(QRect(0, 0, 200, 200), Qt::white);
    QRectF band(0, 0, 200, 100);
    p.fillRect(band, vertical(band, QColor("#e4edf7"), Qt::white));
    p.fillRect(QRectF(0, 0, 200, 4), kOrange);
    emblem(p, QRectF(46, 22, 52, 52), kBlue, kDeepBlue, glyphV);
    emblem(p, QRectF(106, 30, 44, 44), kOrange, kDeepOrange, glyphDownload);
    p.setPen(kInk);
    p.setFont(font(12, true));
    p.drawText(QRectF(0, 80, 200, 24), Qt::AlignCenter, "Нова версия");
    p.setPen(QPen(kLine, 1));
    p.setBrush(Qt::NoBrush);
    // The border is inset by 0.5, so the 1-unit line falls on whole pixels at the image edge.
    p.drawRect(QRectF(0.5, 0.5, 199, 199));
    return img;
}

// The arrow of a drop-down list.
QImage arrowDown() {
    QImage img = canvas(9, 6);
    QPainter p(&img);
    prepare(p);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // The points sit on half units, so the triangle's edges line up with pixel centres at 1x.
    p.drawPolygon(QPolygonF({QPointF(0.5, 0.5), QPointF(8.5, 0.5), QPointF(4.5, 5.5)}));
    return img;
}

// The tick of a ticked check box, white on the box's blue.
QImage tick() {
    QImage img = canvas(10, 10);
    QPainter p(&img);
    prepare(p);
    p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The 1.8 pen with round joins keeps the tick readable inside a 10 x 10 image.
    p.drawPolyline(QPolygonF({QPointF(1.8, 5.2), QPointF(4.0, 7.6), QPointF(8.4, 2.4)}));
    return img;
}

bool drawAll(const QString& out) {
    // drawAll is called once per scale. Every save is combined with &=, so one failed file does
    // not stop the rest.
    bool ok = save(background(), out, "background");

    struct Entry {
        const char* name;
        QString text;
        Glyph glyph;
        bool danger;
    };
    const Entry menu[] = {
        {"menu-applications", "Приложения", glyphGrid, false},
        {"menu-backup", "Архивиране", glyphDatabase, false},
        {"menu-options", "Настройки", glyphGear, false},
        {"menu-minimize", "Минимизиране", glyphMinimize, false},
        {"menu-close", "Изход", glyphPower, true},
    };
    for (const auto& e : menu) {
        ok &= save(menuButton(e.text, e.glyph, false, e.danger), out, e.name);
        ok &= save(menuButton(e.text, e.glyph, true, e.danger), out, QString(e.name) + "-hot");
    }
    // The message entry is laid out but never shown; its pictures are small tiles.
    ok &= save(icon(32, kGreen, kDeepGreen, glyphEnvelope), out, "menu-message");
    ok &= save(icon(32, QColor("#55b466"), kGreen, glyphEnvelope), out, "menu-message-hot");

    ok &= save(toolImage("Нов", glyphPlus, QColor("#52b062"), kDeepGreen), out, "tool-new");
    ok &= save(toolImage("Изтрий", glyphTrash, QColor("#e4675f"), kDeepRed), out, "tool-delete");
    ok &= save(toolImage("Провери", glyphRefresh, QColor("#3a86c8"), kDeepBlue), out, "tool-check");

    ok &= save(icon(64, kBlue, kDeepBlue, glyphV), out, "tray-application");
    ok &= save(icon(64, kOrange, kDeepOrange, glyphDownload), out, "tray-update");
    ok &= save(icon(64, kGreen, kDeepGreen, glyphEnvelope), out, "tray-message");
    ok &= save(icon(32, kViolet, kDeepViolet, glyphWrench), out, "manual-update");
    ok &= save(saveImage(), out, "save");
    ok &= save(roundImage(20, QColor("#f0a53c"), kDeepOrange, false), out, "test");
    ok &= save(tick(), out, "tick");
    ok &= save(arrowDown(), out, "arrow-down");
    ok &= save(roundImage(18, QColor("#3a86c8"), kDeepBlue, true), out, "info");
    ok &= save(actionImage("Търси", glyphSearch, QColor("#3a86c8"), kDeepBlue, 96), out,
               "action-search");
    ok &= save(actionImage("Добави", glyphPlus, QColor("#52b062"), kDeepGreen, 104), out,
               "action-add");
    ok &= save(actionImage("Актуализиране", glyphDownload, kOrange, kDeepOrange, 150), out,
               "action-install");
    ok &= save(
        actionImage("Зареди стари съобщения", glyphEnvelope, QColor("#3a86c8"), kDeepBlue, 210),
        out, "action-load-messages");
    ok &= save(alertBackground(), out, "alert-background");
    return ok;
}

// The application's icon for the desktops' icon theme (hicolor), at each size it asks for:
// icons/velkora-<size>.png.
bool drawThemeIcons(const QString& out) {
    // gScale is reset to 1 here, because main leaves it at 2. These files are saved directly
    // rather than through save(), so they get neither an "@2x" suffix nor a high-density copy.
    gScale = 1;
    if (!QDir(out).mkpath("icons"))
        return false;
    bool ok = true;
    // Each theme size is drawn at its own pixel size rather than scaled down from a larger
    // picture.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        ok &= icon(size, kBlue, kDeepBlue, glyphV)
                  .save(QDir(out).filePath(QString("icons/velkora-%1.png").arg(size)));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set before the QGuiApplication is built, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: velk_artwork <assets folder>\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool ok = true;
    // All pictures are drawn at 1x first, then again at 2x into the "@2x" files.
    for (int scale : {1, 2}) {
        gScale = scale;
        ok &= drawAll(out);
    }
    ok &= drawThemeIcons(out);
    // The exit status is 0 only if every file was written.
    return ok ? 0 : 1;
}
