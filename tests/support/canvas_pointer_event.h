#pragma once

#include "app/ui/canvas_pointer_events.h"

namespace tramelo::testing
{

// A pointer event at a canvas point, the screen being the canvas moved by an offset.
inline ui::PointerEvent canvasPointerEvent(juce::Point<double> local, juce::Point<double> screenOffset, int pointer, ui::PointerKind kind,
                                           int buttons, double timeMs)
{
    ui::PointerEvent e;
    e.pointer = pointer;
    e.kind = kind;
    e.buttons = buttons;
    e.localPosition = local;
    e.position = local + screenOffset;
    e.timeMs = timeMs;
    return e;
}

} // namespace tramelo::testing
