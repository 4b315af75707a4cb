/*
 * Finds the shipped assets and turns them into images and drawables. A process-wide store behind
 * one lock keeps file paths, SVG texts and PNG bytes under their shipped names; preload fills it
 * from the asset folder and decodes the pictures into JUCE's image cache. load and loadDrawable
 * ask the store first and otherwise go to disk through existingAsset and resolve. For painting,
 * place scales a picture to device pixels and draw puts the result on screen.
 */
#include "app/widgets/asset_image.h"

#include "app/core/platform_paths.h"
#include "embedding/async/run_on_worker.h"

#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{
namespace
{
// The shipped assets do not change while the program runs, and some views draw
// one in every paint: each is found, and each SVG read, once. A missing asset
// is looked for again next time. Keyed by the shipped name.
struct FoundAssets
{
    // Guards the three maps. It is not recursive, so foundAsset and rememberAsset must not be
    // called with it held.
    std::mutex lock;
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> svgTexts;
    // Picture files' bytes, read only by preload; never replaced or erased,
    // so the image cache's key for each (the bytes' address) stays theirs.
    std::map<std::string, std::string> pictureBytes;
};

FoundAssets& foundAssets()
{
    // A function-local static is built on first use, even when two threads get here together.
    static FoundAssets found;
    return found;
}

std::optional<std::string> foundAsset(std::map<std::string, std::string>& found, const juce::String& assetPath)
{
    const std::lock_guard<std::mutex> guard(foundAssets().lock);
    const auto known = found.find(AssetImage::shippedPath(assetPath).toStdString());
    if (known == found.end())
        return std::nullopt;
    // Returned as a copy, so the caller holds nothing inside the map once the lock is released.
    return known->second;
}

// The key juce::ImageCache::getFromMemory files a picture's bytes under.
juce::int64 imageCacheKey(const std::string& bytes)
{
    // The address can serve as a key because the bytes stay put. With any other key, getFromMemory
    // would miss the picture preload decoded and decode it again.
    return static_cast<juce::int64>(reinterpret_cast<juce::pointer_sized_int>(bytes.data()));
}

void rememberAsset(std::map<std::string, std::string>& found, const juce::String& assetPath, std::string value)
{
    const std::lock_guard<std::mutex> guard(foundAssets().lock);
    // Two threads may find the same asset at once; the later value overwrites the first. Picture
    // bytes must not be stored this way, since overwriting could change their address.
    found.insert_or_assign(AssetImage::shippedPath(assetPath).toStdString(), std::move(value));
}

juce::File existingAsset(const juce::String& assetPath)
{
    auto& files = foundAssets().files;
    if (const auto known = foundAsset(files, assetPath))
        return juce::File(juce::String::fromUTF8(known->c_str()));
    // The disk is searched without the lock, so other lookups need not wait for it.
    const auto file = AssetImage::resolve(assetPath);
    if (! file.existsAsFile())
        return {};
    rememberAsset(files, assetPath, file.getFullPathName().toStdString());
    return file;
}

// Where resolve finds the shipped assets: beside the executable, else the working folder.
juce::File shippedBase()
{
    const auto programFolder = juce::File(platform_paths::programFolder().string());
    return programFolder.getChildFile("assets").isDirectory() ? programFolder : juce::File::getCurrentWorkingDirectory();
}
} // namespace

void AssetImage::preload(const juce::File& base)
{
    // Collected in local maps first, so the lock is not held during the slow directory walk and
    // file reads.
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> svgTexts;
    std::map<std::string, std::string> pictureBytes;
    for (const auto& entry : juce::RangedDirectoryIterator(base.getChildFile("assets"), true, "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();
        // Keys must look like the paths callers pass, for example assets/icons/a.png, so Windows
        // separators are turned into forward slashes.
        const auto name = file.getRelativePathFrom(base).replaceCharacter('\\', '/').toStdString();
        // The path is recorded for each file, whatever its type. A PNG whose bytes cannot be read
        // therefore still has an entry that load can fall back on.
        files.emplace(name, file.getFullPathName().toStdString());
        if (file.hasFileExtension("svg"))
            svgTexts.emplace(name, file.loadFileAsString().toStdString());
        else if (file.hasFileExtension("png"))
            if (juce::MemoryBlock bytes; file.loadFileAsData(bytes))
                pictureBytes.emplace(name, std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()));
    }
    // Pointers into the store, used after the lock is released: std::map never moves its elements
    // when others are added.
    std::vector<const std::string*> kept;
    {
        auto& found = foundAssets();
        const std::lock_guard<std::mutex> guard(found.lock);
        // What the message thread found meanwhile is the same file.
        found.files.merge(files);
        found.svgTexts.merge(svgTexts);
        for (auto& [name, bytes] : pictureBytes)
            kept.push_back(&found.pictureBytes.try_emplace(name, std::move(bytes)).first->second);
    }
    // Decoded here, so the first screens decode nothing on the message
    // thread; into the image cache, which lets go of a picture nobody shows
    // once its timeout passes (the kept bytes decode it again if asked).
    for (const auto* bytes : kept)
        if (juce::ImageCache::getFromHashCode(imageCacheKey(*bytes)).isNull())
            juce::ImageCache::addImageToCache(juce::ImageFileFormat::loadFrom(bytes->data(), bytes->size()),
                                              imageCacheKey(*bytes));
}

void AssetImage::preloadShipped()
{
    preload(shippedBase());
}

async::Task<void> AssetImage::preloadInBackground(std::function<void()> read)
{
    // read is a by-value parameter, so it lives in the coroutine's own frame and does not depend
    // on the caller's variable.
    co_await async::runOnWorker("assets", std::move(read));
}

juce::String AssetImage::shippedPath(const juce::String& assetPath)
{
    // Callers may name a picture a.webp while a.png is what is looked up: five characters go and
    // .png is added. Store lookups and resolve both use this, so the two spellings share one
    // entry.
    if (assetPath.endsWithIgnoreCase(".webp"))
        return assetPath.dropLastCharacters(5) + ".png";
    return assetPath;
}

juce::File AssetImage::resolve(const juce::String& assetPath)
{
    // Asset names are ours, never from documents; still, stay inside the root.
    if (juce::File::isAbsolutePath(assetPath) || assetPath.contains(".."))
        return {};
    const auto shipped = shippedPath(assetPath);
    // The program folder is worked out once, while the working folder is read again on each call.
    static const auto programFolder = juce::File(platform_paths::programFolder().string());
    const auto beside = programFolder.getChildFile(shipped);
    // The fallback is returned without checking that it exists; existingAsset does that check.
    return beside.existsAsFile() ? beside : juce::File::getCurrentWorkingDirectory().getChildFile(shipped);
}

juce::Image AssetImage::load(const juce::String& assetPath)
{
    // The pointer outlives the lock below, which is allowed only because picture entries are never
    // replaced or erased.
    const std::string* preloaded = nullptr;
    {
        auto& found = foundAssets();
        const std::lock_guard<std::mutex> guard(found.lock);
        if (const auto known = found.pictureBytes.find(shippedPath(assetPath).toStdString()); known != found.pictureBytes.end())
            preloaded = &known->second;
    }
    if (preloaded != nullptr)
        return juce::ImageCache::getFromMemory(preloaded->data(), static_cast<int>(preloaded->size()));
    // Reached for pictures that were not preloaded; an asset that cannot be found gives an invalid
    // image, which place and draw skip.
    const auto file = existingAsset(assetPath);
    if (file == juce::File())
        return {};
    return juce::ImageCache::getFromFile(file);
}

void AssetImage::tint(juce::Drawable& icon, juce::Colour colour)
{
    // Changes the drawable in place, and just the parts that are exactly opaque black or white;
    // other colours stay. loadDrawable returns a new drawable each time, so tinting one leaves the
    // others alone.
    icon.replaceColour(juce::Colours::black, colour);
    icon.replaceColour(juce::Colours::white, colour);
}

void AssetImage::drawWithin(juce::Graphics& g, const juce::Drawable& svg, juce::Rectangle<float> box, float opacity)
{
    // The drawn bounds are just the fallback. The content area keeps an icon's own margins: a
    // 12-wide shape on a 24-wide canvas fills half the box, not all of it.
    auto canvas = svg.getDrawableBounds();
    if (const auto* composite = dynamic_cast<const juce::DrawableComposite*>(&svg))
        if (const auto area = composite->getContentArea(); ! area.isEmpty())
            canvas = area;
    if (canvas.isEmpty() || box.isEmpty())
        return;
    svg.draw(g, opacity, juce::RectanglePlacement(juce::RectanglePlacement::centred).getTransformToFit(canvas, box));
}

std::unique_ptr<juce::Drawable> AssetImage::loadDrawable(const juce::String& assetPath)
{
    auto& texts = foundAssets().svgTexts;
    auto text = foundAsset(texts, assetPath);
    if (! text.has_value())
    {
        const auto file = existingAsset(assetPath);
        if (file == juce::File())
            return nullptr;
        text = file.loadFileAsString().toStdString();
        rememberAsset(texts, assetPath, *text);
    }
    // The stored text is parsed on each call, so callers own separate drawables; a root tag other
    // than svg gives null.
    const auto svg = juce::parseXMLIfTagMatches(juce::String::fromUTF8(text->data(), static_cast<int>(text->size())), "svg");
    return svg != nullptr ? juce::Drawable::createFromSVG(*svg) : nullptr;
}

AssetImage::Placed AssetImage::place(const juce::Image& source, juce::Rectangle<float> area, juce::RectanglePlacement placement, float pixelRatio)
{
    if (! source.isValid() || area.isEmpty())
        return {};
    const auto target = placement.appliedTo(source.getBounds().toFloat(), area);
    // A target 40 wide at a ratio of 1.5 needs 60 pixels. The lower limit of 1 keeps a tiny target
    // from asking for an empty image, and 8192 bounds the memory.
    const auto w = juce::jlimit(1, 8192, juce::roundToInt(target.getWidth() * pixelRatio));
    const auto h = juce::jlimit(1, 8192, juce::roundToInt(target.getHeight() * pixelRatio));
    if (w == source.getWidth() && h == source.getHeight())
        return { source, target };
    // The image is in device pixels but the area stays in logical units, so draw maps one onto the
    // other.
    return { source.rescaled(w, h, juce::Graphics::highResamplingQuality), target };
}

void AssetImage::draw(juce::Graphics& g, const Placed& placed)
{
    if (! placed.image.isValid())
        return;
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    // Stretching does not distort, because place already applied the placement when it computed
    // the area.
    g.drawImage(placed.image, placed.area, juce::RectanglePlacement::stretchToFit);
}

int AssetImage::rasterCacheExtent(float length, float ratio) noexcept
{
    // Twice the device pixels: a length of 24 at a ratio of 1.5 gives 72. The limits apply before
    // the cast, since converting an out-of-range double to int is undefined; NaN and infinity
    // become 8192.
    const auto v = std::round(static_cast<double>(length) * ratio * 2.0);
    return static_cast<int>(juce::jlimit(1.0, 8192.0, std::isfinite(v) ? v : 8192.0));
}

} // namespace tramelo::widgets
