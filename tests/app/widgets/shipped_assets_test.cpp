#include "app/widgets/asset_image.h"
#include "app/widgets/tramelo_main_side_rail.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/blocking_call_probe.h"
#include "tests/support/build_paths.h"
#include "tests/support/fake_time.h"
#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <set>
#include <thread>

namespace
{
using tramelo::widgets::AssetImage;

// Every "assets/....png|svg|webp|mp4" literal in the application's and the
// runner's sources: what the code can ask for at run time.
std::set<std::string> assetNamesInSources()
{
    const std::regex literal(R"re("(assets/[A-Za-z0-9_./-]+\.(png|svg|webp|mp4))")re");
    std::set<std::string> names;
    for (const auto* folder : { "app", "runner" })
        for (const auto& entry : juce::RangedDirectoryIterator(juce::File(tramelo::testing::sourceTreePath()).getChildFile(folder), true, "*.cpp;*.h", juce::File::findFiles))
        {
            const auto text = entry.getFile().loadFileAsString().toStdString();
            for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
                names.insert((*it)[1].str());
        }
    return names;
}

// Decoding pictures brings up JUCE's image cache and its timer: inside a
// message-loop fixture they go with the test instead of outliving it.
class ShippedAssetsTest : public tramelo::testing::MessageLoopTest
{
};

TEST_F(ShippedAssetsTest, WebpPicturesShipAsPngAndOtherNamesUnchanged)
{
    const std::pair<const char*, const char*> cases[] = {
        { "assets/app_shell/home_hero.webp", "assets/app_shell/home_hero.png" },
        { "assets/app_shell/HOME.WEBP", "assets/app_shell/HOME.png" },
        { "assets/app_shell/brand_mark.png", "assets/app_shell/brand_mark.png" },
        { "assets/app_shell/nav_home.svg", "assets/app_shell/nav_home.svg" },
        { "assets/app_shell/webp.svg", "assets/app_shell/webp.svg" },
    };
    for (const auto& [name, shipped] : cases)
        EXPECT_EQ(AssetImage::shippedPath(name), shipped) << name;
}

TEST_F(ShippedAssetsTest, EveryAssetTheCodeNamesIsThereAndDecodes)
{
    auto names = assetNamesInSources();
    ASSERT_FALSE(names.empty()) << "the source scan found no asset names";
    // Names the rail builds from parts.
    for (const auto tab : tramelo::widgets::allMainTabs)
        for (const bool active : { false, true })
            names.insert(tramelo::widgets::TrameloMainSideRail::tabAsset(tab, active).toStdString());

    for (const auto& name : names)
    {
        const auto file = AssetImage::resolve(name);
        ASSERT_TRUE(file.existsAsFile()) << "missing asset " << name;
        if (file.hasFileExtension("mp4"))
            EXPECT_GT(file.getSize(), 0) << name; // the home page's tests play it
        else if (file.hasFileExtension("svg"))
        {
            const auto drawable = AssetImage::loadDrawable(name);
            ASSERT_NE(drawable, nullptr) << name;
            EXPECT_FALSE(drawable->getDrawableBounds().isEmpty()) << name;
        }
        else
            EXPECT_TRUE(AssetImage::load(name).isValid()) << name;
    }
}

TEST_F(ShippedAssetsTest, EveryIconSvgParsesAndEveryPictureDecodes)
{
    const auto root = AssetImage::resolve("assets/app_shell/brand_mark.png").getParentDirectory().getParentDirectory();
    int seen = 0;
    for (const auto& entry : juce::RangedDirectoryIterator(root, true, "*.svg;*.png", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        ++seen;
        if (file.hasFileExtension("svg"))
        {
            const auto drawable = juce::Drawable::createFromSVGFile(file);
            ASSERT_NE(drawable, nullptr) << file.getFullPathName();
            EXPECT_FALSE(drawable->getDrawableBounds().isEmpty()) << file.getFullPathName();
        }
        else
        {
            const auto image = juce::ImageFileFormat::loadFrom(file);
            ASSERT_TRUE(image.isValid()) << file.getFullPathName();
            // A picture drawn as nothing at all is a painter fault.
            const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
            bool anyVisible = false;
            for (int y = 0; y < image.getHeight() && ! anyVisible; y += 4)
                for (int x = 0; x < image.getWidth() && ! anyVisible; x += 4)
                    anyVisible = pixels.getPixelColour(x, y).getAlpha() > 0;
            EXPECT_TRUE(anyVisible) << file.getFullPathName();
        }
    }
    EXPECT_GT(seen, 0) << "no assets beside the tests";
    EXPECT_TRUE(root.getChildFile("licenses/lucide/LICENSE").existsAsFile());
}

class AssetPreloadTest : public tramelo::testing::FakeTimeTest
{
};

// The first screens read and decode no asset file on the message thread: the
// preload finds, reads and decodes them on a worker, and what is asked for
// afterwards comes from what it did, without the disk (even once the files
// are gone) and without a decode (no picture's worth of pixels allocated).
// The decoded pictures live in the image cache alone, which lets go of them.
TEST_F(AssetPreloadTest, ThePreloadReadsOffTheMessageThreadAndLaterAsksTouchNoFile)
{
    const auto base = juce::File::createTempFile("asset-preload");
    const auto folder = base.getChildFile("assets/preload_test");
    ASSERT_TRUE(folder.createDirectory());
    ASSERT_TRUE(folder.getChildFile("icon.svg").replaceWithText(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 12"><rect x="2" y="1" width="20" height="10" fill="black"/></svg>)"));
    {
        juce::Image picture(juce::Image::ARGB, 256, 128, true);
        picture.clear(picture.getBounds(), juce::Colours::red);
        juce::FileOutputStream out(folder.getChildFile("picture.png"));
        ASSERT_TRUE(out.openedOk() && juce::PNGImageFormat().writeImageToStream(picture, out));
    }
    // Nowhere the program looks: without the preload there is nothing under these names.
    const juce::String icon = "assets/preload_test/icon.svg", picture = "assets/preload_test/picture.webp";
    ASSERT_EQ(AssetImage::loadDrawable(icon), nullptr);
    ASSERT_FALSE(AssetImage::load(picture).isValid());

    std::atomic<bool> readOnMessageThread { true };
    const auto messageThread = std::this_thread::get_id();
    const auto preloaded = AssetImage::preloadInBackground([&] {
        readOnMessageThread = std::this_thread::get_id() == messageThread;
        AssetImage::preload(base);
    });
    ASSERT_TRUE(runUntil([&] { return preloaded.isDone(); }));
    EXPECT_FALSE(readOnMessageThread);
    ASSERT_TRUE(base.deleteRecursively());

    tramelo::testing::resetCountedAllocations();
    std::unique_ptr<juce::Drawable> drawable;
    juce::Image image;
    {
        tramelo::testing::ScopedBlockingCallWatch watch;
        drawable = AssetImage::loadDrawable(icon);
        {
            const tramelo::testing::ScopedAllocationCount counting;
            image = AssetImage::load(picture);
        }
        if (tramelo::testing::ScopedBlockingCallWatch::available())
            EXPECT_TRUE(watch.calls().empty()) << watch.calls().front();
    }
    if (tramelo::testing::countsCAllocations())
        EXPECT_LT(tramelo::testing::largestCountedAllocation(), 256 * 128 * 4) << "decoded on the message thread";
    ASSERT_NE(drawable, nullptr);
    EXPECT_EQ(drawable->getDrawableBounds(), juce::Rectangle<float>(2.0f, 1.0f, 20.0f, 10.0f));
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getBounds(), juce::Rectangle<int>(0, 0, 256, 128));
    EXPECT_EQ(image.getPixelAt(200, 100), juce::Colours::red);

    // Nobody shows it any more and the image cache lets go of it (as its
    // timeout does): nothing else holds its pixels, and the kept bytes
    // decode it again.
    image = {};
    juce::ImageCache::releaseUnusedImages();
    tramelo::testing::resetCountedAllocations();
    {
        const tramelo::testing::ScopedAllocationCount counting;
        image = AssetImage::load(picture);
    }
    if (tramelo::testing::countsCAllocations())
        EXPECT_GE(tramelo::testing::largestCountedAllocation(), 256 * 128 * 4) << "the pixels were kept outside the cache";
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getPixelAt(200, 100), juce::Colours::red);
}
} // namespace
