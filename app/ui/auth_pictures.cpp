/*
 * Turns sign-in asset paths into picture values and paints those pictures with vector shapes. A
 * caller looks a path up with authPictureForAsset and hands the result to drawAuthPicture, whose
 * switch either strokes a small icon in place or passes the box to a helper. Most shapes are laid
 * out on a small grid of their own, which gridToBox stretches onto the box. Apart from the
 * constant name table nothing is kept between calls, but the Graphics is left with whatever fill
 * was set last, so a caller sets its own colour before drawing on.
 */
#include "app/ui/auth_pictures.h"

#include <map>

namespace tramelo::ui
{
namespace
{
// Maps a picture drawn on a w x h grid into the box.
juce::AffineTransform gridToBox(float w, float h, juce::Rectangle<float> box)
{
    // The scale must come before the move, or the box's origin would be scaled too. With a 20 x 14
    // grid and a 40 x 28 box at (100, 50), the grid point (10, 7) lands on (120, 64). Width and
    // height scale separately, so a box of other proportions stretches the picture.
    return juce::AffineTransform::scale(box.getWidth() / w, box.getHeight() / h).translated(box.getX(), box.getY());
}

juce::Path polyline(std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    bool first = true;
    for (auto pt : points)
    {
        // The first point has to open the sub-path: a lineTo on an empty JUCE path would draw a
        // line from the origin. An empty list gives an empty path.
        first ? p.startNewSubPath(pt) : p.lineTo(pt);
        first = false;
    }
    return p;
}

juce::PathStrokeType pen(float width)
{
    // JUCE transforms the path's points before it strokes them, so this width is in the units of
    // the box, not of the grid, and does not grow with a larger box.
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

void drawEye(juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour, bool crossed)
{
    // 20 x 14 grid.
    const auto t = gridToBox(20.0f, 14.0f, box);
    juce::Path lid;
    lid.startNewSubPath(1.0f, 7.0f);
    // The control points lie outside the grid on purpose. A quadratic curve goes half way to its
    // control point, so the lid peaks at y = 2 (half way from 7 to -3) and its lower edge reaches
    // 12.
    lid.quadraticTo(10.0f, -3.0f, 19.0f, 7.0f);
    lid.quadraticTo(10.0f, 17.0f, 1.0f, 7.0f);
    lid.closeSubPath();
    g.setColour(colour);
    g.strokePath(lid, pen(1.6f), t);
    juce::Path pupil;
    pupil.addEllipse(7.2f, 4.2f, 5.6f, 5.6f);
    g.fillPath(pupil, t);
    if (crossed)
        g.strokePath(polyline({ { 3.0f, 13.0f }, { 17.0f, 1.0f } }), pen(1.6f), t);
}

void drawBrandMark(juce::Graphics& g, juce::Rectangle<float> box)
{
    // 100 x 63 grid: three rising bars and a wave, in the brand's blue to violet.
    const auto t = gridToBox(100.0f, 63.0f, box);
    // The gradient is placed in box coordinates because the transform given to fillPath moves the
    // path and not the fill. One fill serves the bars and the wave, so the colour runs on across
    // the whole mark from bottom left to top right.
    const juce::ColourGradient fill(juce::Colour(0xFF5AA9FF), box.getX(), box.getBottom(), juce::Colour(0xFFB07CFF), box.getRight(), box.getY(),
                                    false);
    g.setGradientFill(fill);
    const float heights[] = { 26.0f, 44.0f, 63.0f };
    for (int i = 0; i < 3; ++i)
    {
        juce::Path bar;
        // The bars start at x = 8, 26 and 44, 12 wide with gaps of 6. Since y grows downwards, the
        // top is 63 minus the height (37, 19, 0), which stands them on the grid's bottom edge.
        bar.addRoundedRectangle(8.0f + static_cast<float>(i) * 18.0f, 63.0f - heights[i], 12.0f, heights[i], 6.0f);
        g.fillPath(bar, t);
    }
    juce::Path wave;
    wave.startNewSubPath(62.0f, 40.0f);
    wave.cubicTo(70.0f, 10.0f, 80.0f, 10.0f, 86.0f, 30.0f);
    wave.cubicTo(90.0f, 44.0f, 96.0f, 44.0f, 98.0f, 34.0f);
    g.strokePath(wave, pen(7.0f), t);
}

void drawWordmark(juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour)
{
    // The product name set in wide capitals, fitted to the box.
    g.setColour(colour);
    juce::Font font(box.getHeight() * 1.05f, juce::Font::bold);
    font.setExtraKerningFactor(0.18f);
    juce::GlyphArrangement glyphs;
    // One line at a minimum horizontal scale of 1 keeps the letters from being squeezed, so a box
    // that is too narrow shortens the text instead.
    glyphs.addFittedText(font, "TRAMELO", box.getX(), box.getY(), box.getWidth(), box.getHeight(), juce::Justification::centred, 1, 1.0f);
    glyphs.draw(g);
}

void drawLandscape(juce::Graphics& g, juce::Rectangle<float> box)
{
    // Night sky over layered hills, lit from the horizon.
    g.setGradientFill(juce::ColourGradient(landscapeSkyTop, box.getX(), box.getY(), juce::Colour(0xFF2A2350), box.getX(),
                                           box.getBottom(), false));
    g.fillRect(box);
    // A radial glow centred at 72 % of the height. The second point sets the radius, 52 % of the
    // height, or about 281 for a box 541 high. Both ends share one RGB value and differ in alpha,
    // so the glow fades out without a change of hue.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x664C7DFF), box.getCentreX(), box.getY() + box.getHeight() * 0.72f,
                                           juce::Colour(0x004C7DFF), box.getCentreX(), box.getY() + box.getHeight() * 0.2f, true));
    g.fillRect(box);
    const auto t = gridToBox(646.0f, 541.0f, box);
    // Ordered from far to near, as a later hill paints over the earlier ones. The base is the
    // crest's mean y on the grid, and the phase, in radians, shifts the wave so that the crests do
    // not line up. The nearest hill uses landscapeGround to match the colour the header promises
    // for the bottom edge.
    const struct
    {
        float base;
        float amplitude;
        float phase;
        juce::uint32 colour;
    } hills[] = { { 380.0f, 38.0f, 0.4f, 0xFF1B1A3A }, { 420.0f, 30.0f, 2.1f, 0xFF15142C }, { 470.0f, 22.0f, 4.0f, landscapeGround.getARGB() } };
    for (const auto& hill : hills)
    {
        juce::Path p;
        p.startNewSubPath(0.0f, 541.0f);
        // One full sine wave spans the grid's width. Subtracting it raises the crest where the
        // sine is positive: the first hill starts at 380 - 38 * sin(0.4), about 365.
        for (float x = 0.0f; x <= 646.0f; x += 8.0f)
            p.lineTo(x, hill.base - hill.amplitude * std::sin(x / 646.0f * juce::MathConstants<float>::twoPi + hill.phase));
        p.lineTo(646.0f, 541.0f);
        p.closeSubPath();
        g.setColour(juce::Colour(hill.colour));
        g.fillPath(p, t);
    }
}

void drawGoogle(juce::Graphics& g, juce::Rectangle<float> box)
{
    // A ring in four colours with the bar of a capital G.
    const auto c = box.getCentre();
    // The shorter side sets the radius, so the ring stays round in a box that is not square.
    const float r = std::min(box.getWidth(), box.getHeight()) * 0.5f;
    const float w = r * 0.36f;
    // Turns clockwise from 12 o'clock; the opening sits between 1 and 3 o'clock.
    const struct
    {
        float from, to;
        // The last arc ends at 1.05 turns rather than 0.05, so that it runs clockwise through 12
        // o'clock in one piece.
        juce::uint32 colour;
    } arcs[] = { { 0.25f, 0.375f, 0xFF4285F4 }, { 0.375f, 0.625f, 0xFF34A853 }, { 0.625f, 0.72f, 0xFFFBBC05 }, { 0.72f, 1.05f, 0xFFEA4335 } };
    for (const auto& a : arcs)
    {
        juce::Path p;
        const auto tau = juce::MathConstants<float>::twoPi;
        // The stroke is centred on its path, so the path is drawn half a stroke inside the radius.
        // In a box of 20, r is 10 and w is 3.6: the path runs at 8.2 and the ring fills 6.4 to 10.
        p.addCentredArc(c.x, c.y, r - w * 0.5f, r - w * 0.5f, 0.0f, a.from * tau, a.to * tau, true);
        g.setColour(juce::Colour(a.colour));
        g.strokePath(p, juce::PathStrokeType(w));
    }
    g.setColour(juce::Colour(0xFF4285F4));
    // The bar reaches from the centre to the ring's outer edge at 3 o'clock, where the arc of the
    // same colour begins.
    g.fillRect(juce::Rectangle<float>(c.x, c.y - w * 0.5f, r, w));
}

void drawKakao(juce::Graphics& g, juce::Rectangle<float> box)
{
    // A speech bubble on the provider's yellow.
    g.setColour(juce::Colour(0xFFFEE500));
    g.fillRoundedRectangle(box, box.getWidth() * 0.22f);
    const auto t = gridToBox(25.0f, 23.0f, box);
    juce::Path bubble;
    bubble.addEllipse(4.0f, 4.5f, 17.0f, 12.5f);
    // Two corners of the tail lie inside the ellipse, so the shapes join without a seam; the tip
    // at y = 19 hangs 2 below the ellipse.
    bubble.addTriangle(7.5f, 14.0f, 11.0f, 15.5f, 6.5f, 19.0f);
    g.setColour(juce::Colour(0xFF191919));
    g.fillPath(bubble, t);
}

void drawApple(juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour)
{
    // A generic fruit: round body, a leaf.
    const auto t = gridToBox(22.0f, 24.0f, box);
    juce::Path body;
    body.addEllipse(2.0f, 7.0f, 18.0f, 16.0f);
    juce::Path leaf;
    leaf.addEllipse(11.0f, 1.0f, 4.0f, 6.0f);
    // (13, 4) is the leaf's own centre, so it tilts in place.
    leaf.applyTransform(juce::AffineTransform::rotation(0.6f, 13.0f, 4.0f));
    g.setColour(colour);
    g.fillPath(body, t);
    g.fillPath(leaf, t);
}

void drawFlag(juce::Graphics& g, AuthPicture flag, juce::Rectangle<float> box)
{
    // Round flags: clipped to a circle, simplified.
    g.saveState();
    juce::Path round;
    round.addEllipse(box);
    g.reduceClipRegion(round);
    const auto c = box.getCentre();
    const float r = box.getWidth() * 0.5f;
    switch (flag)
    {
        case AuthPicture::flagKo:
        {
            g.setColour(juce::Colours::white);
            g.fillRect(box);
            juce::Path top, bottom;
            // JUCE measures these angles clockwise from 12 o'clock, so -90 to 90 degrees is the
            // upper half of a disc of diameter r. Both halves then turn by the same angle about
            // the centre and stay joined along one slanted line.
            top.addPieSegment(c.x - r * 0.5f, c.y - r * 0.5f, r, r, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, 0.0f);
            bottom.addPieSegment(c.x - r * 0.5f, c.y - r * 0.5f, r, r, juce::MathConstants<float>::halfPi,
                                 juce::MathConstants<float>::pi * 1.5f, 0.0f);
            top.applyTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::pi * 0.5f - 0.6f, c.x, c.y));
            bottom.applyTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::pi * 0.5f - 0.6f, c.x, c.y));
            g.setColour(juce::Colour(0xFFCD2E3A));
            g.fillPath(top);
            g.setColour(juce::Colour(0xFF0047A0));
            g.fillPath(bottom);
            g.setColour(juce::Colours::black);
            for (const float angle : { 0.98f, 2.16f, 4.12f, 5.30f })
            {
                // The sine is negated because y grows downwards, so these angles run anticlockwise
                // from 3 o'clock. A block's farthest corner is about 0.93 r from the centre, which
                // keeps it inside the circular clip.
                const auto at = c + juce::Point<float>(std::cos(angle), -std::sin(angle)) * (r * 0.74f);
                g.fillRect(juce::Rectangle<float>(r * 0.22f, r * 0.3f).withCentre(at));
            }
            break;
        }
        case AuthPicture::flagJa:
            g.setColour(juce::Colours::white);
            g.fillRect(box);
            g.setColour(juce::Colour(0xFFBC002D));
            g.fillEllipse(juce::Rectangle<float>(r * 1.2f, r * 1.2f).withCentre(c));
            break;
        default:
        {
            // Stripes with a blue canton.
            const float stripe = box.getHeight() / 7.0f;
            // Even stripes are red, so of the seven both the top and the bottom one are. The
            // canton comes afterwards because it covers the left half of the upper four.
            for (int i = 0; i < 7; ++i)
            {
                g.setColour(i % 2 == 0 ? juce::Colour(0xFFB22234) : juce::Colours::white);
                g.fillRect(box.withY(box.getY() + stripe * static_cast<float>(i)).withHeight(stripe));
            }
            g.setColour(juce::Colour(0xFF3C3B6E));
            g.fillRect(box.withWidth(box.getWidth() * 0.5f).withHeight(stripe * 4.0f));
            break;
        }
    }
    g.restoreState();
}
} // namespace

std::optional<AuthPicture> authPictureForAsset(juce::StringRef assetPath)
{
    // Built on the first call and kept. Several names may share a picture; the tick has no name
    // here and is reached through its enum value.
    static const std::map<juce::String, AuthPicture> byName = {
        { "brand_mark", AuthPicture::brandMark }, { "wordmark", AuthPicture::wordmark },
        { "desktop_auth_background", AuthPicture::landscape }, { "back_arrow", AuthPicture::backArrow },
        { "eye_icon", AuthPicture::eye }, { "eye_off_icon", AuthPicture::eyeOff },
        { "resend_icon", AuthPicture::resend }, { "calendar_icon", AuthPicture::calendar },
        { "dropdown_icon", AuthPicture::dropdown }, { "social_google", AuthPicture::google },
        { "icon_google", AuthPicture::google }, { "social_apple", AuthPicture::apple },
        { "icon_apple", AuthPicture::apple }, { "social_kakao", AuthPicture::kakao },
        { "icon_kakao", AuthPicture::kakao }, { "flag_en", AuthPicture::flagEn },
        { "flag_ko", AuthPicture::flagKo }, { "flag_ja", AuthPicture::flagJa },
    };
    const juce::String path(assetPath);
    if (! path.startsWith("assets/auth/"))
        return std::nullopt;
    // Just the file name without folder and extension is looked up, in exact case:
    // "assets/auth/icon_google.svg" becomes "icon_google". A name without an extension is found
    // too.
    const auto found = byName.find(path.fromLastOccurrenceOf("/", false, false).upToLastOccurrenceOf(".", false, false));
    return found == byName.end() ? std::nullopt : std::optional<AuthPicture>(found->second);
}

void drawAuthPicture(juce::Graphics& g, AuthPicture picture, juce::Rectangle<float> box, juce::Colour colour)
{
    // There is no default case, so a compiler that checks enum switches can point out a picture
    // added without a drawing.
    switch (picture)
    {
        case AuthPicture::brandMark: return drawBrandMark(g, box);
        case AuthPicture::wordmark: return drawWordmark(g, box, colour);
        case AuthPicture::landscape: return drawLandscape(g, box);
        case AuthPicture::backArrow:
            g.setColour(colour);
            return g.strokePath(polyline({ { 8.5f, 1.5f }, { 1.5f, 9.0f }, { 8.5f, 16.5f } }), pen(2.2f), gridToBox(10.0f, 18.0f, box));
        case AuthPicture::eye: return drawEye(g, box, colour, false);
        case AuthPicture::eyeOff: return drawEye(g, box, colour, true);
        case AuthPicture::resend:
        {
            // A circular arrow.
            const auto t = gridToBox(20.0f, 20.0f, box);
            juce::Path arc;
            // In radians clockwise from 12 o'clock, the arc leaves a gap of 0.8 at the top. It
            // starts near (13.4, 3.9), where the arrowhead below is drawn.
            arc.addCentredArc(10.0f, 10.0f, 7.0f, 7.0f, 0.0f, 0.5f, juce::MathConstants<float>::twoPi - 0.3f, true);
            g.setColour(colour);
            g.strokePath(arc, pen(1.8f), t);
            return g.strokePath(polyline({ { 13.0f, 1.5f }, { 13.8f, 5.3f }, { 10.0f, 6.0f } }), pen(1.8f), t);
        }
        case AuthPicture::calendar:
        {
            const auto t = gridToBox(20.0f, 20.0f, box);
            juce::Path frame;
            frame.addRoundedRectangle(2.0f, 3.5f, 16.0f, 14.5f, 2.5f);
            g.setColour(colour);
            g.strokePath(frame, pen(1.6f), t);
            g.strokePath(polyline({ { 2.0f, 8.0f }, { 18.0f, 8.0f } }), pen(1.6f), t);
            // The two rings run from 1.5 to 5 and so cross the frame's top edge at 3.5.
            g.strokePath(polyline({ { 6.5f, 1.5f }, { 6.5f, 5.0f } }), pen(1.6f), t);
            return g.strokePath(polyline({ { 13.5f, 1.5f }, { 13.5f, 5.0f } }), pen(1.6f), t);
        }
        case AuthPicture::dropdown:
            // Drawn pointing up: a closed menu shows it turned half a turn.
            g.setColour(colour);
            return g.strokePath(polyline({ { 2.0f, 10.0f }, { 8.0f, 4.0f }, { 14.0f, 10.0f } }), pen(2.0f), gridToBox(16.0f, 14.0f, box));
        case AuthPicture::tick:
            g.setColour(colour);
            return g.strokePath(polyline({ { 3.0f, 9.5f }, { 7.0f, 13.5f }, { 15.0f, 4.5f } }), pen(2.0f), gridToBox(18.0f, 18.0f, box));
        case AuthPicture::google: return drawGoogle(g, box);
        case AuthPicture::apple: return drawApple(g, box, colour);
        case AuthPicture::kakao: return drawKakao(g, box);
        case AuthPicture::flagEn:
        case AuthPicture::flagKo:
        case AuthPicture::flagJa: return drawFlag(g, picture, box);
    }
}

} // namespace tramelo::ui
