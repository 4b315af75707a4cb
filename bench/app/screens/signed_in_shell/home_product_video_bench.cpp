// The home page's product video while it plays: one picture decoded,
// converted to ARGB and painted into its frame at 960 wide (the widest the
// frame gets), as the decoder's thread and the view's paint do 25 times a
// second. The shipped video when it is beside the executable, else one of
// the same size made by ffmpeg.

#include "app/ffmpeg/looping_video_decoder.h"
#include "app/screens/signed_in_shell/home_product_video.h"
#include "app/widgets/asset_image.h"
#include "embedding/installed_program.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace tramelo
{
namespace
{
std::filesystem::path productVideo(const std::filesystem::path& folder)
{
    const auto shipped = widgets::AssetImage::resolve("assets/app_shell/home_feature.mp4");
    if (shipped.existsAsFile())
        return shipped.getFullPathName().toStdString();
    const auto made = folder / "home_feature.mp4";
    runInstalledProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=960x540:r=25:d=4", "-c:v", "mpeg4",
                          "-q:v", "3", made.string() },
                        120000, false);
    return made;
}

void decodeScaleAndPaintOnePicture(benchmark::State& state)
{
    const juce::TemporaryFile scratch;
    const std::filesystem::path folder = scratch.getFile().getFullPathName().toStdString();
    std::filesystem::create_directories(folder);
    VideoPictureReader reader(productVideo(folder));
    const juce::Rectangle<float> frame(0.0f, 0.0f, 960.0f, HomeProductVideo::heightFor(960.0f));
    juce::Image target(juce::Image::ARGB, 960, static_cast<int>(frame.getHeight()), true, juce::SoftwareImageType());
    juce::Graphics g(target);
    for (auto _ : state)
    {
        auto picture = reader.next();
        if (! picture.has_value())
        {
            state.SkipWithError("the video stopped decoding");
            break;
        }
        HomeProductVideo::paintPicture(g, picture->image, frame);
    }
    std::filesystem::remove_all(folder);
    state.counters["width"] = static_cast<double>(reader.size().x);
}

BENCHMARK(decodeScaleAndPaintOnePicture)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
} // namespace tramelo
