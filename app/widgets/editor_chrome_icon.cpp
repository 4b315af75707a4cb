/*
 * Draws small glyphs from paths laid out on a 24 by 24 grid and scaled into the box the caller
 * passes. drawEditorChromeIcon sets up one transform, one pen and two helpers, then a switch picks
 * the shapes; a few glyphs go to ui::drawKitIcon instead. EditorChromeIconView wraps that function
 * in a component: it keeps a glyph, a size and a colour, and hands them over on each paint. Its
 * setters ask for a repaint only when the value changes.
 */
#include "app/widgets/editor_chrome_icon.h"

#include "app/ui/kit_icon.h"

namespace tramelo::widgets
{
namespace
{
// Closing the path joins the last point to the first with a proper corner, where repeating the
// first point would leave two loose line ends. An empty list gives an empty path.
juce::Path polyline(std::initializer_list<juce::Point<float>> points, bool closed = false)
{
    juce::Path p;
    bool first = true;
    for (auto pt : points)
    {
        // The first point has to open the sub-path; the later ones draw lines from wherever the
        // path stands.
        first ? p.startNewSubPath(pt) : p.lineTo(pt);
        first = false;
    }
    if (closed)
        p.closeSubPath();
    return p;
}

// Shared by three glyphs, so a change here shows in all of them. The body spans y 8 to 19, and the
// star and the plus drawn on it are centred at its middle, 13.5.
juce::Path folderOutline()
{
    // A tabbed folder: the tab on the top left, the body below it.
    return polyline({ { 3, 6 }, { 9.5f, 6 }, { 11.5f, 8 }, { 21, 8 }, { 21, 19 }, { 3, 19 } }, true);
}
} // namespace

// Leaves the given colour set on the graphics context. The switch has no default, so a new enum
// value draws nothing until it gets a case here.
void drawEditorChromeIcon(juce::Graphics& g, EditorChromeIcon icon, juce::Rectangle<float> box, juce::Colour colour)
{
    // Scaling comes first, then the move, so the box's position is not scaled too. For a 48 by 48
    // box at (10, 20) the scale is 2, and the grid's centre (12, 12) goes to (24, 24) and then to
    // (34, 44), the box's centre.
    const auto toBox = juce::AffineTransform::scale(box.getWidth() / 24.0f, box.getHeight() / 24.0f).translated(box.getX(), box.getY());
    // The transform moves the path's points but does not widen the pen, so the two-unit thickness
    // is scaled by hand: a 48 px box gives a 4 px line. Only the box's width counts, so a box that
    // isn't square stretches the shape but keeps an even line.
    const juce::PathStrokeType pen(2.0f * box.getWidth() / 24.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour(colour);
    // The rounded ends reach one grid unit past the last point, so stroked shapes need at least
    // that much room inside the grid's edges.
    const auto strokeIt = [&](const juce::Path& p) { g.strokePath(p, pen, toBox); };
    const auto fillIt = [&](const juce::Path& p) { g.fillPath(p, toBox); };

    switch (icon)
    {
        case EditorChromeIcon::minus:
            strokeIt(polyline({ { 5, 12 }, { 19, 12 } }));
            break;
        case EditorChromeIcon::plus:
            strokeIt(polyline({ { 5, 12 }, { 19, 12 } }));
            strokeIt(polyline({ { 12, 5 }, { 12, 19 } }));
            break;
        case EditorChromeIcon::check:
            strokeIt(polyline({ { 5, 12.5f }, { 10, 17.5f }, { 19, 7 } }));
            break;
        case EditorChromeIcon::dropDown:
            strokeIt(polyline({ { 7, 10 }, { 12, 15 }, { 17, 10 } }));
            break;
        case EditorChromeIcon::back:
            strokeIt(polyline({ { 19, 12 }, { 5, 12 } }));
            // The head's middle point is the shaft's left end, (5, 12), so the two strokes meet in
            // one tip.
            strokeIt(polyline({ { 11, 6 }, { 5, 12 }, { 11, 18 } }));
            break;
        case EditorChromeIcon::restart:
        {
            juce::Path arrow;
            // Angles are in radians, clockwise from the top. From -2.2 to 2.6 the arc sweeps 4.8,
            // about 275 degrees, and leaves its gap at the bottom. Its top lies at 13 - 6.5 = 6.5,
            // the height of the arrowhead's tip.
            arrow.addCentredArc(12.0f, 13.0f, 6.5f, 6.5f, 0.0f, -2.2f, 2.6f, true);
            strokeIt(arrow);
            strokeIt(polyline({ { 12, 3.5f }, { 9, 6.5f }, { 12, 9.5f } }));
            break;
        }
        case EditorChromeIcon::timeline:
            strokeIt(polyline({ { 3, 16 }, { 9, 10 }, { 14, 15 }, { 21, 8 } }));
            // These are the corners of the line above and must be changed together with it. The
            // dots are 4.4 across against a pen of 2, so they stand out from the line.
            for (const auto dot : { juce::Point<float>(3, 16), { 9, 10 }, { 14, 15 }, { 21, 8 } })
            {
                juce::Path p;
                p.addEllipse(dot.x - 2.2f, dot.y - 2.2f, 4.4f, 4.4f);
                fillIt(p);
            }
            break;
        case EditorChromeIcon::showChart:
            strokeIt(polyline({ { 3.5f, 18.5f }, { 9.5f, 12.5f }, { 13.5f, 16.5f }, { 21, 7 } }));
            break;
        case EditorChromeIcon::piano:
        {
            juce::Path body;
            body.addRoundedRectangle(3.0f, 4.0f, 18.0f, 16.0f, 2.0f);
            strokeIt(body);
            // The dividers split the body, x 3 to 21, into three equal parts of 6. They start at y
            // 13 because the filled keys below end there, at 4 + 9.
            for (const float x : { 9.0f, 15.0f })
                strokeIt(polyline({ { x, 13 }, { x, 20 } }));
            for (const float x : { 7.0f, 13.0f })
            {
                juce::Path key;
                key.addRectangle(x - 0.5f, 4.0f, 3.0f, 9.0f);
                fillIt(key);
            }
            break;
        }
        case EditorChromeIcon::folderOutlined:
            strokeIt(folderOutline());
            break;
        case EditorChromeIcon::folderSpecialOutlined:
        {
            strokeIt(folderOutline());
            juce::Path star;
            // Filled rather than stroked: with an inner radius of 1.4, a two-unit pen would blur
            // the star's points.
            star.addStar({ 12, 13.5f }, 5, 1.4f, 3.4f);
            fillIt(star);
            break;
        }
        case EditorChromeIcon::folderOpen:
            // The back of the folder is left open and stops at y 11, the top edge of the slanted
            // front, which is a closed shape of its own. Both start from the corner (3, 19).
            strokeIt(polyline({ { 3, 19 }, { 3, 6 }, { 9.5f, 6 }, { 11.5f, 8 }, { 19, 8 }, { 19, 11 } }));
            strokeIt(polyline({ { 3, 19 }, { 6, 11 }, { 22, 11 }, { 19, 19 } }, true));
            break;
        case EditorChromeIcon::musicNote:
        {
            juce::Path head;
            head.addEllipse(6.0f, 14.0f, 6.0f, 5.0f);
            fillIt(head);
            // The stem starts inside the filled head, at the height of its centre, 16.5, so no gap
            // shows between them. The last three points turn back to the stem and form the flag.
            strokeIt(polyline({ { 11.5f, 16.5f }, { 11.5f, 4 }, { 17.5f, 4 }, { 17.5f, 7.5f }, { 11.5f, 7.5f } }));
            break;
        }
        case EditorChromeIcon::hourglass:
            strokeIt(polyline({ { 6, 3 }, { 18, 3 } }));
            strokeIt(polyline({ { 6, 21 }, { 18, 21 } }));
            // This side and its mirror image below both pass through (12, 12), which makes the
            // neck.
            strokeIt(polyline({ { 7, 3 }, { 7, 7 }, { 12, 12 }, { 7, 17 }, { 7, 21 } }));
            strokeIt(polyline({ { 17, 3 }, { 17, 7 }, { 12, 12 }, { 17, 17 }, { 17, 21 } }));
            break;
        case EditorChromeIcon::fiberRecord:
        {
            juce::Path dot;
            dot.addEllipse(6.0f, 6.0f, 12.0f, 12.0f);
            fillIt(dot);
            break;
        }
        case EditorChromeIcon::stop:
        {
            juce::Path square;
            square.addRoundedRectangle(6.0f, 6.0f, 12.0f, 12.0f, 1.5f);
            fillIt(square);
            break;
        }
        case EditorChromeIcon::search:
        {
            juce::Path lens;
            lens.addEllipse(4.0f, 4.0f, 12.0f, 12.0f);
            strokeIt(lens);
            // The ring has radius 6 around (10, 10). The handle starts about 6.4 from that centre,
            // so the thickness of the two strokes closes the join.
            strokeIt(polyline({ { 14.5f, 14.5f }, { 20, 20 } }));
            break;
        }
        case EditorChromeIcon::clear:
            strokeIt(polyline({ { 6, 6 }, { 18, 18 } }));
            strokeIt(polyline({ { 18, 6 }, { 6, 18 } }));
            break;
        case EditorChromeIcon::helpOutline:
        {
            juce::Path ring;
            ring.addEllipse(3.0f, 3.0f, 18.0f, 18.0f);
            strokeIt(ring);
            juce::Path hook;
            hook.startNewSubPath(9.5f, 9.5f);
            hook.cubicTo(9.5f, 6.5f, 14.5f, 6.5f, 14.5f, 9.5f);
            // The hook ends at y 14 and its rounded end reaches 15, which leaves one unit clear
            // above the dot at 16. Lengthening the hook would merge the two.
            hook.cubicTo(14.5f, 11.5f, 12.0f, 11.5f, 12.0f, 14.0f);
            strokeIt(hook);
            juce::Path dot;
            dot.addEllipse(10.75f, 16.0f, 2.5f, 2.5f);
            fillIt(dot);
            break;
        }
        case EditorChromeIcon::dragIndicator:
            for (const float x : { 9.0f, 15.0f })
                for (const float y : { 6.0f, 12.0f, 18.0f })
                {
                    juce::Path dot;
                    dot.addEllipse(x - 1.5f, y - 1.5f, 3.0f, 3.0f);
                    fillIt(dot);
                }
            break;
        case EditorChromeIcon::openInFull:
            // The arrowheads sit on the outer corners, so the arrows point apart. closeFullscreen
            // has its heads at the inner ends of similar diagonals, so its arrows point at each
            // other.
            strokeIt(polyline({ { 14, 4 }, { 20, 4 }, { 20, 10 } }));
            strokeIt(polyline({ { 20, 4 }, { 13, 11 } }));
            strokeIt(polyline({ { 10, 20 }, { 4, 20 }, { 4, 14 } }));
            strokeIt(polyline({ { 4, 20 }, { 11, 13 } }));
            break;
        case EditorChromeIcon::closeFullscreen:
            strokeIt(polyline({ { 14, 4 }, { 14, 10 }, { 20, 10 } }));
            strokeIt(polyline({ { 14, 10 }, { 20, 4 } }));
            strokeIt(polyline({ { 4, 14 }, { 10, 14 }, { 10, 20 } }));
            strokeIt(polyline({ { 10, 14 }, { 4, 20 } }));
            break;
        case EditorChromeIcon::unfoldLess:
            strokeIt(polyline({ { 7, 5 }, { 12, 10 }, { 17, 5 } }));
            strokeIt(polyline({ { 7, 19 }, { 12, 14 }, { 17, 19 } }));
            break;
        case EditorChromeIcon::bulletDot:
        {
            juce::Path dot;
            dot.addEllipse(7.0f, 7.0f, 10.0f, 10.0f);
            fillIt(dot);
            break;
        }
        case EditorChromeIcon::offlinePin:
        {
            juce::Path ring;
            ring.addEllipse(3.0f, 3.0f, 18.0f, 18.0f);
            strokeIt(ring);
            strokeIt(polyline({ { 8, 11 }, { 11, 14 }, { 16, 8.5f } }));
            strokeIt(polyline({ { 8, 17 }, { 16, 17 } }));
            break;
        }
        case EditorChromeIcon::tune:
            // Each pair is a row's height and the x of the short tick that crosses it; the tick
            // reaches 2.5 above and below the row's line.
            for (const auto [y, knob] : { std::pair { 6.0f, 15.0f }, std::pair { 12.0f, 8.0f }, std::pair { 18.0f, 13.0f } })
            {
                strokeIt(polyline({ { 3, y }, { 21, y } }));
                strokeIt(polyline({ { knob, y - 2.5f }, { knob, y + 2.5f } }));
            }
            break;
        // The kit draws these glyphs itself, so it gets the plain box and colour; the transform
        // and pen set up above play no part.
        case EditorChromeIcon::graphicEq: ui::drawKitIcon(g, ui::KitIcon::graphicEq, box, colour); break;
        case EditorChromeIcon::speed: ui::drawKitIcon(g, ui::KitIcon::speed, box, colour); break;
        case EditorChromeIcon::infoOutline: ui::drawKitIcon(g, ui::KitIcon::infoOutline, box, colour); break;
        case EditorChromeIcon::close: ui::drawKitIcon(g, ui::KitIcon::close, box, colour); break;
        case EditorChromeIcon::callSplit:
            strokeIt(polyline({ { 12, 21 }, { 12, 12 }, { 5, 4 } }));
            strokeIt(polyline({ { 12, 12 }, { 19, 4 } }));
            strokeIt(polyline({ { 5, 9 }, { 5, 4 }, { 10, 4 } }));
            strokeIt(polyline({ { 14, 4 }, { 19, 4 }, { 19, 9 } }));
            break;
        case EditorChromeIcon::touch:
        {
            juce::Path finger;
            finger.addRoundedRectangle(9.0f, 3.0f, 4.0f, 12.0f, 2.0f);
            strokeIt(finger);
            // Starts on the finger's left edge, x 9, and ends on its right edge, 9 + 4 = 13, so
            // the hand joins the finger on both sides.
            strokeIt(polyline({ { 9, 12 }, { 6, 14 }, { 9, 21 }, { 17, 21 }, { 18, 13 }, { 13, 11 } }));
            break;
        }
        case EditorChromeIcon::selectAll:
            // The top and bottom rows take four dots each, corners included. The loop after this
            // one adds only the two middle heights at the sides, so no corner is painted twice: 8
            // + 4 = 12 dots.
            for (const float x : { 3.0f, 9.0f, 15.0f, 21.0f })
                for (const float y : { 3.0f, 21.0f })
                {
                    juce::Path dot;
                    dot.addEllipse(x - 1.0f, y - 1.0f, 2.0f, 2.0f);
                    fillIt(dot);
                }
            for (const float y : { 9.0f, 15.0f })
                for (const float x : { 3.0f, 21.0f })
                {
                    juce::Path dot;
                    dot.addEllipse(x - 1.0f, y - 1.0f, 2.0f, 2.0f);
                    fillIt(dot);
                }
            {
                juce::Path inner;
                inner.addRectangle(8.0f, 8.0f, 8.0f, 8.0f);
                strokeIt(inner);
            }
            break;
        case EditorChromeIcon::pinch:
            strokeIt(polyline({ { 4, 4 }, { 10, 10 } }));
            strokeIt(polyline({ { 4, 9 }, { 4, 4 }, { 9, 4 } }));
            strokeIt(polyline({ { 20, 20 }, { 14, 14 } }));
            strokeIt(polyline({ { 20, 15 }, { 20, 20 }, { 15, 20 } }));
            break;
        case EditorChromeIcon::newFolder:
            strokeIt(folderOutline());
            strokeIt(polyline({ { 12, 10.5f }, { 12, 16.5f } }));
            strokeIt(polyline({ { 9, 13.5f }, { 15, 13.5f } }));
            break;
        case EditorChromeIcon::playCircle:
        {
            juce::Path ring;
            ring.addEllipse(3.0f, 3.0f, 18.0f, 18.0f);
            strokeIt(ring);
            strokeIt(polyline({ { 10, 8 }, { 16, 12 }, { 10, 16 } }, true));
            break;
        }
        case EditorChromeIcon::pointingHand:
            strokeIt(polyline({ { 4, 11 }, { 15, 11 } }));
            strokeIt(polyline({ { 9, 11 }, { 9, 20 }, { 19, 20 }, { 20, 13 }, { 15, 11 } }));
            break;
        case EditorChromeIcon::deleteOutline:
            strokeIt(polyline({ { 4, 6 }, { 20, 6 } }));
            // The handle stands on the lid's line at y 6; the can below starts from the same line.
            strokeIt(polyline({ { 9, 6 }, { 9, 3.5f }, { 15, 3.5f }, { 15, 6 } }));
            strokeIt(polyline({ { 6, 6 }, { 7, 20.5f }, { 17, 20.5f }, { 18, 6 } }));
            break;
        case EditorChromeIcon::questionMark:
        {
            juce::Path hook;
            hook.startNewSubPath(7.5f, 8.0f);
            hook.cubicTo(7.5f, 3.0f, 16.5f, 3.0f, 16.5f, 8.0f);
            hook.cubicTo(16.5f, 11.5f, 12.0f, 11.5f, 12.0f, 15.5f);
            strokeIt(hook);
            juce::Path dot;
            dot.addEllipse(10.5f, 18.0f, 3.0f, 3.0f);
            fillIt(dot);
            break;
        }
        case EditorChromeIcon::cut:
            for (const float x : { 6.0f, 18.0f })
            {
                juce::Path ring;
                ring.addEllipse(x - 3.0f, 15.0f, 6.0f, 6.0f);
                strokeIt(ring);
            }
            // Each blade starts at one ring and leans to the opposite side, so the two cross on
            // the middle line, x 12.
            strokeIt(polyline({ { 8, 15.5f }, { 18, 3 } }));
            strokeIt(polyline({ { 16, 15.5f }, { 6, 3 } }));
            break;
        case EditorChromeIcon::school:
            strokeIt(polyline({ { 2, 9 }, { 12, 4 }, { 22, 9 }, { 12, 14 } }, true));
            // The ends (6, 11) and (18, 11) lie exactly on the diamond's lower edges: from (2, 9)
            // to (12, 14) the edge drops half a unit per unit across, so at x 6 it is at 11.
            // Moving the diamond means working these out again.
            strokeIt(polyline({ { 6, 11 }, { 6, 16 }, { 12, 19 }, { 18, 16 }, { 18, 11 } }));
            break;
        case EditorChromeIcon::block:
        {
            juce::Path ring;
            ring.addEllipse(3.0f, 3.0f, 18.0f, 18.0f);
            strokeIt(ring);
            // The ends are 6.4 from the centre on both axes, about 9.05 away in all, so the bar
            // meets the ring of radius 9.
            strokeIt(polyline({ { 5.6f, 18.4f }, { 18.4f, 5.6f } }));
            break;
        }
        case EditorChromeIcon::waves:
            for (const float y : { 8.0f, 13.0f, 18.0f })
            {
                juce::Path wave;
                wave.startNewSubPath(3.0f, y);
                // The crest's last control point and the trough's first lie on one straight line
                // through (12, y), so the two curves join without a kink.
                wave.cubicTo(6.0f, y - 3.0f, 9.0f, y - 3.0f, 12.0f, y);
                wave.cubicTo(15.0f, y + 3.0f, 18.0f, y + 3.0f, 21.0f, y);
                strokeIt(wave);
            }
            break;
        case EditorChromeIcon::share:
        {
            for (const auto c : { juce::Point<float>(18, 5), juce::Point<float>(6, 12), juce::Point<float>(18, 19) })
            {
                juce::Path dot;
                dot.addEllipse(c.x - 2.5f, c.y - 2.5f, 5.0f, 5.0f);
                fillIt(dot);
            }
            strokeIt(polyline({ { 18, 5 }, { 6, 12 }, { 18, 19 } }));
            break;
        }
        case EditorChromeIcon::magicWand:
        {
            strokeIt(polyline({ { 4, 20 }, { 15, 9 } }));
            juce::Path star;
            // The star's centre lies on the wand's own line, where x + y = 24, and about 3.5 from
            // the wand's end, which is the star's outer radius.
            star.addStar({ 17.5f, 6.5f }, 4, 1.0f, 3.5f);
            fillIt(star);
            break;
        }
        case EditorChromeIcon::merge:
            strokeIt(polyline({ { 7, 3 }, { 7, 8 }, { 12, 13 }, { 12, 21 } }));
            // This branch stops at (12, 13), where the first one turns into the shared stem.
            strokeIt(polyline({ { 17, 3 }, { 17, 8 }, { 12, 13 } }));
            strokeIt(polyline({ { 9, 18 }, { 12, 21 }, { 15, 18 } }));
            break;
        case EditorChromeIcon::snowflake:
            for (int i = 0; i < 3; ++i)
            {
                // Turns of 0, 60 and 120 degrees are enough, since each line crosses the whole
                // flake and so makes two of its six arms. The turn is about the grid's centre, in
                // grid units; strokeIt then scales the result into the box.
                const auto turn = juce::AffineTransform::rotation(juce::MathConstants<float>::pi * static_cast<float>(i) / 3.0f, 12.0f, 12.0f);
                auto arm = polyline({ { 12, 3 }, { 12, 21 } });
                arm.addPath(polyline({ { 9, 5 }, { 12, 7.5f }, { 15, 5 } }));
                arm.addPath(polyline({ { 9, 19 }, { 12, 16.5f }, { 15, 19 } }));
                arm.applyTransform(turn);
                strokeIt(arm);
            }
            break;
    }
}

EditorChromeIconView::EditorChromeIconView(EditorChromeIcon i, float s, juce::Colour c) : icon(i), size(s), colour(c)
{
    // Clicks pass through to whatever lies beneath, so an icon placed on a button does not take
    // the button's presses.
    setInterceptsMouseClicks(false, false);
}

void EditorChromeIconView::setColour(juce::Colour c)
{
    if (c == colour)
        return;
    colour = c;
    repaint();
}

void EditorChromeIconView::setIcon(EditorChromeIcon i)
{
    // Only a repaint is needed: the preferred size comes from the size given at construction, not
    // from the glyph.
    if (i == icon)
        return;
    icon = i;
    repaint();
}

void EditorChromeIconView::paint(juce::Graphics& g)
{
    // The glyph keeps its size whatever bounds it gets: at size 20 in a 40 by 30 view the box
    // starts at (10, 5).
    drawEditorChromeIcon(g, icon, getLocalBounds().toFloat().withSizeKeepingCentre(size, size), colour);
}

} // namespace tramelo::widgets
