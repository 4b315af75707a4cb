#include "app/ui/typeface_setup.h"

#include "app/core/platform_paths.h"
#include "app/ui/font_collection_face.h"
#include "app/ui/media_settings.h"
#include "embedding/async/run_on_worker.h"

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace tramelo::ui
{
namespace
{
struct Candidate
{
    const char* fileName;
    int faceIndex;
};

// Best first. There is no per-glyph fallback, so a candidate is taken only
// when it draws Hangul, kana and Han itself (Pretendard JP does; plain
// Pretendard may lack kana, and then the CJK collection wins). In the Noto
// collection face 0 is "Noto Sans CJK JP" and face 1 "Noto Sans CJK KR"; every
// face covers all three scripts, the face only picks the regional forms of Han
// characters, and the Korean ones suit our Korean-first texts.
constexpr Candidate regularCandidates[] = {
    { "PretendardJP-Regular.otf", 0 },
    { "Pretendard-Regular.otf", 0 },
    { "NotoSansCJK-Regular.ttc", 1 },
    { "NotoSansCJKkr-Regular.otf", 0 },
};

constexpr Candidate boldCandidates[] = {
    { "PretendardJP-Bold.otf", 0 },
    { "Pretendard-Bold.otf", 0 },
    { "NotoSansCJK-Bold.ttc", 1 },
    { "NotoSansCJKkr-Bold.otf", 0 },
};

// One character of each script the application's texts use.
constexpr juce::juce_wchar requiredCharacters[] = { U'가', U'あ', U'ア', U'一', U'A' };

// Font folders, the user's first, as fontconfig orders them on Debian. The
// Debian package's own folder leads so the usual case needs no search.
juce::Array<juce::File> fontFolders()
{
    juce::Array<juce::File> folders;
    folders.add(juce::File("/usr/share/fonts/opentype/noto"));
    try
    {
        folders.add(juce::File(juce::String::fromUTF8(platform_paths::dataHome().c_str())).getChildFile("fonts"));
    }
    catch (const std::runtime_error&)
    {
        // Without a known home there is no user font folder to look in.
    }
    folders.add(juce::File("~/.fonts"));
    folders.add(juce::File("/usr/local/share/fonts"));
    folders.add(juce::File("/usr/share/fonts"));
    return folders;
}

// Every candidate file name mapped to the first file of that name found.
std::map<juce::String, juce::File> findCandidateFiles()
{
    std::map<juce::String, juce::File> wanted;
    for (const auto& c : regularCandidates)
        wanted.emplace(c.fileName, juce::File());
    for (const auto& c : boldCandidates)
        wanted.emplace(c.fileName, juce::File());

    for (const auto& folder : fontFolders())
    {
        if (! folder.isDirectory())
            continue;
        for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*.otf;*.ttc", juce::File::findFiles))
        {
            const auto found = wanted.find(entry.getFile().getFileName());
            if (found != wanted.end() && found->second == juce::File())
                found->second = entry.getFile();
        }
    }
    return wanted;
}

struct LoadedTypeface
{
    juce::Typeface::Ptr typeface;
    TypefaceSetup::Source source;
};

// The face's bytes; empty when the file cannot be mapped or has no such face.
// Mapped rather than read: a collection is tens of megabytes, and only the
// face's tables are copied out. File work only, so any thread may do it.
juce::MemoryBlock readFace(const juce::File& file, int faceIndex)
{
    const juce::MemoryMappedFile mapped(file, juce::MemoryMappedFile::readOnly);
    if (mapped.getData() == nullptr)
        return {};
    return extractFontCollectionFace(mapped.getData(), mapped.getSize(), faceIndex);
}

// The typeface of the face's bytes when it draws every script; nullptr
// otherwise. JUCE copies the bytes into the typeface. FreeType's library is
// JUCE's one, used while drawing: message thread only.
juce::Typeface::Ptr usableTypeface(const juce::MemoryBlock& face)
{
    if (face.isEmpty())
        return nullptr;
    juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor(face.getData(), face.getSize());
    if (typeface == nullptr || typeface->getName().isEmpty())
        return nullptr;
    for (const auto character : requiredCharacters)
        if (! TypefaceSetup::hasGlyph(*typeface, character))
            return nullptr;
    return typeface;
}

LoadedTypeface loadFirstUsable(const Candidate* begin, const Candidate* end,
                               const std::map<juce::String, juce::File>& files)
{
    for (const auto* c = begin; c != end; ++c)
    {
        const auto file = files.at(c->fileName);
        if (file == juce::File())
            continue;
        if (auto typeface = usableTypeface(readFace(file, c->faceIndex)))
            return { typeface, { file, c->faceIndex } };
    }
    return {};
}

// The first candidate whose face reads.
std::optional<TypefaceSetup::Face> readFirstFace(const Candidate* begin, const Candidate* end,
                                                 const std::map<juce::String, juce::File>& files)
{
    for (const auto* c = begin; c != end; ++c)
    {
        const auto file = files.at(c->fileName);
        if (file == juce::File())
            continue;
        if (auto bytes = readFace(file, c->faceIndex); ! bytes.isEmpty())
            return TypefaceSetup::Face { std::move(bytes), { file, c->faceIndex } };
    }
    return std::nullopt;
}

// Loaded once and kept for the process: typefaces are shared by every font
// and cached image, and reading the collection again costs tens of megabytes.
class Typefaces
{
public:
    static Typefaces& get()
    {
        static Typefaces instance;
        return instance;
    }

    const LoadedTypeface& regular()
    {
        const std::lock_guard lock(mutex);
        if (! loadedRegular.has_value())
            loadedRegular = loadFirstUsable(std::begin(regularCandidates), std::end(regularCandidates), files());
        return *loadedRegular;
    }

    const LoadedTypeface& bold()
    {
        const std::lock_guard lock(mutex);
        if (! loadedBold.has_value())
            loadedBold = loadFirstUsable(std::begin(boldCandidates), std::end(boldCandidates), files());
        return *loadedBold;
    }

    // Takes a face read elsewhere for a weight not loaded yet. One that does
    // not draw every script is left out: that weight then searches on first
    // use, as without it.
    void adopt(bool bold, const TypefaceSetup::Face& face)
    {
        const std::lock_guard lock(mutex);
        auto& loaded = bold ? loadedBold : loadedRegular;
        if (loaded.has_value())
            return;
        if (auto typeface = usableTypeface(face.bytes))
            loaded = LoadedTypeface { typeface, face.source };
    }

private:
    const std::map<juce::String, juce::File>& files()
    {
        if (! candidateFiles.has_value())
            candidateFiles = findCandidateFiles();
        return *candidateFiles;
    }

    std::mutex mutex;
    std::optional<std::map<juce::String, juce::File>> candidateFiles;
    std::optional<LoadedTypeface> loadedRegular;
    std::optional<LoadedTypeface> loadedBold;
};

class TypefaceLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override
    {
        if (auto typeface = TypefaceSetup::getTypefaceForFont(font))
            return typeface;
        return juce::LookAndFeel_V4::getTypefaceForFont(font);
    }
};
} // namespace

bool TypefaceSetup::install()
{
    if (Typefaces::get().regular().typeface == nullptr)
        return false;

    // The desktop refers to its default look-and-feel weakly, so this one
    // lives for the process and goes only after JUCE has shut down.
    static TypefaceLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    // Fonts made before this may have cached JUCE's own default typeface.
    juce::Typeface::clearTypefaceCache();
    return true;
}

TypefaceSetup::Faces TypefaceSetup::readFaces()
{
    const auto files = findCandidateFiles();
    return { readFirstFace(std::begin(regularCandidates), std::end(regularCandidates), files),
             readFirstFace(std::begin(boldCandidates), std::end(boldCandidates), files) };
}

async::Task<bool> TypefaceSetup::installInBackground(std::function<Faces()> read)
{
    const auto faces = co_await async::runOnWorker("typeface", std::move(read));
    if (faces.regular.has_value())
        Typefaces::get().adopt(false, *faces.regular);
    if (faces.bold.has_value())
        Typefaces::get().adopt(true, *faces.bold);
    const bool installed = install();
    if (installed)
    {
        // Whatever drew before this drew in JUCE's own face.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            desktop.getComponent(i)->repaint();
        MediaSettings::changes().notifyListeners();
    }
    co_return installed;
}

juce::Typeface::Ptr TypefaceSetup::getTypeface(bool bold)
{
    if (bold)
        if (auto typeface = Typefaces::get().bold().typeface)
            return typeface;
    return Typefaces::get().regular().typeface;
}

TypefaceSetup::Source TypefaceSetup::getSource(bool bold)
{
    if (bold && Typefaces::get().bold().typeface != nullptr)
        return Typefaces::get().bold().source;
    return Typefaces::get().regular().source;
}

juce::Typeface::Ptr TypefaceSetup::getTypefaceForFont(const juce::Font& font)
{
    if (font.getTypefaceName() != juce::Font::getDefaultSansSerifFontName())
        return nullptr;
    return getTypeface(font.isBold());
}

bool TypefaceSetup::hasGlyph(juce::Typeface& typeface, juce::juce_wchar character)
{
    auto outlineOf = [&typeface](juce::juce_wchar c) -> std::optional<juce::Path>
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface.getGlyphPositions(juce::String::charToString(c), glyphs, offsets);
        juce::Path outline;
        if (glyphs.size() != 1 || ! typeface.getOutlineForGlyph(glyphs.getFirst(), outline))
            return std::nullopt;
        return outline;
    };

    // The last code point is a noncharacter no font maps, so it always comes
    // back as the missing-glyph shape; FreeType-backed typefaces draw that
    // shape for every character they lack.
    const auto glyph = outlineOf(character);
    const auto missing = outlineOf(0x10FFFF);
    return glyph.has_value() && (! missing.has_value() || *glyph != *missing);
}

} // namespace tramelo::ui
