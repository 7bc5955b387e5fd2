// A canvas drawing with GDI on a device context; pens, brushes and fonts it creates are
// released when it is destroyed or replaced.
#pragma once
#include <windows.h>

#include <optional>

#include "ui/win32/win32.h"
#include "ui/canvas.h"

namespace vexa::ui::win32 {

class GdiCanvas final : public Canvas {
public:
    GdiCanvas(HDC dc, Size size);
    GdiCanvas(const GdiCanvas&) = delete;
    GdiCanvas& operator=(const GdiCanvas&) = delete;
    ~GdiCanvas() override;

    Size size() const override { return size_; }
    void set_pen(Color color, int width) override;
    void set_brush(std::optional<Color> fill) override;
    void fill(Color color) override;
    void line(Point from, Point to) override;
    void rectangle(Rect r) override;
    void ellipse(Rect r) override;
    void polygon(std::span<const Point> points) override;
    void text(Point at, std::string_view s, const Font& font) override;

private:
    HDC dc_;
    Size size_;
    HGDIOBJ original_pen_;
    HGDIOBJ original_brush_;
    GdiObject<HPEN> pen_;
    GdiObject<HBRUSH> brush_;
};

}  // namespace vexa::ui::win32
