/*
 * Draws the named line icons onto transparent pixmaps with QPainter and bundles them into QIcons.
 * pixmap draws on a 32-unit design grid scaled to the requested size. It strokes every shape with
 * a round-capped pen and no fill, and picks the drawing by exact name; an unknown name gets a
 * plain circle. get asks pixmap for four sizes in the given colour and adds a grey 32-pixel
 * version for the disabled state.
 */
#include "app/ui/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QPixmap Icons::pixmap(const QString& name, int size, const QColor& color)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are in 32-unit design space. For size 16 the factor is 0.5, so the
    // point (20, 7) lands at (10, 3.5).
    p.scale(size / 32.0, size / 32.0);
    // The pen width is in design units and scales with the painter: 2.4 becomes 1.2 pixels at size
    // 16.
    QPen pen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // With no brush, closed shapes such as the rectangles are drawn as outlines only.
    p.setBrush(Qt::NoBrush);
    // Draws a chevron whose tip points left at x = 11 or right at x = 21. With bar, it adds a
    // vertical line beyond the tip at x = 8 or x = 24, which marks first and last. The painter is
    // captured by reference, so the current pen applies.
    auto arrow = [&](bool left, bool bar) {
        QPainterPath path;
        if (left) {
            path.moveTo(20, 7);
            path.lineTo(11, 16);
            path.lineTo(20, 25);
            if (bar) {
                p.drawLine(QPointF(8, 7), QPointF(8, 25));
            }
        } else {
            path.moveTo(12, 7);
            path.lineTo(21, 16);
            path.lineTo(12, 25);
            if (bar)
                p.drawLine(QPointF(24, 7), QPointF(24, 25));
        }
        p.drawPath(path);
    };
    // Names are compared exactly and case-sensitively, branch by branch; only the first match
    // draws.
    if (name == QLatin1String("add")) {
        p.drawRoundedRect(QRectF(6, 4, 18, 24), 2, 2);
        p.drawLine(QPointF(15, 11), QPointF(15, 21));
        p.drawLine(QPointF(10, 16), QPointF(20, 16));
    } else if (name == QLatin1String("save")) {
        p.drawRoundedRect(QRectF(5, 5, 22, 22), 2, 2);
        p.drawRect(QRectF(10, 5, 12, 7));
        p.drawRect(QRectF(9, 17, 14, 10));
    } else if (name == QLatin1String("modify")) {
        QPainterPath path;
        path.moveTo(7, 25);
        path.lineTo(9, 19);
        path.lineTo(21, 7);
        path.lineTo(25, 11);
        path.lineTo(13, 23);
        path.closeSubpath();
        p.drawPath(path);
        p.drawLine(QPointF(18, 10), QPointF(22, 14));
    } else if (name == QLatin1String("delete")) {
        p.drawLine(QPointF(7, 9), QPointF(25, 9));
        p.drawRect(QRectF(10, 9, 12, 17));
        p.drawLine(QPointF(13, 5), QPointF(19, 5));
        p.drawLine(QPointF(14, 13), QPointF(14, 22));
        p.drawLine(QPointF(18, 13), QPointF(18, 22));
    } else if (name == QLatin1String("template")) {
        p.drawRoundedRect(QRectF(6, 4, 20, 24), 2, 2);
        for (int y : {10, 15, 20})
            p.drawLine(QPointF(10, y), QPointF(22, y));
    } else if (name == QLatin1String("worklist")) {
        // A calendar page with its rows: the day's appointments.
        p.drawRoundedRect(QRectF(5, 7, 22, 20), 2, 2);
        p.drawLine(QPointF(5, 12), QPointF(27, 12));
        p.drawLine(QPointF(11, 4), QPointF(11, 9));
        p.drawLine(QPointF(21, 4), QPointF(21, 9));
        for (int y : {17, 22})
            p.drawLine(QPointF(9, y), QPointF(23, y));
    } else if (name == QLatin1String("print")) {
        p.drawRect(QRectF(9, 4, 14, 8));
        p.drawRoundedRect(QRectF(4, 12, 24, 10), 2, 2);
        p.drawRect(QRectF(9, 18, 14, 9));
    } else if (name == QLatin1String("first")) {
        arrow(true, true);
    } else if (name == QLatin1String("prior")) {
        arrow(true, false);
    } else if (name == QLatin1String("next")) {
        arrow(false, false);
    } else if (name == QLatin1String("last")) {
        arrow(false, true);
    } else if (name == QLatin1String("stats")) {
        p.drawLine(QPointF(5, 27), QPointF(27, 27));
        p.drawRect(QRectF(8, 16, 4, 11));
        p.drawRect(QRectF(14, 9, 4, 18));
        p.drawRect(QRectF(20, 13, 4, 14));
    } else if (name == QLatin1String("thread")) {
        p.drawEllipse(QPointF(11, 11), 5, 5);
        p.drawEllipse(QPointF(21, 21), 5, 5);
        p.drawLine(QPointF(15, 15), QPointF(17, 17));
    } else if (name == QLatin1String("close") || name == QLatin1String("exit")) {
        p.drawLine(QPointF(9, 9), QPointF(23, 23));
        p.drawLine(QPointF(23, 9), QPointF(9, 23));
    } else if (name == QLatin1String("back")) {
        QPainterPath path;
        path.moveTo(12, 8);
        path.lineTo(6, 14);
        path.lineTo(12, 20);
        p.drawPath(path);
        QPainterPath arc;
        arc.moveTo(6, 14);
        arc.lineTo(20, 14);
        arc.quadTo(27, 14, 27, 20);
        arc.quadTo(27, 26, 20, 26);
        p.drawPath(arc);
    } else if (name == QLatin1String("lock")) {
        p.drawRoundedRect(QRectF(7, 14, 18, 13), 2, 2);
        // Arc angles are in sixteenths of a degree: 0 to 180 * 16 is the upper half of the
        // ellipse, the shackle.
        p.drawArc(QRectF(10, 5, 12, 16), 0, 180 * 16);
        // The ellipse's centre is at y = 13, so the arc ends at (10, 13) and (22, 13). These short
        // lines join those ends to the top of the body at y = 14.
        p.drawLine(QPointF(10, 13), QPointF(10, 14));
        p.drawLine(QPointF(22, 13), QPointF(22, 14));
    } else if (name == QLatin1String("min")) {
        p.drawLine(QPointF(8, 22), QPointF(24, 22));
    } else if (name == QLatin1String("user")) {
        p.drawEllipse(QPointF(16, 11), 5, 5);
        QPainterPath path;
        path.moveTo(6, 27);
        path.quadTo(6, 18, 16, 18);
        path.quadTo(26, 18, 26, 27);
        p.drawPath(path);
    } else if (name == QLatin1String("login")) {
        // login reuses the right-pointing chevron and adds a shaft from x = 4 to its tip, making
        // an arrow.
        arrow(false, false);
        p.drawLine(QPointF(4, 16), QPointF(20, 16));
    } else if (name == QLatin1String("key")) {
        p.drawEllipse(QPointF(10, 16), 5, 5);
        p.drawLine(QPointF(15, 16), QPointF(27, 16));
        p.drawLine(QPointF(23, 16), QPointF(23, 21));
        p.drawLine(QPointF(27, 16), QPointF(27, 20));
    } else if (name == QLatin1String("image")) {
        // A picture: frame, sun, hills.
        p.drawRoundedRect(QRectF(5, 7, 22, 18), 2, 2);
        p.drawEllipse(QPointF(20.5, 12.5), 2, 2);
        QPainterPath hills;
        hills.moveTo(6, 23);
        hills.lineTo(13, 15);
        hills.lineTo(18, 21);
        hills.lineTo(21, 18);
        hills.lineTo(26, 23);
        p.drawPath(hills);
    } else if (name == QLatin1String("find")) {
        p.drawEllipse(QPointF(14, 14), 7, 7);
        p.drawLine(QPointF(19, 19), QPointF(26, 26));
    } else {
        // Any other name, including an empty one, gets a circle of radius 10 at the centre.
        p.drawEllipse(QPointF(16, 16), 10, 10);
    }
    return pm;
}

QIcon Icons::get(const QString& name, const QColor& color)
{
    QIcon icon;
    // Separate pixmaps per size let QIcon pick a drawn size rather than scale a single image.
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(pixmap(name, size, color));
    // Only one disabled pixmap is added; QIcon derives the other disabled sizes from it.
    icon.addPixmap(pixmap(name, 32, QColor(0xa0, 0xa0, 0xa0)), QIcon::Disabled);
    return icon;
}
