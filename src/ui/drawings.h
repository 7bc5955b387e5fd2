// The driver's pictures, drawn by code at any size: the German mount with its tube east or west
// of the pier, the pier with its polar axis for each hemisphere, a two-lamp signal, a warning
// sign, a fork mount's slewing paths and a serial converter's fast-flush option.
#pragma once
#include "ui/canvas.h"

namespace vexa::ui {

enum class TubeSide { East, West };
enum class Hemisphere { North, South };
enum class SignalLamp { Green, Red };
// How a fork mount slews from an eastern target to a western one.
enum class ForkPath { ThroughMeridian, AcrossAntimeridian };

// The mount head seen from the pole side, east on the right: the tube on the given side of the
// pier, the counterweight on the other.
void draw_mount(Canvas& canvas, TubeSide side);
// The pier on its base with the polar axis raised towards the visible pole.
void draw_pier(Canvas& canvas, Hemisphere hemisphere);
// A signal with a red lamp above a green one, the given lamp lit.
void draw_signal(Canvas& canvas, SignalLamp lit);
// A warning triangle with an exclamation mark.
void draw_warning(Canvas& canvas);
// The hour circle of a fork mount seen from the pole, meridian at the top, with the slew's path
// over the meridian or under it across the anti-meridian.
void draw_fork_mount(Canvas& canvas, ForkPath path);
// The settings page of a network serial converter with its fast-flush option ticked and circled.
void draw_fast_flush_option(Canvas& canvas);

}  // namespace vexa::ui
