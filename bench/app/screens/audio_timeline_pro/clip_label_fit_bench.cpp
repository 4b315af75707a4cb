#include "app/core/text_units.h"
#include "app/screens/audio_timeline_pro/timeline_painter.h"
#include "app/ui/kit_text.h"

#include <benchmark/benchmark.h>
#include <juce_graphics/juce_graphics.h>

namespace tramelo
{
namespace
{
const juce::String ellipsis = juce::String::charToString(static_cast<juce::juce_wchar>(0x2026));

// A clip name of about `length` characters: Latin, a decomposed accent and
// Hangul written as conjoining jamo, as file names from another system carry.
juce::String clipName(int length)
{
    const auto piece = juce::String::fromUTF8("Vocal take Cafe\xCC\x81 \xE1\x84\x87\xE1\x85\xA9\xE1\x84\x8F\xE1\x85\xA5\xE1\x86\xAF ");
    juce::String name;
    while (name.length() < length)
        name += piece;
    return name.substring(0, length);
}

// The same halving cut at code points only: the cost before whole characters.
juce::String codePointFit(const juce::String& text, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat(text) <= width)
        return text;
    if (font.getStringWidthFloat(ellipsis) > width)
        return {};
    const auto withEllipsis = [&text](int length) { return text.substring(0, length).trimEnd() + ellipsis; };
    int fits = 0, tooWide = text.length();
    while (tooWide - fits > 1)
    {
        const auto mid = fits + (tooWide - fits) / 2;
        (font.getStringWidthFloat(withEllipsis(mid)) <= width ? fits : tooWide) = mid;
    }
    return withEllipsis(fits);
}

// One scroll frame's label fit: the canvas edge cuts the clip to a new width
// each frame, so the label cache misses and the name is fitted again.
template <typename Fit>
void fitAtNewWidths(benchmark::State& state, Fit fit)
{
    const juce::Font font(12.0f);
    const auto name = clipName(static_cast<int>(state.range(0)));
    float width = 40.0f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(fit(name, font, width));
        width = width >= 400.0f ? 40.0f : width + 7.0f;
    }
    state.counters["characters"] = static_cast<double>(name.length());
}

void ClipLabelFitWholeCharacters(benchmark::State& state) { fitAtNewWidths(state, &TimelinePainter::fittedClipLabel); }
BENCHMARK(ClipLabelFitWholeCharacters)->Arg(40)->Arg(5000)->Unit(benchmark::kMicrosecond);

void ClipLabelFitCodePoints(benchmark::State& state) { fitAtNewWidths(state, &codePointFit); }
BENCHMARK(ClipLabelFitCodePoints)->Arg(40)->Arg(5000)->Unit(benchmark::kMicrosecond);

// One head cut in the middle of the name, as each halving step makes.
void WholeCharactersHeadAtMiddle(benchmark::State& state)
{
    const auto name = clipName(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ui::wholeCharactersHead(name, name.length() / 2));
}
BENCHMARK(WholeCharactersHeadAtMiddle)->Arg(40)->Arg(5000)->Unit(benchmark::kMicrosecond);

// A media tool's log over the units a session keeps (a megabyte), cut once.
void Utf16PrefixOfALongLog(benchmark::State& state)
{
    std::string log;
    while (log.size() < 2 * 1048576)
        log += "frame=  120 fps= 30 q=28.0 size=     512kB time=00:00:04.00 bitrate=1048.6kbits/s\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(utf16Prefix(log, 1048576));
}
BENCHMARK(Utf16PrefixOfALongLog)->Unit(benchmark::kMillisecond);
} // namespace
} // namespace tramelo
