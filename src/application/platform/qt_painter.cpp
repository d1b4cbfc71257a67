/*
 * Turns the shell's drawing calls into operations on a QPainter that it only borrows, so the
 * target must outlive this object. Pen, font and background mode live in the QPainter between
 * calls, while the text angle is kept here because a QFont carries none. A font must therefore be
 * selected before the text that uses it.
 */
#include "application/platform/qt_painter.hpp"

#include <QFontMetrics>
#include <QPolygon>

namespace application::platform {

// A field left unset falls back: height 0 keeps the size of `base`, and weight 0 becomes 400.
// Weights beyond the range are clamped, so 950 gives 900.
QFont to_qfont(const logical_font& font, const QFont& base) {
    QFont result = base;
    if (!font.face.empty()) {
        result.setFamily(QString::fromStdString(font.face));
    } else if (font.swiss) {
        result.setFamily(QStringLiteral("Sans Serif"));
    }
    if (font.swiss || !font.face.empty()) result.setStyleHint(QFont::SansSerif);
    if (font.height > 0) result.setPixelSize(font.height);
    // Window-system weights run 100..900 like CSS; 400 is normal, 700 bold.
    result.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight > 0 ? font.weight : 400, 100, 900)));
    return result;
}

qt_painter::qt_painter(QPainter& target, const QRect& client) : target_(target), client_(client) {
    pen_ = QPen(Qt::black, 1, Qt::SolidLine);
    target_.setPen(pen_);
    target_.setBackgroundMode(Qt::OpaqueMode);
    target_.setBackground(Qt::white);
}

// Right and bottom are exclusive, one past QRect::right() and bottom(): a 640 by 480 client at the
// origin gives 0, 0, 640, 480.
rect qt_painter::client_rect() const {
    return {client_.left(), client_.top(), client_.left() + client_.width(), client_.top() + client_.height()};
}

void qt_painter::select_pen(const logical_pen& pen) {
    pen_ = QPen(QColor(pen.colour.red, pen.colour.green, pen.colour.blue), std::max(pen.width, 1),
                pen.style == pen_style::dash ? Qt::DashLine : Qt::SolidLine);
    target_.setPen(pen_);
}

void qt_painter::select_font(const logical_font& font) {
    // The current font is the base, so whatever the new description leaves unset carries over from
    // the previous selection.
    target_.setFont(to_qfont(font, target_.font()));
    escapement_ = font.escapement;
}

void qt_painter::set_text_transparent(bool transparent) {
    target_.setBackgroundMode(transparent ? Qt::TransparentMode : Qt::OpaqueMode);
}

void qt_painter::polyline(std::span<const point> points) {
    if (points.empty()) return;
    QPolygon polygon;
    polygon.reserve(static_cast<int>(points.size()));
    for (const point& p : points) polygon << QPoint(p.x, p.y);
    target_.drawPolyline(polygon);
}

void qt_painter::text_out(int x, int y, std::string_view text) {
    // Text keeps the default text colour whatever pen is selected.
    target_.save();
    target_.setPen(QPen(Qt::black));
    // drawText places the baseline, so the ascent moves the text down until its top lies at y.
    const int ascent = QFontMetrics(target_.font()).ascent();
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Moving the origin before rotating makes the text turn about its own anchor. Escapement 900
    // becomes rotate(-90), which reads upwards.
    target_.translate(x, y);
    if (escapement_ != 0) target_.rotate(-escapement_ / 10.0);  // counter-clockwise, as the escapement counts
    target_.drawText(0, ascent, string);
    target_.restore();
}

}  // namespace application::platform
