#include "ui/drawings.h"

#include <algorithm>
#include <array>

namespace vexa::ui {

namespace {

constexpr Color kSky{226, 236, 250};
constexpr Color kMetal{120, 128, 140};
constexpr Color kTube{245, 245, 245};
constexpr Color kWeight{70, 70, 80};
constexpr Color kPier{150, 150, 155};
constexpr Color kGround{120, 160, 90};
constexpr Color kAxis{200, 40, 40};
constexpr Color kLampOff{90, 40, 40};
constexpr Color kLampOffGreen{40, 80, 40};
constexpr Color kRedLit{255, 40, 30};
constexpr Color kGreenLit{40, 230, 60};
constexpr Color kAmber{250, 200, 30};

// Scales a coordinate given in per-mille of the canvas.
struct Scale {
    Size s;
    int x(int permille) const { return s.width * permille / 1000; }
    int y(int permille) const { return s.height * permille / 1000; }
    Point p(int px, int py) const { return {x(px), y(py)}; }
    Rect r(int left, int top, int right, int bottom) const { return {x(left), y(top), x(right) - x(left), y(bottom) - y(top)}; }
};

int pen_width(Size s) { return std::max(1, std::min(s.width, s.height) / 60); }

}  // namespace

void draw_mount(Canvas& canvas, TubeSide side) {
    const Scale k{canvas.size()};
    const int pen = pen_width(canvas.size());
    canvas.fill(kSky);
    // Mirror the picture for the west side: the tube on the left.
    const bool east = side == TubeSide::East;
    auto mx = [east](int permille) { return east ? permille : 1000 - permille; };

    // Top of the pier under the head.
    canvas.set_pen(colors::dark_grey, pen);
    canvas.set_brush(kPier);
    canvas.rectangle(k.r(440, 760, 560, 1000));
    // Declination shaft across the head, counterweight bar on the far side.
    canvas.set_brush(kMetal);
    canvas.rectangle(k.r(std::min(mx(160), mx(700)), 640, std::max(mx(160), mx(700)), 690));
    // Counterweight.
    canvas.set_brush(kWeight);
    canvas.rectangle(k.r(std::min(mx(120), mx(260)), 570, std::max(mx(120), mx(260)), 760));
    // Mount head (right-ascension housing).
    canvas.set_brush(kMetal);
    canvas.ellipse(k.r(400, 590, 600, 790));
    // Tube on the chosen side, pointing at the sky, with its dew shield and eyepiece.
    canvas.set_brush(kTube);
    canvas.rectangle(k.r(std::min(mx(660), mx(860)), 80, std::max(mx(660), mx(860)), 860));
    canvas.set_brush(colors::dark_grey);
    canvas.rectangle(k.r(std::min(mx(640), mx(880)), 60, std::max(mx(640), mx(880)), 130));
    canvas.rectangle(k.r(std::min(mx(730), mx(790)), 860, std::max(mx(730), mx(790)), 930));
    // Tube rings.
    canvas.set_brush(kMetal);
    canvas.rectangle(k.r(std::min(mx(640), mx(880)), 330, std::max(mx(640), mx(880)), 370));
    canvas.rectangle(k.r(std::min(mx(640), mx(880)), 600, std::max(mx(640), mx(880)), 640));
    // Compass letters: east on the right.
    const Font letters{std::max(9, canvas.size().height / 9), true, colors::black};
    canvas.text(k.p(40, 40), "O", letters);
    canvas.text(k.p(880, 870), "E", letters);
}

void draw_pier(Canvas& canvas, Hemisphere hemisphere) {
    const Scale k{canvas.size()};
    const int pen = pen_width(canvas.size());
    const bool north = hemisphere == Hemisphere::North;
    canvas.fill(kSky);
    // Ground.
    canvas.set_pen(kGround, pen);
    canvas.set_brush(kGround);
    canvas.rectangle(k.r(0, 900, 1000, 1000));
    // Base and column.
    canvas.set_pen(colors::dark_grey, pen);
    canvas.set_brush(kPier);
    const std::array<Point, 4> base{k.p(300, 960), k.p(700, 960), k.p(600, 860), k.p(400, 860)};
    canvas.polygon(base);
    canvas.rectangle(k.r(430, 380, 570, 860));
    // Wedge and polar axis raised towards the pole: north on the right for the northern
    // hemisphere, south on the left for the southern one.
    canvas.set_brush(kMetal);
    const std::array<Point, 3> wedge = north ? std::array<Point, 3>{k.p(400, 380), k.p(620, 380), k.p(400, 260)}
                                             : std::array<Point, 3>{k.p(600, 380), k.p(380, 380), k.p(600, 260)};
    canvas.polygon(wedge);
    canvas.set_pen(kAxis, pen * 2);
    const Point foot = north ? k.p(420, 330) : k.p(580, 330);
    const Point tip = north ? k.p(840, 90) : k.p(160, 90);
    canvas.line(foot, tip);
    // The pole as a star with its letter.
    canvas.set_pen(kAmber, pen);
    canvas.set_brush(kAmber);
    const int cx = north ? 880 : 120;
    canvas.ellipse(k.r(cx - 40, 30, cx + 40, 110));
    const Font letter{std::max(9, canvas.size().height / 8), true, colors::black};
    canvas.text(north ? k.p(860, 150) : k.p(80, 150), north ? "N" : "S", letter);
}

void draw_signal(Canvas& canvas, SignalLamp lit) {
    const Scale k{canvas.size()};
    const int pen = pen_width(canvas.size());
    canvas.fill(colors::face);
    canvas.set_pen(colors::dark_grey, pen);
    canvas.set_brush(colors::dark_grey);
    canvas.rectangle(k.r(450, 880, 550, 1000));
    canvas.set_brush(colors::black);
    canvas.rectangle(k.r(100, 20, 900, 890));
    canvas.set_brush(lit == SignalLamp::Red ? kRedLit : kLampOff);
    canvas.ellipse(k.r(200, 90, 800, 430));
    canvas.set_brush(lit == SignalLamp::Green ? kGreenLit : kLampOffGreen);
    canvas.ellipse(k.r(200, 490, 800, 830));
}

void draw_warning(Canvas& canvas) {
    const Scale k{canvas.size()};
    const int pen = pen_width(canvas.size());
    canvas.fill(colors::face);
    canvas.set_pen(colors::red, pen * 2);
    canvas.set_brush(kAmber);
    const std::array<Point, 3> triangle{k.p(500, 60), k.p(950, 920), k.p(50, 920)};
    canvas.polygon(triangle);
    canvas.set_pen(colors::black, pen);
    canvas.set_brush(colors::black);
    canvas.rectangle(k.r(460, 330, 540, 680));
    canvas.ellipse(k.r(455, 740, 545, 830));
}

}  // namespace vexa::ui
