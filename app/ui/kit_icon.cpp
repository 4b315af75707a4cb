/*
 * Strokes and fills small paths laid out on a 24-unit grid, which one transform maps onto the
 * caller's box. The helpers build circles and open polylines in grid units; the lambdas in
 * drawKitIcon add the shared transform, pen and colour, so each case states grid coordinates
 * alone. Later strokes paint over earlier ones in the same colour.
 */
#include "app/ui/kit_icon.h"

namespace tramelo::ui
{
namespace
{
constexpr float stroke = 2.0f;

juce::Path circle(float cx, float cy, float r)
{
    juce::Path p;
    p.addEllipse(cx - r, cy - r, 2 * r, 2 * r);
    return p;
}

// Leaves the polyline open, with a rounded cap at each end; a caller wanting an outline closes it
// itself.
juce::Path line(std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    bool first = true;
    for (auto pt : points)
    {
        // The first point has to open the sub-path, since lineTo on an empty JUCE path would draw
        // from the origin.
        first ? p.startNewSubPath(pt) : p.lineTo(pt);
        first = false;
    }
    return p;
}
} // namespace

void drawKitIcon(juce::Graphics& g, KitIcon icon, juce::Rectangle<float> box, juce::Colour colour)
{
    // Scales first, then moves: in a 48 by 48 box at (10, 20), the grid's centre (12, 12) becomes
    // (24, 24) and lands at (34, 44).
    const auto toBox = juce::AffineTransform::scale(box.getWidth() / 24.0f, box.getHeight() / 24.0f).translated(box.getX(), box.getY());
    // JUCE transforms the path's points before it strokes them, so the pen's width is not scaled
    // by toBox and is scaled here: 2 units become 4 in a box 48 wide. Only the box's width counts,
    // so lines stay evenly thick in a box that is not square.
    const juce::PathStrokeType pen(stroke * box.getWidth() / 24.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour(colour);
    const auto strokeIt = [&](const juce::Path& p) { g.strokePath(p, pen, toBox); };
    const auto fillIt = [&](const juce::Path& p) { g.fillPath(p, toBox); };
    // 2.5 units across, a little wider than the 2-unit stroke, so a dot holds its own beside the
    // lines.
    const auto dot = [&](float x, float y) { fillIt(circle(x, y, 1.25f)); };

    switch (icon)
    {
        case KitIcon::infoOutline:
            strokeIt(circle(12, 12, 9));
            strokeIt(line({ { 12, 11 }, { 12, 17 } }));
            dot(12, 7.5f);
            break;
        case KitIcon::checkCircleOutline:
            strokeIt(circle(12, 12, 9));
            strokeIt(line({ { 7.5f, 12.5f }, { 10.5f, 15.5f }, { 16.5f, 9 } }));
            break;
        case KitIcon::warningAmber:
        {
            juce::Path tri = line({ { 12, 3.5f }, { 21.5f, 20 }, { 2.5f, 20 } });
            // Closing gives the last corner a curved joint like the others instead of two loose
            // ends.
            tri.closeSubPath();
            strokeIt(tri);
            strokeIt(line({ { 12, 9.5f }, { 12, 14 } }));
            dot(12, 17);
            break;
        }
        case KitIcon::chevronLeft:
            strokeIt(line({ { 14.5f, 6.5f }, { 9, 12 }, { 14.5f, 17.5f } }));
            break;
        case KitIcon::chevronRight:
            strokeIt(line({ { 9.5f, 6.5f }, { 15, 12 }, { 9.5f, 17.5f } }));
            break;
        case KitIcon::chevronDown:
            strokeIt(line({ { 6, 9 }, { 12, 15 }, { 18, 9 } }));
            break;
        case KitIcon::chevronUp:
            strokeIt(line({ { 6, 15 }, { 12, 9 }, { 18, 15 } }));
            break;
        case KitIcon::check:
            strokeIt(line({ { 20, 6 }, { 9, 17 }, { 4, 12 } }));
            break;
        case KitIcon::deleteOutline:
        {
            // A bin under its lid and handle.
            juce::Path bin = line({ { 6.5f, 7.5f }, { 7.5f, 20 }, { 16.5f, 20 }, { 17.5f, 7.5f } });
            // The closing edge runs along y 7.5, where the wider lid covers it.
            bin.closeSubPath();
            strokeIt(bin);
            strokeIt(line({ { 4.5f, 7.5f }, { 19.5f, 7.5f } }));
            strokeIt(line({ { 9.5f, 7.5f }, { 9.5f, 4.5f }, { 14.5f, 4.5f }, { 14.5f, 7.5f } }));
            break;
        }
        case KitIcon::folderOff:
        {
            // A folder with its tab, struck through.
            juce::Path folder = line({ { 3.5f, 18.5f }, { 3.5f, 5.5f }, { 9.5f, 5.5f }, { 11.5f, 7.5f }, { 20.5f, 7.5f }, { 20.5f, 18.5f } });
            // Adds the bottom edge, from the last point back to the first along y 18.5.
            folder.closeSubPath();
            strokeIt(folder);
            strokeIt(line({ { 3.0f, 3.0f }, { 21.0f, 21.0f } }));
            break;
        }
        case KitIcon::viewList:
            // Three rows, each a bullet and its line.
            for (const float y : { 6.5f, 12.0f, 17.5f })
            {
                dot(5, y);
                strokeIt(line({ { 9, y }, { 20, y } }));
            }
            break;
        case KitIcon::gridView:
        {
            // Four tiles, two by two.
            for (const float x : { 4.0f, 13.5f })
                for (const float y : { 4.0f, 13.5f })
                {
                    // Tiles span 4 to 10.5 and 13.5 to 20 on both axes, leaving a margin of 4 all
                    // round; of the 3 units between them the strokes take 2.
                    juce::Path tile;
                    tile.addRoundedRectangle(x, y, 6.5f, 6.5f, 1.0f);
                    strokeIt(tile);
                }
            break;
        }
        case KitIcon::surroundSound:
        {
            // A speaker in the middle with sound reaching out to both sides.
            strokeIt(circle(12, 12, 2.5f));
            for (const auto side : { -1.0f, 1.0f })
                for (const auto reach : { 5.5f, 9.0f })
                {
                    juce::Path arc;
                    // JUCE measures arc angles clockwise from the top. The right side runs from 45
                    // to 135 degrees and the left from 225 to 315, so each quarter circle is
                    // centred on the horizontal.
                    const auto start = side > 0 ? juce::MathConstants<float>::pi * 0.25f : juce::MathConstants<float>::pi * 1.25f;
                    arc.addCentredArc(12, 12, reach, reach, 0.0f, start, start + juce::MathConstants<float>::halfPi, true);
                    strokeIt(arc);
                }
            break;
        }
        case KitIcon::speed:
        {
            // A speedometer: the dial's upper arc and a needle leaning fast.
            juce::Path dial;
            // 0.65 pi is 117 degrees to either side of the top, which leaves the dial open for 126
            // degrees at the bottom.
            dial.addCentredArc(12, 14, 9, 9, 0.0f, -juce::MathConstants<float>::pi * 0.65f,
                               juce::MathConstants<float>::pi * 0.65f, true);
            strokeIt(dial);
            strokeIt(line({ { 12, 14 }, { 16.5f, 8.5f } }));
            dot(12, 14);
            break;
        }
        case KitIcon::errorOutline:
            strokeIt(circle(12, 12, 9));
            // The info icon's mark mirrored about y 12: its line from 11 to 17 becomes 13 to 7,
            // and its dot moves from 7.5 to 16.5.
            strokeIt(line({ { 12, 7 }, { 12, 13 } }));
            dot(12, 16.5f);
            break;
        case KitIcon::close:
            strokeIt(line({ { 6.5f, 6.5f }, { 17.5f, 17.5f } }));
            strokeIt(line({ { 17.5f, 6.5f }, { 6.5f, 17.5f } }));
            break;
        case KitIcon::add:
            strokeIt(line({ { 12, 5 }, { 12, 19 } }));
            strokeIt(line({ { 5, 12 }, { 19, 12 } }));
            break;
        case KitIcon::graphicEq:
            // Five bars, 4 units apart and each centred on y 12, so only their lengths differ.
            strokeIt(line({ { 5, 10 }, { 5, 14 } }));
            strokeIt(line({ { 9, 6 }, { 9, 18 } }));
            strokeIt(line({ { 13, 3.5f }, { 13, 20.5f } }));
            strokeIt(line({ { 17, 8 }, { 17, 16 } }));
            strokeIt(line({ { 21, 10.5f }, { 21, 13.5f } }));
            break;
        case KitIcon::home:
            strokeIt(line({ { 3.5f, 11 }, { 12, 4 }, { 20.5f, 11 } }));
            // The walls start just under the roof line, near enough for the strokes to merge.
            strokeIt(line({ { 6, 9.5f }, { 6, 20 }, { 18, 20 }, { 18, 9.5f } }));
            break;
        case KitIcon::platform:
            strokeIt(circle(12, 12, 8.5f));
            // Filling treats the open polyline as closed. The corners' x values average (10 + 16 +
            // 10) / 3 = 12, which puts the triangle's centre of mass at the circle's centre.
            fillIt(line({ { 10, 8.5f }, { 16, 12 }, { 10, 15.5f } }));
            break;
        case KitIcon::projects:
        {
            juce::Path p;
            p.addRoundedRectangle(3.5f, 6.0f, 17.0f, 13.5f, 2.0f);
            strokeIt(p);
            // The tab leaves the left edge at y 8, where the 2-unit corner rounding of the body
            // ends, and comes down onto the top edge at y 6.
            strokeIt(line({ { 3.5f, 8 }, { 3.5f, 4.5f }, { 10, 4.5f }, { 12, 6 } }));
            break;
        }
        case KitIcon::account:
        {
            strokeIt(circle(12, 8.5f, 4));
            juce::Path p;
            p.startNewSubPath(4.5f, 20);
            // The curve only reaches halfway to its control point: the shoulders peak at y 15.25,
            // clear of the head, which ends at 12.5.
            p.quadraticTo(12, 10.5f, 19.5f, 20);
            strokeIt(p);
            break;
        }
    }
}

} // namespace tramelo::ui
