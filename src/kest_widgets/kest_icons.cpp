/*
 * Draws the icons in code, with no image files. A table maps each name to a function that paints
 * on a 24 x 24 grid, and draw() scales that grid to the wanted size. icon() returns a QIcon whose
 * engine draws nothing until it is painted or asked for a pixmap; it then goes through pixmap(),
 * which keeps each result. Two caches, one for icons and one for pixmaps, are shared by all
 * callers and emptied when the application ends.
 */
#include "kest_widgets/kest_icons.h"

#include <QCoreApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <functional>
#include <map>

namespace {

using Draw = std::function<void(QPainter &, const QColor &)>;

// Round caps and joins let separate strokes that meet at a point look like one line.
QPen strokePen(const QColor &c, qreal w = 2.0) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void arrowLeft(QPainter &p, const QColor &c) {
    p.setPen(strokePen(c));
    p.drawLine(QPointF(19, 12), QPointF(5, 12));
    p.drawPolyline(QPolygonF({QPointF(11, 6), QPointF(5, 12), QPointF(11, 18)}));
}

void chevronRight(QPainter &p, const QColor &c) {
    p.setPen(strokePen(c, 2.2));
    p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(16, 12), QPointF(9, 19)}));
}

// Walks 16 sectors of 22.5 degrees, even ones at radius 10 (teeth) and odd ones at 7.8 (gaps).
// Sector 0 spans -11.25 to 11.25 degrees; sector 1 starts at that same 11.25 degrees but on the
// smaller radius, so the line between them forms the side of a tooth.
void gear(QPainter &p, const QColor &c) {
    QPainterPath outer;
    const QPointF ctr(12, 12);
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal a0 = (i - 0.5) * M_PI / teeth;
        const qreal a1 = (i + 0.5) * M_PI / teeth;
        const qreal r = (i % 2 == 0) ? 10.0 : 7.8;
        const QPointF p0(ctr.x() + r * qCos(a0), ctr.y() + r * qSin(a0));
        const QPointF p1(ctr.x() + r * qCos(a1), ctr.y() + r * qSin(a1));
        if (i == 0) outer.moveTo(p0); else outer.lineTo(p0);
        outer.lineTo(p1);
    }
    outer.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(ctr, 3.2, 3.2);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Subtracting the hole leaves it transparent, so whatever lies behind the icon shows through.
    p.drawPath(outer.subtracted(hole));
}

// Built on the first call and then shared by draw() and names(), so a new entry here is enough to
// add an icon. A drawing starts with a painter that has no brush: outlines stay hollow unless the
// function sets one, and a brush set for a filled part stays on for the shapes after it.
const std::map<QString, Draw> &table() {
    static const std::map<QString, Draw> t = {
        {QStringLiteral("add"), [](QPainter &p, const QColor &c) {
             p.setPen(strokePen(c, 2.4));
             p.drawLine(QPointF(12, 5), QPointF(12, 19));
             p.drawLine(QPointF(5, 12), QPointF(19, 12));
         }},
        {QStringLiteral("back"), arrowLeft},
        {QStringLiteral("forward"), chevronRight},
        {QStringLiteral("search"), [](QPainter &p, const QColor &c) {
             p.setPen(strokePen(c, 2.2));
             p.drawEllipse(QPointF(10, 10), 6, 6);
             // The circle's edge at 45 degrees lies at about 14.24 (10 + 6 x 0.707), so a handle
             // starting at 14.5 touches it.
             p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
         }},
        {QStringLiteral("language"), [](QPainter &p, const QColor &c) {
             p.setPen(strokePen(c, 1.7));
             p.drawEllipse(QPointF(12, 12), 9, 9);
             // As tall as the outer circle (3 to 21) but only 8 wide, so both meet at the top and
             // bottom.
             p.drawEllipse(QRectF(8, 3, 8, 18));
             p.drawLine(QPointF(3, 12), QPointF(21, 12));
             p.drawLine(QPointF(12, 3), QPointF(12, 21));
             // At 4.5 from the centre a circle of radius 9 is about 7.8 wide to each side; lines
             // reaching 7.5 end just inside it.
             p.drawLine(QPointF(4.5, 7.5), QPointF(19.5, 7.5));
             p.drawLine(QPointF(4.5, 16.5), QPointF(19.5, 16.5));
         }},
        {QStringLiteral("menu"), [](QPainter &p, const QColor &c) {
             p.setPen(strokePen(c, 2.2));
             for (qreal y : {6.0, 12.0, 18.0}) p.drawLine(QPointF(4, y), QPointF(20, y));
         }},
        {QStringLiteral("edit"), [](QPainter &p, const QColor &c) {
             QPainterPath pen;
             pen.moveTo(4, 20);
             pen.lineTo(5, 15.5);
             pen.lineTo(15.5, 5);
             pen.lineTo(19, 8.5);
             pen.lineTo(8.5, 19);
             pen.closeSubpath();
             p.setPen(strokePen(c, 1.8));
             p.setBrush(Qt::NoBrush);
             p.drawPath(pen);
             p.drawLine(QPointF(13, 7.5), QPointF(16.5, 11));
         }},
        {QStringLiteral("delete"), [](QPainter &p, const QColor &c) {
             p.setPen(strokePen(c, 1.9));
             p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
             p.drawPolyline(QPolygonF({QPointF(9, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(15, 6.5)}));
             p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 20.5), QPointF(17, 20.5), QPointF(18, 6.5)}));
             p.drawLine(QPointF(10, 10), QPointF(10, 17));
             p.drawLine(QPointF(14, 10), QPointF(14, 17));
         }},
        {QStringLiteral("refresh"), [](QPainter &p, const QColor &c) {
             p.setPen(strokePen(c, 2.1));
             p.setBrush(Qt::NoBrush);
             // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
             // Starting at 70 and running 290 degrees ends at 360, which leaves a gap in the upper
             // right.
             p.drawArc(QRectF(5, 5, 14, 14), 70 * 16, 290 * 16);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             // The arrowhead sits over the arc's start, near (14.4, 5.4), and points into the gap.
             p.drawPolygon(QPolygonF({QPointF(12.5, 1.8), QPointF(17.6, 5.2), QPointF(12.5, 8.6)}));
         }},
        {QStringLiteral("settings"), gear},
        {QStringLiteral("crosshairs"), [](QPainter &p, const QColor &c) {
             p.setPen(strokePen(c, 1.9));
             p.drawEllipse(QPointF(12, 12), 7, 7);
             // The ring's edge is 5 from the left and top, so each tick (2 to 7, and its mirror
             // image) crosses it.
             p.drawLine(QPointF(12, 2), QPointF(12, 7));
             p.drawLine(QPointF(12, 17), QPointF(12, 22));
             p.drawLine(QPointF(2, 12), QPointF(7, 12));
             p.drawLine(QPointF(17, 12), QPointF(22, 12));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QPointF(12, 12), 2, 2);
         }},
        {QStringLiteral("save"), [](QPainter &p, const QColor &c) {
             QPainterPath body;
             body.moveTo(4, 4);
             body.lineTo(16.5, 4);
             body.lineTo(20, 7.5);
             body.lineTo(20, 20);
             body.lineTo(4, 20);
             body.closeSubpath();
             QPainterPath label;
             // Starts on the body's top edge at y 4, so it cuts a notch there, while the disc
             // below becomes a closed hole.
             label.addRect(QRectF(7, 4, 8, 5));
             QPainterPath disc;
             disc.addEllipse(QPointF(12, 14.5), 2.6, 2.6);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPath(body.subtracted(label.united(disc)));
         }},
        {QStringLiteral("download"), [](QPainter &p, const QColor &c) {
             p.setPen(strokePen(c, 2.1));
             p.drawLine(QPointF(12, 3.5), QPointF(12, 15));
             p.drawPolyline(QPolygonF({QPointF(7, 10.5), QPointF(12, 15.5), QPointF(17, 10.5)}));
             p.drawPolyline(QPolygonF({QPointF(4, 16), QPointF(4, 20), QPointF(20, 20), QPointF(20, 16)}));
         }},
        {QStringLiteral("upload"), [](QPainter &p, const QColor &c) {
             p.setPen(strokePen(c, 2.1));
             p.drawLine(QPointF(12, 16), QPointF(12, 4.5));
             p.drawPolyline(QPolygonF({QPointF(7, 9), QPointF(12, 4), QPointF(17, 9)}));
             p.drawPolyline(QPolygonF({QPointF(4, 16), QPointF(4, 20), QPointF(20, 20), QPointF(20, 16)}));
         }},
        {QStringLiteral("thermostat"), [](QPainter &p, const QColor &c) {
             QPainterPath tube;
             tube.addRoundedRect(QRectF(9.5, 2.5, 5, 13), 2.5, 2.5);
             tube.addEllipse(QPointF(12, 17.5), 4.2, 4.2);
             // Tube and bulb overlap between y 13.3 and 15.5. Merging them into one outline keeps
             // the stroke from drawing their edges inside each other.
             tube = tube.simplified();
             p.setPen(strokePen(c, 1.7));
             p.setBrush(Qt::NoBrush);
             p.drawPath(tube);
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QPointF(12, 17.5), 2.3, 2.3);
             // Reaches down to y 16, past the top of the filled dot at 15.2, so the two join
             // without a gap.
             p.drawRect(QRectF(11.2, 8, 1.6, 8));
             p.setPen(strokePen(c, 1.4));
             p.drawLine(QPointF(16.5, 5), QPointF(19, 5));
             p.drawLine(QPointF(16.5, 8), QPointF(19, 8));
             p.drawLine(QPointF(16.5, 11), QPointF(19, 11));
         }},
        {QStringLiteral("send"), [](QPainter &p, const QColor &c) {
             QPainterPath plane;
             plane.moveTo(3, 20);
             plane.lineTo(21, 12);
             plane.lineTo(3, 4);
             plane.lineTo(3, 10.5);
             // Runs in to (14, 12) and back out to the left edge, which cuts the thin wedge that
             // makes the fold.
             plane.lineTo(14, 12);
             plane.lineTo(3, 13.5);
             plane.closeSubpath();
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawPath(plane);
         }},
        {QStringLiteral("lightbulb"), [](QPainter &p, const QColor &c) {
             QPainterPath bulb;
             bulb.moveTo(9, 16);
             bulb.cubicTo(9, 13.5, 5.5, 12, 5.5, 8.5);
             bulb.cubicTo(5.5, 5, 8.5, 2.5, 12, 2.5);
             bulb.cubicTo(15.5, 2.5, 18.5, 5, 18.5, 8.5);
             bulb.cubicTo(18.5, 12, 15, 13.5, 15, 16);
             // Closing draws the straight neck from (15, 16) back to (9, 16); the curves mirror
             // each other around x 12.
             bulb.closeSubpath();
             p.setPen(strokePen(c, 1.8));
             p.setBrush(Qt::NoBrush);
             p.drawPath(bulb);
             p.drawLine(QPointF(9.5, 19), QPointF(14.5, 19));
             p.drawLine(QPointF(10.5, 21.5), QPointF(13.5, 21.5));
         }},
        {QStringLiteral("info"), [](QPainter &p, const QColor &c) {
             p.setPen(strokePen(c, 1.9));
             p.drawEllipse(QPointF(12, 12), 9, 9);
             p.drawLine(QPointF(12, 11), QPointF(12, 17));
             p.setPen(Qt::NoPen);
             p.setBrush(c);
             p.drawEllipse(QPointF(12, 7.5), 1.3, 1.3);
         }},
    };
    return t;
}

} // namespace

namespace {
// Every icon is drawn once per name, colour, size and scale: rows and buttons ask for the same few.
QString cacheKey(const QString &name, const QColor &color, int size, qreal dpr) {
    // rgba() includes the alpha, so the dimmed look of a disabled icon gets an entry of its own.
    return QStringLiteral("%1/%2/%3/%4").arg(name).arg(color.rgba(), 0, 16).arg(size).arg(dpr);
}

QHash<QString, QPixmap> drawn;
QHash<QString, QIcon> made;

// Pixmaps go before the application that made them.
void rememberUntilQuit() {
    // Both pixmap() and icon() come through here on each call, but the routine must be registered
    // just once.
    static bool registered = false;
    if (registered) return;
    registered = true;
    // Qt runs this while the application object is being destroyed. Left to static destruction,
    // the pixmaps would outlive the application they depend on.
    qAddPostRoutine([] {
        made.clear();
        drawn.clear();
    });
}
} // namespace

QPixmap KestIcons::pixmap(const QString &name, const QColor &color, int size, qreal dpr) {
    rememberUntilQuit();
    const QString key = cacheKey(name, color, size, dpr);
    // The copy handed out shares its pixels with the cached one until somebody changes it.
    if (const auto it = drawn.constFind(key); it != drawn.constEnd()) return *it;
    QPixmap pm = draw(name, color, size, dpr);
    drawn.insert(key, pm);
    return pm;
}

QPixmap KestIcons::draw(const QString &name, const QColor &color, int size, qreal dpr) {
    // The pixmap holds device pixels: size 24 at scale 2 makes 48 x 48. Setting the ratio next
    // lets the painter below go on counting in 24 logical units.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    // A new pixmap's contents are undefined, and the drawings cover only part of it.
    pm.fill(Qt::transparent);
    const auto &t = table();
    const auto it = t.find(name);
    // An unknown name gives a fully transparent pixmap of the right size, with no error; pixmap()
    // caches that as well.
    if (it == t.end()) return pm;
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit grid to the wanted size: at 36 the factor is 1.5, so the centre (12, 12)
    // lands on (18, 18) and the strokes thicken in step.
    p.scale(size / 24.0, size / 24.0);
    it->second(p, color);
    return pm;
}

namespace {

// Draws an icon's pixmaps when they are first asked for, at the size and scale asked (each one
// once, through the pixmap cache): a button that is never disabled never draws its dim look, and a
// screen at scale 1 never draws the scale 2 one.
class DrawnIconEngine : public QIconEngine {
public:
    DrawnIconEngine(QString name, QColor color, int size) : m_name(std::move(name)), m_color(color), m_size(size) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override {
        // The scale comes from the device being painted on, so a window moved to another screen
        // gets a pixmap drawn for that screen.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size() * dpr, mode, state, dpr));
    }
    // Any valid size is accepted as it is, since the icon is redrawn for it and not picked from
    // fixed pictures.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size.isValid() ? size : QSize(m_size, m_size); }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        // This call carries no scale, so its size is taken as plain pixels at scale 1.
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        QColor color = m_color;
        // Only Disabled looks different; the other modes and both states share one pixmap.
        if (mode == QIcon::Disabled) color.setAlphaF(m_color.alphaF() * 0.4);
        const qreal s = scale > 0 ? scale : 1.0;
        // size is in device pixels while KestIcons::pixmap() wants logical ones: 48 x 48 at scale
        // 2 becomes 24. The smaller side counts, so 20 x 30 at scale 1 gives a 20-pixel square.
        const int logical = size.isValid() ? qRound(std::min(size.width(), size.height()) / s) : m_size;
        // A size of 0 x 0 is still valid to QSize and would give an empty pixmap, so it falls back
        // to the icon's own size.
        return KestIcons::pixmap(m_name, color, logical > 0 ? logical : m_size, s);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(m_size, m_size)}; }
    QString key() const override { return QStringLiteral("KestDrawnIcon"); }
    // QIcon asks for a copy when a shared icon is about to be changed; name, colour and size are
    // all there is to copy.
    QIconEngine *clone() const override { return new DrawnIconEngine(*this); }

private:
    QString m_name;
    QColor m_color;
    int m_size;
};

} // namespace

QIcon KestIcons::icon(const QString &name, const QColor &color, int size) {
    rememberUntilQuit();
    // The 0 fills the scale's place in the key: an icon is not tied to one, as the engine learns
    // the scale when it paints.
    const QString key = cacheKey(name, color, size, 0);
    if (const auto it = made.constFind(key); it != made.constEnd()) return *it;
    // The QIcon takes ownership of the engine. Nothing is drawn yet, and an unknown name goes
    // unnoticed here.
    const QIcon icon(new DrawnIconEngine(name, color, size));
    made.insert(key, icon);
    return icon;
}

QStringList KestIcons::names() {
    QStringList out;
    // The table is an ordered map, so the names come out sorted.
    for (const auto &[k, v] : table()) out << k;
    return out;
}
