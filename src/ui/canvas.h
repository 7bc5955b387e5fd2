// Drawing surface of a picture control: a few primitives that every backend can render.
#pragma once
#include <optional>
#include <span>
#include <string_view>

#include "ui/geometry.h"

namespace vexa::ui {

class Canvas {
public:
    virtual ~Canvas() = default;

    // Size of the drawing area; coordinates run from (0, 0) to (width - 1, height - 1).
    virtual Size size() const = 0;
    // Outline of the following shapes and lines; a width of 0 draws no outline.
    virtual void set_pen(Color color, int width) = 0;
    // Filling of the following shapes; empty: hollow.
    virtual void set_brush(std::optional<Color> fill) = 0;

    virtual void fill(Color color) = 0;
    virtual void line(Point from, Point to) = 0;
    virtual void rectangle(Rect r) = 0;
    virtual void ellipse(Rect r) = 0;
    virtual void polygon(std::span<const Point> points) = 0;
    // Text with its top-left corner at `at`, UTF-8.
    virtual void text(Point at, std::string_view s, const Font& font) = 0;
};

}  // namespace vexa::ui
