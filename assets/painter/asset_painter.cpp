// Builds the application's asset folder: copies our own SVG icons and licence
// texts and paints every raster picture (brand mark, word mark, backgrounds,
// home and welcome pictures, PNG icons rendered from their SVGs).
//
//     asset_painter <source assets folder> <destination folder>
//
// writes <destination>/assets/... . Pictures are drawn from code, so the tree
// holds no binary art and every picture can be read and changed here.
//
//     asset_painter --video-frames <folder> <count>
//
// writes the product video's pictures (frame_000.png ...) for ffmpeg.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>
#include <string_view>

namespace
{
using Painter = std::function<void(juce::Graphics&, juce::Rectangle<float>)>;

const juce::Colour ink(0xFF090909), blue(0xFF4D83C5), lightBlue(0xFF76A7E2), violet(0xFF7B5CE0), coral(0xFFE0705C), mint(0xFF4CC9A6);

// Our mark: a T whose stem and two shoulders are level bars of a meter.
juce::Path markPath(juce::Rectangle<float> area)
{
    // The mark is drawn on a grid of 7 by 7 units, centred and never stretched. A picture of 436
    // by 274 gets a 274 square with 81 empty on either side.
    const auto unit = juce::jmin(area.getWidth() / 7.0f, area.getHeight() / 7.0f);
    const auto box = juce::Rectangle<float>(unit * 7.0f, unit * 7.0f).withCentre(area.getCentre());
    juce::Path p;
    p.addRoundedRectangle(box.getX(), box.getY(), box.getWidth(), unit * 1.3f, unit * 0.65f);
    // Each pair is a bar's left edge in units and its share of the full height. Bars are one unit
    // wide, so those at 2, 3 and 4 touch and form the stepped stem, while those at 0.5 and 5.5
    // stand apart as shoulders.
    const float bars[][2] = { { 0.5f, 0.42f }, { 2.0f, 0.68f }, { 3.0f, 1.0f }, { 4.0f, 0.68f }, { 5.5f, 0.42f } };
    for (const auto& [x, height] : bars)
    {
        // The bars start 1.9 units down, 0.6 below the crossbar. The full bar is therefore 5.1
        // units high and ends at the bottom of the box.
        const auto h = (box.getHeight() - unit * 1.9f) * height;
        p.addRoundedRectangle(box.getX() + x * unit, box.getY() + unit * 1.9f, unit, h, unit * 0.5f);
    }
    return p;
}

void fillMark(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    g.setColour(colour);
    g.fillPath(markPath(area));
}

void glow(juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour colour)
{
    // The colour fades to its own transparent version exactly at the ellipse's edge, so the disc
    // has no visible rim.
    g.setGradientFill(juce::ColourGradient(colour, centre, colour.withAlpha(0.0f), centre.translated(radius, 0.0f), true));
    g.fillEllipse(juce::Rectangle<float>(radius * 2.0f, radius * 2.0f).withCentre(centre));
}

void waveLine(juce::Graphics& g, juce::Rectangle<float> band, float cycles, float phase, juce::Colour colour, float thickness)
{
    juce::Path p;
    // The loop includes the last step, so 241 points are joined and the line ends exactly at the
    // band's right edge.
    const int steps = 240;
    for (int i = 0; i <= steps; ++i)
    {
        const auto t = static_cast<float>(i) / steps;
        // Half a sine over the whole length: 0 at both ends and 1 in the middle. Whatever the
        // phase, the line starts and ends on the band's centre line and stays inside the band.
        const auto envelope = std::sin(t * juce::MathConstants<float>::pi);
        const auto y = band.getCentreY() + std::sin(phase + t * cycles * juce::MathConstants<float>::twoPi) * band.getHeight() * 0.5f * envelope;
        const juce::Point<float> at { band.getX() + t * band.getWidth(), y };
        if (i == 0)
            p.startNewSubPath(at);
        else
            p.lineTo(at);
    }
    g.setColour(colour);
    g.strokePath(p, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void darkBackground(juce::Graphics& g, juce::Rectangle<float> b, juce::Colour first, juce::Colour second)
{
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF0B0E16), b.getTopLeft(), ink, b.getBottomRight(), false));
    g.fillRect(b);
    // The glows are placed from the width and height alone, so the rectangle has to start at the
    // origin, as a whole picture does.
    glow(g, { b.getWidth() * 0.18f, b.getHeight() * 0.82f }, b.getWidth() * 0.42f, first.withAlpha(0.30f));
    glow(g, { b.getWidth() * 0.86f, b.getHeight() * 0.12f }, b.getWidth() * 0.36f, second.withAlpha(0.24f));
    // The four faint waves are 10% wider than the picture, which puts their flat ends outside its
    // sides. Each is taller, has half a cycle more and is shifted further than the one before, so
    // they do not lie on top of each other.
    for (int i = 0; i < 4; ++i)
        waveLine(g, b.withSizeKeepingCentre(b.getWidth() * 1.1f, b.getHeight() * (0.10f + 0.05f * i)).translated(0.0f, b.getHeight() * 0.18f),
                 2.5f + 0.5f * i, 0.7f * i, juce::Colours::white.withAlpha(0.045f), 2.0f);
}

// A timeline of clip lanes: the picture of an arrangement at work. The
// playhead sits at a fraction of the lanes' width; the waves' phase turns
// them (a whole turn is where they started).
void arrangement(juce::Graphics& g, juce::Rectangle<float> area, int lanes, float playhead = 0.42f, float wavePhase = 0.0f)
{
    g.setColour(juce::Colour(0xFF12151E));
    g.fillRoundedRectangle(area, area.getHeight() * 0.03f);
    const auto inner = area.reduced(area.getWidth() * 0.04f, area.getHeight() * 0.08f);
    const juce::Colour colours[] = { blue, violet, coral, mint, lightBlue };
    // The lane count divides the height, so it must be at least 1.
    const auto laneHeight = inner.getHeight() / static_cast<float>(lanes);
    for (int lane = 0; lane < lanes; ++lane)
    {
        const auto row = inner.withHeight(laneHeight).translated(0.0f, laneHeight * lane).reduced(0.0f, laneHeight * 0.12f);
        // Lanes start 0, 5 or 10% of the row in, repeating every three lanes, so that the clips do
        // not line up in columns.
        auto x = row.getX() + row.getWidth() * 0.05f * static_cast<float>(lane % 3);
        for (int clip = 0; clip < 3 && x < row.getRight(); ++clip)
        {
            // Three neighbouring clips take 18, 25 and 32% of the row in some order. With two gaps
            // of 4% that is 83%, so even a lane starting 10% in ends at 93%.
            const auto width = juce::jmin(row.getRight() - x, row.getWidth() * (0.18f + 0.07f * static_cast<float>((lane + clip) % 3)));
            const auto box = juce::Rectangle<float>(x, row.getY(), width, row.getHeight());
            // Counting lane and clip together gives different colours to clips that follow each
            // other and to the same clip in the next lane.
            const auto colour = colours[(lane + clip) % 5];
            g.setColour(colour.withAlpha(0.55f));
            g.fillRoundedRectangle(box, row.getHeight() * 0.18f);
            // The lane number is added to the phase in radians, so lanes differ from each other,
            // while a wavePhase of 0 and of 1 draw the same waves.
            waveLine(g, box.reduced(box.getWidth() * 0.05f, box.getHeight() * 0.2f), 6.0f + static_cast<float>(clip),
                     static_cast<float>(lane) + wavePhase * juce::MathConstants<float>::twoPi, colour.brighter(0.6f), 1.5f);
            x += width + row.getWidth() * 0.04f;
        }
    }
    g.setColour(juce::Colours::white.withAlpha(0.85f));
    // The playhead stands out 4 pixels above and below the lanes, hence the extra 8 in its height.
    g.fillRect(juce::Rectangle<float>(2.0f, inner.getHeight() + 8.0f).withPosition(inner.getX() + inner.getWidth() * playhead, inner.getY() - 4.0f));
}

void device(juce::Graphics& g, juce::Rectangle<float> b, float bezel, float radius, int lanes)
{
    darkBackground(g, b, blue, violet);
    // The body takes 84% of the picture each way and the bezel comes off inside it. At 1200 by 800
    // with a bezel of 18, the body is 1008 by 672 and the arrangement 972 by 636.
    const auto body = b.reduced(b.getWidth() * 0.08f, b.getHeight() * 0.08f);
    g.setColour(juce::Colour(0xFF1E2230));
    g.fillRoundedRectangle(body, radius);
    g.setColour(juce::Colours::white.withAlpha(0.15f));
    g.drawRoundedRectangle(body, radius, 2.0f);
    arrangement(g, body.reduced(bezel), lanes);
}

void chatBubble(juce::Graphics& g, juce::Rectangle<float> box, juce::Colour fill, int lines)
{
    g.setColour(fill);
    g.fillRoundedRectangle(box, 18.0f);
    const auto inner = box.reduced(22.0f, 18.0f);
    // The text is only hinted at by bars, each filling the middle 40% of its line. A bubble 110
    // high with 2 lines has 74 inside, so lines of 37 and bars of 14.8. The line count must be at
    // least 1.
    const auto lineHeight = inner.getHeight() / static_cast<float>(lines);
    for (int i = 0; i < lines; ++i)
    {
        g.setColour(juce::Colours::white.withAlpha(0.6f));
        // The last line is shorter, as at the end of a paragraph; a single line counts as the last
        // one too.
        const auto width = inner.getWidth() * (i == lines - 1 ? 0.6f : 1.0f);
        g.fillRoundedRectangle(inner.getX(), inner.getY() + lineHeight * i + lineHeight * 0.3f, width, lineHeight * 0.4f, lineHeight * 0.2f);
    }
}

void wordMark(juce::Graphics& g, juce::Rectangle<float> b)
{
    // The mark gets a square as high as the picture at its left end. The name begins at 1.12
    // heights, which is 156.8 in a picture 140 high.
    const auto markArea = b.withWidth(b.getHeight()).reduced(b.getHeight() * 0.08f);
    fillMark(g, markArea, juce::Colours::white);
    g.setColour(juce::Colours::white);
    // The typeface is the system's default sans serif, so the lettering can differ between
    // machines that run the painter.
    g.setFont(juce::Font(juce::Font::getDefaultSansSerifFontName(), b.getHeight() * 0.78f, juce::Font::bold));
    g.drawText("tramelo", b.withTrimmedLeft(b.getHeight() * 1.12f), juce::Justification::centredLeft, false);
}

struct Picture
{
    // Relative to the destination root, so it includes the assets folder itself.
    const char* path;
    int width, height;
    Painter paint;
};

std::vector<Picture> pictures()
{
    const auto mark = [](juce::Graphics& g, juce::Rectangle<float> b) { fillMark(g, b, juce::Colours::white); };
    // The margin is a fifth of the width on each side: at 512 the mark is left a square of about
    // 307.
    const auto markWithPadding = [](juce::Graphics& g, juce::Rectangle<float> b) { fillMark(g, b.reduced(b.getWidth() * 0.2f), juce::Colours::white); };
    const auto tile = [](juce::Graphics& g, juce::Rectangle<float> b)
    {
        g.setGradientFill(juce::ColourGradient(lightBlue, b.getTopLeft(), juce::Colour(0xFF1B2B4A), b.getBottomRight(), false));
        g.fillRoundedRectangle(b, b.getWidth() * 0.22f);
        fillMark(g, b.reduced(b.getWidth() * 0.22f), juce::Colours::white);
    };
    // The returned painter runs after this call has ended, so it keeps its own copies of both
    // colours.
    const auto background = [](juce::Colour a, juce::Colour b) { return [a, b](juce::Graphics& g, juce::Rectangle<float> r) { darkBackground(g, r, a, b); }; };
    return {
        { "assets/app_shell/brand_mark.png", 436, 274, mark },
        { "assets/auth/brand_mark.png", 436, 274, mark },
        { "assets/short_white.png", 256, 256, mark },
        { "assets/short_white_splash.png", 512, 512, markWithPadding },
        { "assets/auth/wordmark.png", 640, 140, wordMark },
        { "assets/app_shell/home_app_icon.png", 256, 256, tile },
        { "assets/auth/onboarding/p4_right_mark.png", 160, 160, tile },
        { "assets/app_shell/shell_background.png", 1600, 1000, background(blue, violet) },
        { "assets/app_shell/figma_home_background.png", 1600, 1000, background(violet, blue) },
        { "assets/auth/desktop_auth_background.png", 1600, 1000, background(blue, mint) },
        { "assets/daw/export_progress_bg.png", 800, 400, background(violet, coral) },
        { "assets/app_shell/home_hero.png", 1760, 1000,
          [](juce::Graphics& g, juce::Rectangle<float> b)
          {
              darkBackground(g, b, blue, violet);
              arrangement(g, b.reduced(b.getWidth() * 0.12f, b.getHeight() * 0.2f).translated(0.0f, b.getHeight() * 0.06f), 5);
          } },
        { "assets/app_shell/home_desktop.png", 1200, 800, [](juce::Graphics& g, juce::Rectangle<float> b) { device(g, b, 18.0f, 18.0f, 5); } },
        { "assets/app_shell/home_tablet.png", 900, 1200, [](juce::Graphics& g, juce::Rectangle<float> b) { device(g, b, 26.0f, 40.0f, 7); } },
        { "assets/app_shell/home_mobile.png", 600, 1200, [](juce::Graphics& g, juce::Rectangle<float> b) { device(g, b, 22.0f, 56.0f, 8); } },
        { "assets/app_shell/home_work.png", 1200, 800,
          [](juce::Graphics& g, juce::Rectangle<float> b)
          {
              darkBackground(g, b, coral, violet);
              arrangement(g, b.reduced(b.getWidth() * 0.1f, b.getHeight() * 0.16f), 4);
          } },
        { "assets/app_shell/home_share.png", 1200, 800,
          [](juce::Graphics& g, juce::Rectangle<float> b)
          {
              darkBackground(g, b, mint, blue);
              const juce::Point<float> centre = b.getCentre();
              const juce::Colour colours[] = { blue, violet, coral, mint, lightBlue };
              for (int i = 0; i < 5; ++i)
              {
                  // Five discs stand 72 degrees apart on a circle of 0.3 of the height, which is
                  // 240 pixels here.
                  const auto angle = juce::MathConstants<float>::twoPi * static_cast<float>(i) / 5.0f;
                  const auto at = centre + juce::Point<float>(std::cos(angle), std::sin(angle)) * b.getHeight() * 0.3f;
                  g.setColour(juce::Colours::white.withAlpha(0.3f));
                  // Each line is drawn before the disc at its outer end, which covers that end.
                  g.drawLine({ centre, at }, 3.0f);
                  g.setColour(colours[i]);
                  g.fillEllipse(juce::Rectangle<float>(90.0f, 90.0f).withCentre(at));
              }
              g.setColour(juce::Colour(0xFF1E2230));
              // Painted after the loop so that the middle disc hides the point where the five
              // lines meet.
              g.fillEllipse(juce::Rectangle<float>(180.0f, 180.0f).withCentre(centre));
              fillMark(g, juce::Rectangle<float>(100.0f, 100.0f).withCentre(centre), juce::Colours::white);
          } },
        { "assets/app_shell/comment-assistance.png", 128, 128,
          [](juce::Graphics& g, juce::Rectangle<float> b)
          {
              g.setColour(blue);
              // The bubble spans 10 to 94 from top to bottom. The tail's base lies at 90, inside
              // it, so the two shapes join without a gap.
              g.fillRoundedRectangle(b.reduced(10.0f).withTrimmedBottom(24.0f), 24.0f);
              juce::Path tail;
              tail.addTriangle(34.0f, 90.0f, 62.0f, 90.0f, 30.0f, 118.0f);
              g.fillPath(tail);
              // Moving the mark up by 12 centres it on the bubble, at a height of 52, rather than
              // on the picture.
              fillMark(g, b.reduced(34.0f).translated(0.0f, -12.0f), juce::Colours::white);
          } },
        { "assets/auth/onboarding/ai_chat_mockup.png", 800, 600,
          [](juce::Graphics& g, juce::Rectangle<float> b)
          {
              g.setColour(juce::Colour(0xFF12151E));
              g.fillRoundedRectangle(b, 28.0f);
              // These are fixed pixels for a picture of 800 by 600, so a change of its size means
              // placing them again. Bubbles on the right end at 750 and the one on the left starts
              // at 50, giving equal margins.
              chatBubble(g, { 300.0f, 50.0f, 450.0f, 110.0f }, blue, 2);
              chatBubble(g, { 50.0f, 190.0f, 520.0f, 160.0f }, juce::Colour(0xFF2A2F3E), 3);
              chatBubble(g, { 360.0f, 380.0f, 390.0f, 80.0f }, blue, 1);
              g.setColour(juce::Colours::white.withAlpha(0.12f));
              g.fillRoundedRectangle(40.0f, 500.0f, 720.0f, 64.0f, 32.0f);
          } },
        { "assets/auth/onboarding/pro_mockup.png", 1000, 640,
          [](juce::Graphics& g, juce::Rectangle<float> b) { device(g, b, 16.0f, 20.0f, 6); } },
    };
}

// PNG icons are their SVGs rendered at four times the 24-pixel design size.
const char* const renderedIcons[] = {
    "assets/auth/back_arrow", "assets/auth/calendar_icon", "assets/auth/dropdown_icon", "assets/auth/eye_icon",
    "assets/auth/eye_off_icon", "assets/auth/resend_icon", "assets/daw/top_share_icon", "assets/daw/transport_wave_icon",
};
// Social sign-in buttons: the icon on its round tile.
const struct
{
    // Both paths are relative to the destination root: the SVG is read from the copy made there.
    // The tile is ARGB and needs its alpha byte, or the disc would be transparent.
    const char* png;
    const char* svg;
    juce::uint32 tile;
} socialIcons[] = {
    { "assets/auth/social_apple.png", "assets/auth/icon_apple.svg", 0xFF000000 },
    { "assets/auth/social_google.png", "assets/auth/icon_google.svg", 0xFFFFFFFF },
    { "assets/auth/social_kakao.png", "assets/auth/icon_kakao.svg", 0xFFFEE500 },
};

bool writePng(const juce::Image& image, const juce::File& target)
{
    // The folder has to exist first, because the temporary file is created next to the target.
    target.getParentDirectory().createDirectory();
    juce::TemporaryFile temp(target);
    {
        // The inner scope closes the stream before the temporary file replaces the target; Windows
        // does not let an open file be moved. If writing fails, the old picture is left as it was
        // and the temporary file is deleted.
        juce::FileOutputStream out(temp.getFile());
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream(image, out))
            return false;
        out.flush();
    }
    return temp.overwriteTargetFileWithTemporary();
}

juce::Image paint(int width, int height, const Painter& painter)
{
    // The image starts out cleared, so whatever a painter leaves untouched, such as the corners
    // around a round tile, is transparent in the PNG.
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    painter(g, image.getBounds().toFloat());
    return image;
}

juce::Image renderSvg(const juce::File& svg, int size, std::optional<juce::Colour> tile)
{
    auto drawable = juce::Drawable::createFromSVGFile(svg);
    // An SVG that is missing or cannot be parsed gives a null image, which the callers test for
    // with isValid before writing.
    if (drawable == nullptr)
        return {};
    // The painter captures by reference, which holds because paint calls it before returning.
    return paint(size, size, [&](juce::Graphics& g, juce::Rectangle<float> b)
    {
        auto area = b;
        if (tile.has_value())
        {
            g.setColour(*tile);
            g.fillEllipse(b);
            // The icon keeps 24% clear on every side of its disc: at 96 pixels about 50 are left
            // for it.
            area = b.reduced(b.getWidth() * 0.24f);
            if (tile->getPerceivedBrightness() > 0.5f && svg.getFileName() == "icon_apple.svg")
                drawable->replaceColour(juce::Colours::white, juce::Colours::black);
        }
        drawable->drawWithin(g, area, juce::RectanglePlacement::centred, 1.0f);
    });
}

// Our own SVGs and licence texts, as they are in the tree.
bool copySources(const juce::File& source, const juce::File& destination)
{
    // The walk includes subfolders. Nothing is deleted from the destination, so a file removed
    // from the source stays there from an earlier run.
    for (const auto& entry : juce::RangedDirectoryIterator(source, true, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto relative = file.getRelativePathFrom(source);
        // The paths are relative to the source folder. The first test is on the prefix, so it
        // leaves out everything at the top level whose name begins with "painter"; the two file
        // names match at the top level only.
        if (relative.startsWith("painter") || relative == "CMakeLists.txt" || relative == "lucide_icons.txt")
            continue;
        const auto target = destination.getChildFile(relative);
        target.getParentDirectory().createDirectory();
        // A file that has not changed is not written again, so its copy keeps its modification
        // time.
        if (target.existsAsFile() && target.hasIdenticalContentTo(file))
            continue;
        if (! file.copyFileTo(target))
            return false;
    }
    return true;
}

int run(const juce::File& source, const juce::File& root)
{
    const auto assets = root.getChildFile("assets");
    // The copy has to come first, because the icons below are rendered from the SVGs in the
    // destination. A painted picture also replaces a copied file of the same path.
    if (! copySources(source, assets))
        return 1;
    for (const auto& picture : pictures())
        if (! writePng(paint(picture.width, picture.height, picture.paint), root.getChildFile(picture.path)))
            return 1;
    for (const auto* icon : renderedIcons)
    {
        // Without a tile the icon may fill the whole square and its background stays transparent.
        const auto image = renderSvg(root.getChildFile(juce::String(icon) + ".svg"), 96, std::nullopt);
        if (! image.isValid() || ! writePng(image, root.getChildFile(juce::String(icon) + ".png")))
            return 1;
    }
    for (const auto& social : socialIcons)
    {
        const auto image = renderSvg(root.getChildFile(social.svg), 96, juce::Colour(social.tile));
        if (! image.isValid() || ! writePng(image, root.getChildFile(social.png)))
            return 1;
    }
    return 0;
}

// The product video's pictures, numbered from 0, for ffmpeg to encode: the
// arrangement at work, its playhead sweeping across once and its waves
// turning once, so the last picture leads back into the first.
int paintVideoFrames(const juce::File& folder, int count)
{
    // A count of zero or less paints nothing and still reports success.
    for (int i = 0; i < count; ++i)
    {
        // Dividing by the count and not by the count less one keeps t below 1. Of 100 pictures the
        // last is at 0.99, so the loop does not show its first picture twice.
        const auto t = static_cast<float>(i) / static_cast<float>(count);
        const auto picture = paint(960, 540, [t](juce::Graphics& g, juce::Rectangle<float> b)
        {
            darkBackground(g, b, coral, violet);
            arrangement(g, b.reduced(b.getWidth() * 0.1f, b.getHeight() * 0.12f), 4, t, t);
        });
        // The number is padded to three digits, and larger ones simply grow: 7 gives frame_007.png
        // and 1000 gives frame_1000.png.
        if (! writePng(picture, folder.getChildFile(juce::String::formatted("frame_%03d.png", i))))
            return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    const bool frames = argc == 4 && std::string_view(argv[1]) == "--video-frames";
    if (argc != 3 && ! frames)
    {
        std::fprintf(stderr, "usage: asset_painter <source assets folder> <destination folder>\n"
                             "       asset_painter --video-frames <folder> <count>\n");
        // Wrong usage returns 2, so a calling script can tell it from a failed run, which returns
        // 1.
        return 2;
    }
    // JUCE has to be set up before fonts and images are used, and it stays so until main returns.
    juce::ScopedJuceInitialiser_GUI juce;
    if (frames)
    {
        const auto result = paintVideoFrames(juce::File(juce::String::fromUTF8(argv[2])), std::atoi(argv[3]));
        if (result != 0)
            std::fprintf(stderr, "asset_painter: could not write the video's pictures\n");
        return result;
    }
    const auto result = run(juce::File(juce::String::fromUTF8(argv[1])), juce::File(juce::String::fromUTF8(argv[2])));
    if (result != 0)
        std::fprintf(stderr, "asset_painter: could not write the assets\n");
    return result;
}
