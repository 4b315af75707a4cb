/*
 * Feeds the canvas gesture recognizer hand-made mouse and touch events and compares the exact
 * sequence of listener calls that comes out. A journal supplies the handlers and writes down each
 * call, with the details of pointer events and scale updates kept beside it. The fixture's press,
 * drag and release turn a point into a JUCE event stamped with a time that the tests move by hand,
 * separately from the scheduler's clock. Tests that reuse the fixture for several gestures clear
 * the journal between them and move the event time on where two clicks must not pair.
 */
#include "app/ui/canvas_gesture_recognizer.h"

#include "embedding/debug_output.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo::ui
{
namespace
{
// Every call the recognizer makes, in order, as short texts.
struct Journal
{
    std::vector<std::string> calls;
    std::vector<PointerEvent> pointerEvents;
    std::vector<ScaleUpdateDetails> updates;
    // Compared with the texts passed to note, so it must match one exactly, such as "scale
    // update".
    std::string throwOn; // a call that fails once

    void note(const std::string& call)
    {
        // Recorded before the throw, so a failing call still shows in the sequence.
        calls.push_back(call);
        if (call == throwOn)
        {
            // Cleared first, so calls that follow the failure, even one of the same name, go
            // through.
            throwOn.clear();
            throw std::runtime_error("listener failed");
        }
    }

    // The handlers capture this journal by pointer, so it must stay in place and outlive any
    // recognizer that holds them.
    CanvasGestureHandlers handlers()
    {
        CanvasGestureHandlers h;
        const auto pointer = [this](const char* name) {
            return [this, name](const PointerEvent& e) {
                pointerEvents.push_back(e);
                note(name);
            };
        };
        h.onPointerDown = pointer("down");
        h.onPointerMove = pointer("move");
        h.onPointerUp = pointer("up");
        h.onPointerCancel = pointer("cancel");
        h.onPointerHover = pointer("hover");
        h.onTapDown = [this](const TapDetails&) { note("tap down"); };
        h.onTapUp = [this](const TapDetails&) { note("tap up"); };
        h.onDoubleTapDown = [this](const TapDetails&) { note("double-tap down"); };
        h.onScaleStart = [this](const ScaleStartDetails&) { note("scale start"); };
        h.onScaleUpdate = [this](const ScaleUpdateDetails& u) {
            // Stored before note, which may throw, so the details of a failing update are kept
            // too.
            updates.push_back(u);
            note("scale update");
        };
        h.onScaleEnd = [this](const ScaleEndDetails&) { note("scale end"); };
        return h;
    }
};

// The scheduler's clock is the time the message thread handles an event at;
// the events carry their own times.
class CanvasGestureRecognizerTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        // An origin away from zero makes local and outer positions differ, so a mix-up of the two
        // would show.
        canvas.setBounds(100, 50, 400, 300);
    }

    // A synthetic JUCE mouse event on the canvas with the buttons held, made at eventMs.
    juce::MouseEvent event(juce::Point<float> at, juce::ModifierKeys mods) const
    {
        // The cast drops fractions, so event times need to be whole milliseconds to compare equal
        // later.
        const auto time = juce::Time(static_cast<juce::int64>(eventMs));
        // Each event claims a single click, and gives its own position and time as those of the
        // press. Double taps and drag distances therefore have to come from what the recognizer
        // remembers of earlier events. The const_casts are needed because this method is const
        // while JUCE takes a mutable component.
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods, juce::MouseInputSource::defaultPressure, 0.0f,
                                0.0f, 0.0f, 0.0f, const_cast<juce::Component*>(&canvas), const_cast<juce::Component*>(&canvas), time, at, time,
                                1, false);
    }

    void press(juce::Point<float> at, int buttons = juce::ModifierKeys::leftButtonModifier)
    {
        recognizer.mouseDown(event(at, juce::ModifierKeys(buttons)));
        // Kept for the drags and the release that follow, since JUCE reports a mouse-up with the
        // buttons that were down before it.
        held = buttons;
    }
    void drag(juce::Point<float> at) { recognizer.mouseDrag(event(at, juce::ModifierKeys(held))); }
    void release(juce::Point<float> at) { recognizer.mouseUp(event(at, juce::ModifierKeys(held))); }
    void click(juce::Point<float> at)
    {
        press(at);
        release(at);
    }

    juce::Component canvas;
    Journal journal;
    // Starts at 1000 and stays put unless a test moves it, so a click's press and release share
    // one time.
    double eventMs = 1000.0;
    int held = 0;
    // Declared after the journal because its initialiser asks the journal for handlers; it is also
    // destroyed before it.
    CanvasGestureRecognizer recognizer { journal.handlers() };
};

using Calls = std::vector<std::string>;

TEST_F(CanvasGestureRecognizerTest, AClickIsAPointerPressAndATap)
{
    click({ 20.0f, 30.0f });
    EXPECT_EQ(journal.calls, (Calls { "down", "tap down", "up", "tap up" }));
    const auto& down = journal.pointerEvents.front();
    EXPECT_EQ(down.kind, PointerKind::mouse);
    EXPECT_EQ(down.buttons, pointer_buttons::primary);
    EXPECT_EQ(down.localPosition, juce::Point<double>(20.0, 30.0));
    // The canvas stands at (100, 50), so the local point (20, 30) lies at (120, 80) outside it.
    EXPECT_EQ(down.position, juce::Point<double>(120.0, 80.0));
    EXPECT_EQ(down.timeMs, 1000.0);
}

TEST_F(CanvasGestureRecognizerTest, ADragPastTheSlopIsAScaleGestureAndNoTap)
{
    press({ 20.0f, 30.0f });
    drag({ 22.0f, 30.0f }); // within the slop
    drag({ 30.0f, 30.0f });
    drag({ 40.0f, 35.0f });
    release({ 40.0f, 35.0f });
    // The move to x = 22 gives a pointer move alone. The one to x = 30 starts the scale and
    // updates it at once, and from then on each move brings an update. The release ends the scale
    // with no "tap up".
    EXPECT_EQ(journal.calls, (Calls { "down", "tap down", "move", "move", "scale start", "scale update", "move", "scale update", "up", "scale end" }));
    ASSERT_EQ(journal.updates.size(), 2u);
    EXPECT_EQ(journal.updates[0].localFocalPoint, juce::Point<double>(30.0, 30.0));
    // Counted from the press at x = 20, not from the last move at x = 22, so the distance covered
    // within the slop is not lost.
    EXPECT_EQ(journal.updates[0].focalPointDelta, juce::Point<double>(10.0, 0.0));
    EXPECT_EQ(journal.updates[1].focalPointDelta, juce::Point<double>(10.0, 5.0));
    EXPECT_EQ(journal.updates[1].pointerCount, 1);
    EXPECT_FALSE(recognizer.scaleRunning());
}

// A still press the listener claims is a scale that starts where it was
// pressed and ends at the release, and no tap; one it leaves, or a press
// that moved, goes on as before.
TEST_F(CanvasGestureRecognizerTest, AStillPressTheListenerClaimsIsAScaleThatNeverMoved)
{
    // A copy of the journal's handlers with the scale start replaced, since the journal does not
    // keep the start's details.
    CanvasGestureHandlers handlers = journal.handlers();
    std::vector<ScaleStartDetails> starts;
    handlers.onScaleStart = [&](const ScaleStartDetails& d) {
        starts.push_back(d);
        journal.note("scale start");
    };
    bool claim = true;
    handlers.stillPressIsScale = [&](const TapDetails&) {
        journal.note("asked");
        return claim;
    };
    CanvasGestureRecognizer claiming { handlers };
    const auto at = [this](float x, float y) { return event({ x, y }, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier)); };

    claiming.mouseDown(at(20.0f, 30.0f));
    claiming.mouseDrag(at(22.0f, 30.0f)); // within the slop
    claiming.mouseUp(at(22.0f, 30.0f));
    // The listener is asked at the release, before "up" is passed on. The scale then starts and
    // ends around that call with no update between.
    EXPECT_EQ(journal.calls, (Calls { "down", "tap down", "move", "asked", "scale start", "up", "scale end" }));
    ASSERT_EQ(starts.size(), 1u);
    // The press position, although the release came at x = 22.
    EXPECT_EQ(starts[0].localFocalPoint, juce::Point<double>(20.0, 30.0));
    EXPECT_EQ(starts[0].pointerCount, 1);
    EXPECT_FALSE(claiming.scaleRunning());

    journal.calls.clear();
    claim = false;
    // Moves well past the double-tap timeout, so this click cannot pair with the press before it.
    eventMs += 1000.0;
    claiming.mouseDown(at(20.0f, 30.0f));
    claiming.mouseUp(at(20.0f, 30.0f));
    EXPECT_EQ(journal.calls, (Calls { "down", "tap down", "asked", "up", "tap up" }));

    journal.calls.clear();
    claim = true;
    eventMs += 1000.0;
    claiming.mouseDown(at(20.0f, 30.0f));
    claiming.mouseDrag(at(40.0f, 30.0f));
    claiming.mouseUp(at(40.0f, 30.0f));
    // The claim is on again, yet "asked" is absent: the drag had already become a scale, so there
    // was no still press to ask about.
    EXPECT_EQ(journal.calls, (Calls { "down", "tap down", "move", "scale start", "scale update", "up", "scale end" }));
}

TEST_F(CanvasGestureRecognizerTest, ADoubleClickIsOneDoubleTap)
{
    click({ 20.0f, 30.0f });
    eventMs += 250.0;
    click({ 25.0f, 30.0f });
    eventMs += 100.0;
    click({ 25.0f, 30.0f }); // a third click starts a new pair
    // The third click comes 100 ms after the second and on the same spot, so it would count as
    // another double tap if the second click could serve in two pairs.
    EXPECT_EQ(std::count(journal.calls.begin(), journal.calls.end(), "double-tap down"), 1);
    // The first click made four calls, so the second one's are numbers 4 to 7. Its "double-tap
    // down" comes after the release, in place of "tap up".
    EXPECT_EQ(Calls(journal.calls.begin() + 4, journal.calls.begin() + 8), (Calls { "down", "tap down", "up", "double-tap down" }))
        << "the second tap is the double tap's";

    // Too late, too far, or after a drag: no double tap.
    journal.calls.clear();
    eventMs += 1000.0;
    click({ 20.0f, 30.0f });
    eventMs += 301.0;
    click({ 20.0f, 30.0f });
    eventMs += 1000.0;
    click({ 20.0f, 30.0f });
    eventMs += 50.0;
    // In time at 50 ms, but 110 pixels away from the first click.
    click({ 20.0f, 140.0f });
    eventMs += 1000.0;
    press({ 20.0f, 30.0f });
    drag({ 40.0f, 30.0f });
    release({ 40.0f, 30.0f });
    eventMs += 50.0;
    // Close to the drag's release in both time and place, so what rules out the pair is that the
    // first press was no tap.
    click({ 40.0f, 30.0f });
    EXPECT_EQ(std::count(journal.calls.begin(), journal.calls.end(), "double-tap down"), 0);
}

// The timeout runs from the first release to the second press, by the
// events' own times, however long the message thread took to handle them.
TEST_F(CanvasGestureRecognizerTest, ADoubleClickIsTimedByTheEventsNotByTheirHandling)
{
    struct Case
    {
        const char* what;
        double releaseToPressMs; // between the events' own times
        int handledApartMs;      // between their handling
        bool isDoubleTap;
    };
    // Each press lasts 40 ms, so in the 300 ms case the two presses, like the two releases, are
    // 340 ms apart. That case passes only when the time is taken from release to press; 300 still
    // counts and 301 does not. The handling times point the other way in the first and third
    // cases, so timing by the scheduler would fail them.
    const Case cases[] = {
        { "a quick double click handled a second late", 250.0, 1000, true },
        { "a click at the timeout", 300.0, 0, true },
        { "two slow clicks handled at once", 400.0, 0, false },
        { "two slow clicks handled quickly", 301.0, 50, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both clocks jump ten seconds, so the last click of one case cannot pair with the first
        // of the next.
        eventMs += 10000.0;
        scheduler.advance(std::chrono::milliseconds(10000));
        journal.calls.clear();
        press({ 20.0f, 30.0f });
        eventMs += 40.0;
        release({ 20.0f, 30.0f });
        scheduler.advance(std::chrono::milliseconds(c.handledApartMs));
        eventMs += c.releaseToPressMs;
        press({ 20.0f, 30.0f });
        eventMs += 40.0;
        release({ 20.0f, 30.0f });
        // The verdict on the second click is the last call of its release.
        EXPECT_EQ(journal.calls.back(), c.isDoubleTap ? "double-tap down" : "tap up");
        EXPECT_EQ(journal.pointerEvents.back().timeMs, eventMs) << "the release carries its own time";
    }
}

TEST_F(CanvasGestureRecognizerTest, ARightOrMiddleClickIsAPressWithoutATap)
{
    press({ 20.0f, 30.0f }, juce::ModifierKeys::rightButtonModifier);
    release({ 20.0f, 30.0f });
    press({ 20.0f, 30.0f }, juce::ModifierKeys::middleButtonModifier);
    release({ 20.0f, 30.0f });
    EXPECT_EQ(journal.calls, (Calls { "down", "up", "down", "up" }));
    EXPECT_EQ(journal.pointerEvents[0].buttons, pointer_buttons::secondary);
    // The release still names the button that was let go, not an empty set.
    EXPECT_EQ(journal.pointerEvents[1].buttons, pointer_buttons::secondary);
    EXPECT_EQ(journal.pointerEvents[2].buttons, pointer_buttons::middle);
}

// Touch contacts come as neutral events: JUCE on Linux makes no touch input sources.
TEST_F(CanvasGestureRecognizerTest, TwoTouchPointersCancelTheTapAndScaleFromBoth)
{
    // No component is involved here, so the local and outer positions are simply the same.
    const auto touch = [this](int id, double x, double y) {
        PointerEvent e;
        e.pointer = id;
        e.kind = PointerKind::touch;
        e.buttons = pointer_buttons::primary;
        e.localPosition = { x, y };
        e.position = { x, y };
        e.timeMs = eventMs;
        return e;
    };
    recognizer.pointerDown(touch(0, 100, 100));
    recognizer.pointerDown(touch(1, 200, 100));
    recognizer.pointerMove(touch(1, 300, 100)); // the span doubles
    recognizer.pointerUp(touch(1, 300, 100));
    recognizer.pointerUp(touch(0, 100, 100));
    // The second contact brings no "tap down", and the scale waits for the first move. Lifting one
    // finger ends the two-finger scale and starts another with the finger that remains, which ends
    // without an update because that finger never moves. No "tap up" follows.
    EXPECT_EQ(journal.calls,
              (Calls { "down", "tap down", "down", "move", "scale start", "scale update", "up", "scale end", "scale start", "up", "scale end" }));
    EXPECT_EQ(journal.pointerEvents[0].pointer, 0);
    EXPECT_EQ(journal.pointerEvents[1].pointer, 1);
    ASSERT_EQ(journal.updates.size(), 1u);
    // The contacts go from 100 to 200 apart, both along the x axis, so the overall and the
    // horizontal scale are each 2.
    EXPECT_DOUBLE_EQ(journal.updates[0].scale, 2.0);
    EXPECT_DOUBLE_EQ(journal.updates[0].horizontalScale, 2.0);
    EXPECT_EQ(journal.updates[0].pointerCount, 2);
}

TEST_F(CanvasGestureRecognizerTest, AThrowingListenerIsLoggedAndTheGestureCancelled)
{
    std::string logged;
    // The target writes into the local string through a raw pointer, so the previous target has to
    // be put back before the test returns.
    const auto previous = setDebugOutputTarget({ [](void* context, std::string_view text) { static_cast<std::string*>(context)->append(text); }, &logged });
    press({ 20.0f, 30.0f });
    drag({ 40.0f, 30.0f });
    // The scale is running by now; clearing here leaves just the calls of the failing drag to
    // compare.
    journal.calls.clear();
    journal.throwOn = "scale update";
    EXPECT_NO_THROW(drag({ 60.0f, 30.0f }));
    // The exception stays inside the recognizer, which then cancels the pointer and closes the
    // running scale, so the listener's start still gets its end.
    EXPECT_EQ(journal.calls, (Calls { "move", "scale update", "cancel", "scale end" }));
    EXPECT_NE(logged.find("scale update failed: listener failed"), std::string::npos);
    // The button is still held as far as the fixture goes, but the recognizer has already let go
    // of the pointer.
    EXPECT_EQ(recognizer.pointersDown(), 0);

    // The rest of that press is ignored; the next one is recognised whole.
    drag({ 70.0f, 30.0f });
    release({ 70.0f, 30.0f });
    journal.calls.clear();
    click({ 20.0f, 30.0f });
    EXPECT_EQ(journal.calls, (Calls { "down", "tap down", "up", "tap up" }));

    // A failing pointer down leaves nothing behind either.
    journal.calls.clear();
    journal.throwOn = "down";
    EXPECT_NO_THROW(press({ 20.0f, 30.0f }));
    release({ 20.0f, 30.0f });
    // The failure came before "tap down" and before any scale, so the cancel stands alone, and the
    // release that follows adds no "up".
    EXPECT_EQ(journal.calls, (Calls { "down", "cancel" }));
    setDebugOutputTarget(previous);
}

TEST_F(CanvasGestureRecognizerTest, HoverIsReportedOnlyWithNoPressOfThatPointer)
{
    // Empty modifiers mean no button is held, which is why the reported buttons are 0.
    recognizer.mouseMove(event({ 5.0f, 6.0f }, {}));
    EXPECT_EQ(journal.calls, (Calls { "hover" }));
    EXPECT_EQ(journal.pointerEvents[0].buttons, 0);
}

TEST_F(CanvasGestureRecognizerTest, ModifiersAreTheKeyboardStateWhenRead)
{
    // JUCE keeps this state in a global, so it is saved here and put back at the end for the tests
    // that run later.
    const auto saved = juce::ModifierKeys::currentModifiers;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    const auto m = heldModifiers();
    EXPECT_TRUE(m.control);
    EXPECT_TRUE(m.shift);
    EXPECT_FALSE(m.alt);
    juce::ModifierKeys::currentModifiers = saved;
}

} // namespace
} // namespace tramelo::ui
