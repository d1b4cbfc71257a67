/*
 * Draws through the painter port onto a white 200 by 200 image and checks the resulting pixels.
 * Each test hands its drawing calls to `draw` and then looks at single pixels or at the bounding
 * box that `ink` finds.
 */
#include "application/platform/qt_painter.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "qt_test_app.hpp"

namespace {

using namespace application;

// Bounding box of the pixels that are not white.
QRect ink(const QImage& image) {
    // The box starts as a null rectangle, and uniting that with a pixel gives the pixel alone. An
    // all-white image so returns an empty box, which the text tests rule out first.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != QColor(Qt::white)) box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

QImage draw(const std::function<void(painter&)>& paint) {
    k2test::test_app();
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter target(&image);
    platform::qt_painter p(target, image.rect());
    paint(p);
    // The QPainter has to finish before its image is handed back.
    target.end();
    return image;
}

TEST(qt_painter, polyline_uses_the_selected_pen) {
    const QImage image = draw([](painter& p) {
        p.select_pen({{0, 0, 200}, 1, pen_style::solid});
        const point line[] = {{10, 20}, {110, 20}, {110, 120}};
        p.polyline(line);
    });
    // One probe near the middle of each leg, then the box of both, whose end points count as
    // drawn.
    EXPECT_EQ(image.pixelColor(60, 20), QColor(0, 0, 200));
    EXPECT_EQ(image.pixelColor(110, 70), QColor(0, 0, 200));
    EXPECT_EQ(ink(image), QRect(QPoint(10, 20), QPoint(110, 120)));
}

TEST(qt_painter, dashed_pen_leaves_gaps) {
    const QImage image = draw([](painter& p) {
        p.select_pen({{0, 200, 0}, 1, pen_style::dash});
        const point line[] = {{0, 50}, {199, 50}};
        p.polyline(line);
    });
    int drawn = 0;
    for (int x = 0; x < 200; ++x) drawn += image.pixelColor(x, 50) == QColor(0, 200, 0);
    // A solid line would give 200 matching pixels and a missing one 0; the wide limits leave the
    // exact dash pattern open.
    EXPECT_GT(drawn, 60);
    EXPECT_LT(drawn, 190);
}

TEST(qt_painter, text_hangs_below_and_right_of_its_anchor_and_rotated_text_reads_upwards) {
    const QImage flat = draw([](painter& p) {
        p.set_text_transparent(true);
        p.select_font({"Arial", 16, 400, 0});
        p.text_out(50, 60, "Wind speed [m/s]");
    });
    const QRect box = ink(flat);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GE(box.top(), 60);
    // Glyphs need not touch the top of their text cell, so the first ink may lie up to 8 pixels
    // below the anchor.
    EXPECT_LE(box.top(), 60 + 8);
    EXPECT_GE(box.left(), 50);
    EXPECT_GT(box.width(), box.height());

    const QImage rotated = draw([](painter& p) {
        p.set_text_transparent(true);
        p.select_font({"Arial", 16, 400, 900});
        p.text_out(50, 160, "Modal frequencies");
    });
    const QRect up = ink(rotated);
    ASSERT_FALSE(up.isEmpty());
    EXPECT_GT(up.height(), up.width());
    // Rotated text starts at the anchor and runs upwards: no ink below y = 160, and its height on
    // the page stays within 20 pixels to the right of x = 50.
    EXPECT_LE(up.bottom(), 160);
    EXPECT_GE(up.left(), 50);
    EXPECT_LE(up.right(), 50 + 20);
}

}  // namespace
