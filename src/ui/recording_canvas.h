// A canvas that keeps what is drawn on it, so that tests can check a picture's drawing.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "ui/canvas.h"

namespace vexa::ui {

// Each drawing call appends one Op holding the pen and brush current at that moment, so a later
// set_pen or set_brush leaves ops already recorded unchanged.
class RecordingCanvas final : public Canvas {
public:
    enum class Shape { Fill, Line, Rectangle, Ellipse, Polygon, Text };
    struct Op {
        Shape shape;
        std::vector<Point> points;  // line ends, rectangle/ellipse corners, polygon vertices, text origin
        Color pen;
        int pen_width;
        std::optional<Color> brush;
        std::string text;
    };

    explicit RecordingCanvas(Size size) : size_(size) {}

    Size size() const override { return size_; }
    void set_pen(Color color, int width) override {
        pen_ = color;
        pen_width_ = width;
    }
    void set_brush(std::optional<Color> fill) override { brush_ = fill; }
    // A fill stores its colour as both pen and brush, with width 0 and no points, so within_bounds
    // passes it whatever the canvas size.
    void fill(Color color) override { ops_.push_back({Shape::Fill, {}, color, 0, color, {}}); }
    void line(Point from, Point to) override { add(Shape::Line, {from, to}); }
    // The two stored points are the top-left corner and the point given by right() and bottom();
    // ellipses are stored the same way.
    void rectangle(Rect r) override { add(Shape::Rectangle, {{r.left, r.top}, {r.right(), r.bottom()}}); }
    void ellipse(Rect r) override { add(Shape::Ellipse, {{r.left, r.top}, {r.right(), r.bottom()}}); }
    void polygon(std::span<const Point> points) override { add(Shape::Polygon, {points.begin(), points.end()}); }
    void text(Point at, std::string_view s, const Font& font) override {
        // Text records the font colour as pen, width 0 and no brush; only its origin is checked by
        // within_bounds, not the extent of the drawn string.
        ops_.push_back({Shape::Text, {at}, font.color, 0, std::nullopt, std::string(s)});
    }

    const std::vector<Op>& ops() const { return ops_; }
    // Every point drawn lies within the canvas.
    bool within_bounds() const {
        for (const auto& op : ops_) {
            for (const auto& p : op.points) {
                // The right and bottom edges count as inside: on a 100 by 50 canvas a point at
                // (100, 50) passes, while (101, 50) or (0, -1) fails.
                if (p.x < 0 || p.y < 0 || p.x > size_.width || p.y > size_.height) return false;
            }
        }
        return true;
    }

private:
    void add(Shape shape, std::vector<Point> points) { ops_.push_back({shape, std::move(points), pen_, pen_width_, brush_, {}}); }

    Size size_;
    Color pen_ = colors::black;
    int pen_width_ = 1;
    std::optional<Color> brush_;
    std::vector<Op> ops_;
};

}  // namespace vexa::ui
