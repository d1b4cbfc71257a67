#pragma once
// The shell's painter over a QPainter: GDI-like selected pen and font, text
// anchored at its top-left corner, rotated text by the font's escapement.
#include <QFont>
#include <QPainter>

#include "application/shell/ui_ports.hpp"

namespace application::platform {

class qt_painter final : public painter {
public:
    qt_painter(QPainter& target, const QRect& client);

    rect client_rect() const override;
    void select_pen(const logical_pen& pen) override;
    void select_font(const logical_font& font) override;
    void set_text_transparent(bool transparent) override;
    void polyline(std::span<const point> points) override;
    void text_out(int x, int y, std::string_view text) override;

private:
    QPainter& target_;
    QRect client_;
    QPen pen_;
    int escapement_ = 0;
};

// The Qt font of a window-system font description.
QFont to_qfont(const logical_font& font, const QFont& base);

}  // namespace application::platform
