// Plain geometry, colour and font values of the form toolkit (pixels, 8-bit colour channels).
#pragma once
#include <cstdint>

namespace vexa::ui {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    int right() const { return left + width; }
    int bottom() const { return top + height; }
    bool contains(Point p) const { return p.x >= left && p.x <= right() && p.y >= top && p.y <= bottom(); }
    Rect moved(int dx, int dy) const { return {left + dx, top + dy, width, height}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Color {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    friend bool operator==(const Color&, const Color&) = default;
};

namespace colors {
inline constexpr Color black{0, 0, 0};
inline constexpr Color white{255, 255, 255};
inline constexpr Color red{200, 0, 0};
inline constexpr Color green{0, 140, 0};
inline constexpr Color dark_grey{64, 64, 64};
inline constexpr Color grey{128, 128, 128};
inline constexpr Color light_grey{200, 200, 200};
inline constexpr Color face{240, 240, 240};
}  // namespace colors

// Text font of a control. A height of 0 takes the form's font height.
struct Font {
    int height = 0;
    bool bold = false;
    Color color = colors::black;
    friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace vexa::ui
