#include "ui/drawings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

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

namespace {

constexpr double kPi = 3.14159265358979323846;

// A point of a circle; the angle counts from the top, clockwise (east on the right).
Point on_circle(Point centre, int radius, double angle) {
    return {centre.x + static_cast<int>(std::lround(radius * std::sin(angle))),
            centre.y - static_cast<int>(std::lround(radius * std::cos(angle)))};
}

void arc(Canvas& canvas, Point centre, int radius, double from, double to) {
    constexpr int kSteps = 24;
    Point previous = on_circle(centre, radius, from);
    for (int i = 1; i <= kSteps; ++i) {
        const Point next = on_circle(centre, radius, from + (to - from) * i / kSteps);
        canvas.line(previous, next);
        previous = next;
    }
}

}  // namespace

void draw_fork_mount(Canvas& canvas, ForkPath path) {
    const Size s = canvas.size();
    const Scale k{s};
    const int pen = pen_width(s);
    canvas.fill(kSky);
    const Point centre = k.p(500, 520);
    const int radius = std::min(k.x(330), k.y(330));
    const Font letters{std::max(9, s.height / 12), true, colors::black};
    // The hour circle and the meridian line, with their names.
    canvas.set_pen(colors::grey, pen);
    canvas.set_brush(std::nullopt);
    canvas.ellipse({centre.x - radius, centre.y - radius, 2 * radius, 2 * radius});
    canvas.line({centre.x, centre.y - radius - k.y(60)}, {centre.x, centre.y + radius + k.y(60)});
    canvas.text({centre.x + pen * 2, k.y(20)}, "M", letters);
    canvas.text({centre.x + pen * 2, k.y(880)}, "AM", letters);
    canvas.text({k.x(30), centre.y - letters.height / 2}, "O", letters);
    canvas.text({k.x(920), centre.y - letters.height / 2}, "E", letters);
    // The fork and its tube at the pole.
    canvas.set_pen(colors::dark_grey, pen);
    canvas.set_brush(kMetal);
    canvas.rectangle(k.r(430, 470, 570, 570));
    canvas.set_brush(kTube);
    canvas.ellipse(k.r(460, 490, 540, 550));
    // The slew from the east (start) to the west (target).
    const double start = 0.35 * kPi;
    const double target = -0.35 * kPi;
    const bool over = path == ForkPath::ThroughMeridian;
    canvas.set_pen(over ? colors::green : colors::red, pen * 2);
    if (over) arc(canvas, centre, radius, start, target);
    else arc(canvas, centre, radius, start, 2 * kPi + target);
    // Arrow head at the target, start and target as stars.
    const Point tip = on_circle(centre, radius, target);
    const double heading = over ? target - kPi / 2 : target + kPi / 2;
    const int head = std::max(4, radius / 5);
    canvas.line(tip, on_circle(tip, head, heading + kPi - 0.5));
    canvas.line(tip, on_circle(tip, head, heading + kPi + 0.5));
    canvas.set_pen(kAmber, pen);
    canvas.set_brush(kAmber);
    const int star = std::max(3, radius / 10);
    for (const double a : {start, target}) {
        const Point p = on_circle(centre, radius, a);
        canvas.ellipse({p.x - star, p.y - star, 2 * star, 2 * star});
    }
}

void draw_fast_flush_option(Canvas& canvas) {
    const Size s = canvas.size();
    const int pen = pen_width(s);
    // Six rows: the title bar, three settings, the option (one and a half rows), a margin.
    const int row = std::max(12, s.height / 6);
    const Font font{std::max(9, row * 6 / 10), false, colors::black};
    const int left = std::max(6, s.width / 16);
    canvas.fill(colors::white);
    // A settings window: title bar and rows of options.
    canvas.set_pen(colors::dark_grey, pen);
    canvas.set_brush(colors::face);
    canvas.rectangle({0, 0, s.width, s.height});
    canvas.set_brush(Color{40, 80, 160});
    canvas.rectangle({0, 0, s.width, row});
    canvas.text({left, (row - font.height) / 2}, "Serial Settings", Font{font.height, true, colors::white});
    canvas.text({left, row + 2}, "Baud Rate : 19200", font);
    canvas.text({left, 2 * row + 2}, "Data Bits : 8   Parity : None", font);
    canvas.text({left, 3 * row + 2}, "Stop Bits : 1", font);
    // The option itself, ticked.
    const int box = font.height;
    const Rect tick{left + 4, 4 * row + row / 2 - box / 2 + 2, box, box};
    canvas.set_pen(colors::black, pen);
    canvas.set_brush(colors::white);
    canvas.rectangle(tick);
    canvas.line({tick.left + 2, tick.top + box / 2}, {tick.left + box / 2, tick.bottom() - 2});
    canvas.line({tick.left + box / 2, tick.bottom() - 2}, {tick.right() - 2, tick.top + 2});
    canvas.text({tick.right() + 6, tick.top - 1}, "Fast Flush : Enable", Font{font.height, true, colors::black});
    // Circled in red, below the other settings.
    canvas.set_pen(colors::red, pen * 2);
    canvas.set_brush(std::nullopt);
    canvas.ellipse({2, tick.top - row / 3, s.width - 6, box + 2 * row / 3});
}

}  // namespace vexa::ui
