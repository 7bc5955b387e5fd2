// The driver's pictures draw within their area at every size, and each variant differs.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ui/drawings.h"
#include "ui/recording_canvas.h"

namespace vexa::ui {
namespace {

using Drawing = std::function<void(Canvas&)>;

// A static list pairs each drawing variant with a name for failure messages: two mount sides, two
// hemispheres, two lamps and the warning.
const std::vector<std::pair<const char*, Drawing>>& drawings() {
    static const std::vector<std::pair<const char*, Drawing>> all{
        {"mount east", [](Canvas& c) { draw_mount(c, TubeSide::East); }},
        {"mount west", [](Canvas& c) { draw_mount(c, TubeSide::West); }},
        {"pier north", [](Canvas& c) { draw_pier(c, Hemisphere::North); }},
        {"pier south", [](Canvas& c) { draw_pier(c, Hemisphere::South); }},
        {"signal green", [](Canvas& c) { draw_signal(c, SignalLamp::Green); }},
        {"signal red", [](Canvas& c) { draw_signal(c, SignalLamp::Red); }},
        {"warning", [](Canvas& c) { draw_warning(c); }},
    };
    return all;
}

TEST(Drawings, StayWithinTheirAreaAtEverySize) {
    // The sizes include a tiny square and uneven shapes, so each drawing must scale into any area
    // and still emit at least four operations.
    for (const Size size : {Size{40, 69}, Size{100, 100}, Size{137, 89}, Size{10, 10}}) {
        for (const auto& [name, draw] : drawings()) {
            RecordingCanvas canvas{size};
            draw(canvas);
            EXPECT_GE(canvas.ops().size(), 4u) << name;
            EXPECT_TRUE(canvas.within_bounds()) << name << " " << size.width << "x" << size.height;
        }
    }
}

// Centre of the drawn shapes filled with a colour, along x.
double centre_x_of(const RecordingCanvas& canvas, Color fill) {
    double sum = 0;
    int n = 0;
    for (const auto& op : canvas.ops()) {
        // Only outline operations with the given brush count; Fill operations are skipped even
        // when their brush matches.
        if (op.brush != fill || op.shape == RecordingCanvas::Shape::Fill) continue;
        for (const auto& p : op.points) {
            sum += p.x;
            ++n;
        }
    }
    // Returns the mean x of the matched points, or -1 when none matched.
    return n ? sum / n : -1;
}

TEST(Drawings, TheTubeIsOnItsSideAndThePoleOnItsOwn) {
    const Size size{200, 200};
    const Color tube{245, 245, 245};
    RecordingCanvas east{size}, west{size};
    draw_mount(east, TubeSide::East);
    draw_mount(west, TubeSide::West);
    // At 200 pixels wide, 100 is the middle, so the east tube must average to its right and the
    // west tube to its left.
    EXPECT_GT(centre_x_of(east, tube), 100);
    EXPECT_LT(centre_x_of(west, tube), 100);

    const Color pole{250, 200, 30};
    RecordingCanvas north{size}, south{size};
    draw_pier(north, Hemisphere::North);
    draw_pier(south, Hemisphere::South);
    // The pole colour sits right of centre for the north pier and left of it for the south.
    EXPECT_GT(centre_x_of(north, pole), 100);
    EXPECT_LT(centre_x_of(south, pole), 100);
}

TEST(Drawings, TheSignalLightsTheChosenLamp) {
    RecordingCanvas green{{40, 69}}, red{{40, 69}};
    draw_signal(green, SignalLamp::Green);
    draw_signal(red, SignalLamp::Red);
    // A lamp counts as lit when an ellipse is filled with its colour; each signal must light one
    // lamp and not the other.
    auto lit = [](const RecordingCanvas& c, Color colour) {
        for (const auto& op : c.ops()) {
            if (op.shape == RecordingCanvas::Shape::Ellipse && op.brush == colour) return true;
        }
        return false;
    };
    EXPECT_TRUE(lit(green, Color{40, 230, 60}));
    EXPECT_FALSE(lit(green, Color{255, 40, 30}));
    EXPECT_TRUE(lit(red, Color{255, 40, 30}));
    EXPECT_FALSE(lit(red, Color{40, 230, 60}));
}

}  // namespace
}  // namespace vexa::ui
