/*
 * Draws through GDI on a device context it does not own. Each pen and brush it creates is selected
 * into the context and held in a member until replaced, while fonts and whole-area fill brushes
 * live for one call only. The context's original pen and brush are saved at construction and put
 * back at destruction.
 */
#include "ui/win32/gdi_canvas.h"

#include <vector>

namespace vexa::ui::win32 {

namespace {

COLORREF ref(Color c) { return RGB(c.r, c.g, c.b); }

}  // namespace

GdiCanvas::GdiCanvas(HDC dc, Size size)
    : dc_(dc), size_(size), original_pen_(GetCurrentObject(dc, OBJ_PEN)), original_brush_(GetCurrentObject(dc, OBJ_BRUSH)) {
    // Starts with a black one-pixel pen and no fill, whatever the context held before.
    set_pen(colors::black, 1);
    set_brush(std::nullopt);
}

// Runs before the members' destructors, so pen_ and brush_ are deleted only once the context no
// longer selects them.
GdiCanvas::~GdiCanvas() {
    SelectObject(dc_, original_pen_);
    SelectObject(dc_, original_brush_);
}

void GdiCanvas::set_pen(Color color, int width) {
    // A width of zero or less selects the null pen, so shapes are drawn with no outline.
    GdiObject<HPEN> pen(width > 0 ? CreatePen(PS_SOLID, width, ref(color)) : CreatePen(PS_NULL, 0, 0));
    SelectObject(dc_, pen.get());
    // The previous pen is released only after the new one is selected, so it is never deleted
    // while still in the context.
    pen_ = std::move(pen);
}

void GdiCanvas::set_brush(std::optional<Color> fill) {
    if (fill) {
        GdiObject<HBRUSH> brush(CreateSolidBrush(ref(*fill)));
        SelectObject(dc_, brush.get());
        brush_ = std::move(brush);
    } else {
        SelectObject(dc_, GetStockObject(NULL_BRUSH));
        brush_.reset();
    }
}

void GdiCanvas::fill(Color color) {
    GdiObject<HBRUSH> brush(CreateSolidBrush(ref(color)));
    const RECT r{0, 0, size_.width, size_.height};
    FillRect(dc_, &r, brush.get());
}

void GdiCanvas::line(Point from, Point to) {
    MoveToEx(dc_, from.x, from.y, nullptr);
    LineTo(dc_, to.x, to.y);
}

void GdiCanvas::rectangle(Rect r) { Rectangle(dc_, r.left, r.top, r.right(), r.bottom()); }

void GdiCanvas::ellipse(Rect r) { Ellipse(dc_, r.left, r.top, r.right(), r.bottom()); }

void GdiCanvas::polygon(std::span<const Point> points) {
    std::vector<POINT> pts;
    pts.reserve(points.size());
    for (const auto& p : points) pts.push_back({p.x, p.y});
    Polygon(dc_, pts.data(), static_cast<int>(pts.size()));
}

void GdiCanvas::text(Point at, std::string_view s, const Font& font) {
    GdiObject<HFONT> f(CreateFontW(-font.height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma"));
    // Declared after f, so the old font is put back before f is deleted.
    const Selected selected(dc_, f.get());
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, ref(font.color));
    const std::wstring w = widen(s);
    TextOutW(dc_, at.x, at.y, w.c_str(), static_cast<int>(w.size()));
}

}  // namespace vexa::ui::win32
