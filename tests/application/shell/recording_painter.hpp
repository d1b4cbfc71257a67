/*
 * Implements the painter port by storing calls instead of drawing. The selected pen and font are
 * kept as current values, and each polyline or text_out stores a copy of them beside its points or
 * string, so a selection counts only for the calls after it.
 */
#pragma once
// A painter that records what a drawing does, for headless diagram tests.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "application/shell/ui_ports.hpp"

namespace k2test {

using application::logical_font;
using application::logical_pen;
using application::point;
using application::rgb;

// Records what a drawing does, with the pen each line was drawn with.
class recording_painter : public application::painter {
public:
    struct line {
        logical_pen pen;
        std::vector<point> points;
    };
    struct text {
        logical_font font;
        point at;
        std::string value;
    };

    application::rect client_rect() const override { return client; }
    void select_pen(const logical_pen& pen) override { pen_ = pen; }
    void select_font(const logical_font& font) override { font_ = font; }
    void set_text_transparent(bool on) override { transparent = on; }
    // The points are copied because a span does not own them and the caller's array may be gone
    // when a test looks.
    void polyline(std::span<const point> points) override { lines.push_back({pen_, {points.begin(), points.end()}}); }
    void text_out(int x, int y, std::string_view value) override { texts.push_back({font_, {x, y}, std::string(value)}); }

    // Returns copies in drawing order; of the pen, only the colour is compared.
    std::vector<line> lines_of(const rgb& colour, std::size_t size) const {
        std::vector<line> out;
        for (const auto& l : lines) {
            if (l.pen.colour == colour && l.points.size() == size) out.push_back(l);
        }
        return out;
    }
    // Gives the first exact match or null. The pointer leads into texts, so a later text_out may
    // invalidate it.
    const text* find_text(const std::string& value) const {
        for (const auto& t : texts) {
            if (t.value == value) return &t;
        }
        return nullptr;
    }

    application::rect client{0, 0, 800, 400};
    bool transparent = false;
    std::vector<line> lines;
    std::vector<text> texts;

private:
    logical_pen pen_;
    logical_font font_;
};

}  // namespace k2test
