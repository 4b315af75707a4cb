/*
 * Turns mouse, touch and pen events into raw pointer callbacks and, on top of them, taps, double
 * taps and scale gestures. The mouse methods build a PointerEvent and pass it to the pointer
 * methods, which update the map of pressed pointers, report the raw event and then decide on the
 * gesture. A press begins as a possible tap; moving past the slop turns it into a scale, and a
 * second pointer rules the tap out. Handlers run through dispatch, where an exception cancels
 * everything in progress, so the callers check the failed flag before they go on.
 */
#include "app/ui/canvas_gesture_recognizer.h"

#include "app/core/debug_log.h"

#include <cmath>
#include <exception>
#include <string>

namespace tramelo::ui
{

HeldModifiers heldModifiers()
{
    const auto m = juce::ModifierKeys::currentModifiers;
    // Ctrl and Command count as the same modifier. The state is the current one, not that of a
    // particular event.
    return { m.isCtrlDown() || m.isCommandDown(), m.isShiftDown(), m.isAltDown() };
}

CanvasGestureRecognizer::CanvasGestureRecognizer(CanvasGestureHandlers handlers, LocalMapping mapping)
    : on(std::move(handlers)), toLocal(std::move(mapping))
{
}

PointerEvent CanvasGestureRecognizer::pointerEventFor(const juce::MouseEvent& e, bool down) const
{
    PointerEvent p;
    p.pointer = e.source.getIndex();
    switch (e.source.getType())
    {
        case juce::MouseInputSource::InputSourceType::touch: p.kind = PointerKind::touch; break;
        case juce::MouseInputSource::InputSourceType::pen: p.kind = PointerKind::pen; break;
        case juce::MouseInputSource::InputSourceType::mouse: p.kind = PointerKind::mouse; break;
    }
    if (down)
    {
        // For touch and pen the contact itself is the primary button, whatever the modifiers say.
        if (p.kind != PointerKind::mouse)
            p.buttons = pointer_buttons::primary; // a contact
        else
            p.buttons = (e.mods.isLeftButtonDown() ? pointer_buttons::primary : 0)
                        | (e.mods.isRightButtonDown() ? pointer_buttons::secondary : 0)
                        | (e.mods.isMiddleButtonDown() ? pointer_buttons::middle : 0);
    }
    // The local position goes through the owner's mapping, while the other is in screen
    // coordinates. Slops and spans are measured on screen, so the mapping does not affect them.
    p.localPosition = toLocal != nullptr ? toLocal(e) : e.position.toDouble();
    p.position = (e.eventComponent != nullptr ? e.eventComponent->localPointToGlobal(e.position) : e.position).toDouble();
    // When the window system made the event (on X the server's time of the
    // press, on JUCE's wall-clock scale), not when it is handled here.
    p.timeMs = static_cast<double>(e.eventTime.toMilliseconds());
    return p;
}

void CanvasGestureRecognizer::mouseDown(const juce::MouseEvent& e) { pointerDown(pointerEventFor(e, true)); }

void CanvasGestureRecognizer::mouseDrag(const juce::MouseEvent& e)
{
    auto p = pointerEventFor(e, false);
    // The buttons recorded at the press stay with the pointer until it is released. A pointer that
    // is not in the map gets none here and is ignored by pointerMove.
    if (const auto it = pointers.find(p.pointer); it != pointers.end())
        p.buttons = it->second.buttons;
    pointerMove(p);
}

void CanvasGestureRecognizer::mouseUp(const juce::MouseEvent& e)
{
    auto p = pointerEventFor(e, false);
    if (const auto it = pointers.find(p.pointer); it != pointers.end())
        p.buttons = it->second.buttons;
    pointerUp(p);
}

void CanvasGestureRecognizer::mouseMove(const juce::MouseEvent& e) { pointerHover(pointerEventFor(e, false)); }

template <typename Details>
void CanvasGestureRecognizer::dispatch(const char* name, const std::function<void(const Details&)>& handler, const Details& details)
{
    // After a failure the remaining callbacks of the same event are skipped; the next pointer
    // event clears the flag.
    if (handler == nullptr || failed)
        return;
    try
    {
        handler(details);
        return;
    }
    catch (const std::exception& e)
    {
        debugPrint(std::string("[CanvasGestureRecognizer] ") + name + " failed: " + e.what());
    }
    catch (...)
    {
        debugPrint(std::string("[CanvasGestureRecognizer] ") + name + " failed");
    }
    if (resetting)
        return; // a cancel that fails is logged; the reset goes on
    // The flag has to be set after cancelAll, which clears it so that its own cancel callbacks get
    // through.
    cancelAll();
    failed = true; // the rest of the event that failed is dropped
}

void CanvasGestureRecognizer::cancelAll()
{
    resetting = true;
    failed = false;
    // The loop runs over a copy, so a handler that changes the map cannot invalidate it.
    for (const auto& [id, p] : std::map<int, PointerEvent>(pointers))
        dispatch("pointer cancel", on.onPointerCancel, p);
    if (scaleStarted)
        dispatch("scale end", on.onScaleEnd, ScaleEndDetails { 0 });
    // Fingers may still be down, but with the map empty their later moves and releases are ignored
    // until a new press.
    pointers.clear();
    tap.reset();
    firstTap.reset();
    scaleStarted = false;
    resetting = false;
}

CanvasGestureRecognizer::Focal CanvasGestureRecognizer::focal() const
{
    Focal f;
    if (pointers.empty())
        return f;
    for (const auto& [id, p] : pointers)
    {
        f.global += p.position;
        f.local += p.localPosition;
    }
    // The focal point is the mean position and the span the mean distance from it. Pointers at x =
    // 0 and x = 100 on one line give a focal x of 50, span and spanX of 50 and spanY of 0. One
    // pointer has a span of 0.
    const auto n = static_cast<double>(pointers.size());
    f.global /= n;
    f.local /= n;
    for (const auto& [id, p] : pointers)
    {
        f.span += p.position.getDistanceFrom(f.global);
        f.spanX += std::abs(p.position.x - f.global.x);
        f.spanY += std::abs(p.position.y - f.global.y);
    }
    f.span /= n;
    f.spanX /= n;
    f.spanY /= n;
    return f;
}

void CanvasGestureRecognizer::restartScaleBaseline()
{
    scaleBaseline = focal();
    lastFocal = scaleBaseline.global;
}

void CanvasGestureRecognizer::startScale()
{
    restartScaleBaseline();
    startScaleAtBaseline();
}

void CanvasGestureRecognizer::startScaleAtBaseline()
{
    // Set before the callback, so that a start handler that throws is still sent a scale end by
    // cancelAll.
    scaleStarted = true;
    dispatch("scale start", on.onScaleStart,
             ScaleStartDetails { scaleBaseline.global, scaleBaseline.local, static_cast<int>(pointers.size()) });
}

void CanvasGestureRecognizer::endScale()
{
    // Cleared before the callback, so that an end handler that throws is not sent a second end.
    scaleStarted = false;
    dispatch("scale end", on.onScaleEnd, ScaleEndDetails { static_cast<int>(pointers.size()) });
}

bool CanvasGestureRecognizer::claimsStillPress(const TapDetails& released)
{
    if (on.stillPressIsScale == nullptr)
        return false;
    bool claimed = false;
    // The question goes through dispatch to have its exceptions handled like any other; a listener
    // that throws claims nothing.
    dispatch<TapDetails>("still press", [&](const TapDetails& d) { claimed = on.stillPressIsScale(d); }, released);
    return claimed && ! failed;
}

void CanvasGestureRecognizer::pointerDown(const PointerEvent& e)
{
    failed = false;
    // A further press of a pointer already down, such as another mouse button, does not start
    // anew.
    if (pointers.count(e.pointer) != 0)
        return;
    const bool first = pointers.empty();
    // Stored before the callback, so that a failure there also cancels this pointer.
    pointers[e.pointer] = e;
    // A mouse press can be a tap with the primary button alone; touch and pen always can.
    const bool tapEligible = e.kind != PointerKind::mouse || e.buttons == pointer_buttons::primary;

    dispatch("pointer down", on.onPointerDown, e);
    if (failed)
        return;

    if (! first)
    {
        // A second pointer: no tap, and a running scale starts again from both.
        tap.reset();
        firstTap.reset();
        return pointerSetChanged();
    }

    restartScaleBaseline();
    if (! tapEligible)
    {
        firstTap.reset();
        return;
    }
    // The pair is decided at this press: same kind of pointer, close enough to the first tap, and
    // soon enough after its release. It is reported when this press is released.
    tapIsSecond = firstTap.has_value() && firstTap->kind == e.kind && e.timeMs - firstTap->releasedMs <= doubleTapTimeoutMs
                  && e.position.getDistanceFrom(firstTap->position) <= doubleTapSlop;
    if (! tapIsSecond)
        firstTap.reset();
    tap = TapDetails { e.position, e.localPosition, e.kind };
    tapOrigin = e.position;
    dispatch("tap down", on.onTapDown, *tap);
}

void CanvasGestureRecognizer::pointerMove(const PointerEvent& e)
{
    failed = false;
    const auto it = pointers.find(e.pointer);
    if (it == pointers.end())
        return;
    it->second.position = e.position;
    it->second.localPosition = e.localPosition;
    it->second.timeMs = e.timeMs;

    dispatch("pointer move", on.onPointerMove, it->second);
    if (failed)
        return;

    const auto f = focal();
    if (tap.has_value() && e.position.getDistanceFrom(tapOrigin) > slop)
    {
        tap.reset();
        firstTap.reset();
    }
    if (! scaleStarted)
    {
        // Two fingers spreading evenly leave the focal point where it was, so the span is checked
        // as well.
        const bool moved = f.global.getDistanceFrom(scaleBaseline.global) > slop || std::abs(f.span - scaleBaseline.span) > slop;
        if (! moved)
            return;
        tap.reset();
        firstTap.reset();
        // The gesture starts where the pointers went down; this move is its first update.
        startScaleAtBaseline();
        if (failed)
            return;
        lastFocal = scaleBaseline.global;
    }
    // A start of 0 (one pointer, or two in line on that axis) has no ratio and counts as unscaled.
    // A span going from 50 to 75 gives 1.5.
    const auto ratio = [](double now, double start) { return start > 0.0 ? now / start : 1.0; };
    ScaleUpdateDetails u;
    u.focalPoint = f.global;
    u.localFocalPoint = f.local;
    // On the first update this covers the whole way from the press: a drag from x = 100 to 130
    // that starts the scale reports 30, slop included.
    u.focalPointDelta = f.global - lastFocal;
    u.scale = ratio(f.span, scaleBaseline.span);
    u.horizontalScale = ratio(f.spanX, scaleBaseline.spanX);
    u.verticalScale = ratio(f.spanY, scaleBaseline.spanY);
    u.pointerCount = static_cast<int>(pointers.size());
    lastFocal = f.global;
    dispatch("scale update", on.onScaleUpdate, u);
}

void CanvasGestureRecognizer::pointerUp(const PointerEvent& e)
{
    failed = false;
    const auto it = pointers.find(e.pointer);
    if (it == pointers.end())
        return;
    // A still press that the listener claims is a scale that never moved:
    // start (where it was pressed), up, end. Asked while the pointer is
    // still down, so a failing listener cancels it like any other.
    if (! scaleStarted && pointers.size() == 1 && tap.has_value() && e.position.getDistanceFrom(tapOrigin) <= slop
        && claimsStillPress(TapDetails { e.position, e.localPosition, it->second.kind }))
    {
        tap.reset();
        firstTap.reset();
        tapIsSecond = false;
        startScaleAtBaseline();
    }
    // This check must come before takePointer: a failure has emptied the map, and the result below
    // is dereferenced unchecked.
    if (failed)
        return;
    const auto taken = takePointer(e);
    const auto& up = *taken;

    dispatch("pointer up", on.onPointerUp, up);
    if (failed)
        return;

    if (scaleStarted || ! pointers.empty())
        return pointerSetChanged();
    // The distance is tested again because the release may lie farther away than the last move.
    if (! tap.has_value() || up.position.getDistanceFrom(tapOrigin) > slop)
    {
        tap.reset();
        firstTap.reset();
        return;
    }
    const auto released = TapDetails { up.position, up.localPosition, up.kind };
    tap.reset();
    const bool second = tapIsSecond;
    tapIsSecond = false;
    // A finished pair is forgotten, so a third quick tap counts as a first one.
    if (second)
        firstTap.reset();
    else
        firstTap = FirstTap { up.position, up.timeMs, up.kind };
    // The second tap of a pair is the double tap's, not a tap of its own.
    if (second)
        dispatch("double-tap down", on.onDoubleTapDown, released);
    else
        dispatch("tap up", on.onTapUp, released);
}

void CanvasGestureRecognizer::pointerHover(const PointerEvent& e)
{
    failed = false;
    // A pressed pointer reports moves, not hovers.
    if (pointers.count(e.pointer) == 0)
        dispatch("pointer hover", on.onPointerHover, e);
}

void CanvasGestureRecognizer::pointerCancel(const PointerEvent& e)
{
    failed = false;
    const auto cancelled = takePointer(e);
    if (! cancelled.has_value())
        return;
    tap.reset();
    firstTap.reset();
    dispatch("pointer cancel", on.onPointerCancel, *cancelled);
    if (! failed)
        pointerSetChanged();
}

std::optional<PointerEvent> CanvasGestureRecognizer::takePointer(const PointerEvent& e)
{
    const auto it = pointers.find(e.pointer);
    if (it == pointers.end())
        return std::nullopt;
    // The last position and time come from the event, the kind and buttons from the press.
    auto taken = it->second;
    taken.position = e.position;
    taken.localPosition = e.localPosition;
    taken.timeMs = e.timeMs;
    pointers.erase(it);
    return taken;
}

void CanvasGestureRecognizer::pointerSetChanged()
{
    // Without a running scale the new set of pointers just becomes the baseline. A running one is
    // ended and begun again: lifting one of two fingers at x = 0 and 100 moves the focal point
    // from 50 to 0, which would otherwise show up as a jump.
    if (! scaleStarted)
        return restartScaleBaseline();
    endScale();
    if (! failed && ! pointers.empty())
        startScale();
}

} // namespace tramelo::ui
