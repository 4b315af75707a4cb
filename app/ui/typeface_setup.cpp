#include "app/ui/typeface_setup.h"

#include "app/core/platform_paths.h"
#include "app/ui/font_collection_face.h"

#include <map>
#include <mutex>
#include <optional>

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
    folders.add(juce::File(juce::String::fromUTF8(platform_paths::dataHome().c_str())).getChildFile("fonts"));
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

LoadedTypeface loadFirstUsable(const Candidate* begin, const Candidate* end,
                               const std::map<juce::String, juce::File>& files)
{
    for (const auto* c = begin; c != end; ++c)
    {
        const auto file = files.at(c->fileName);
        if (file == juce::File())
            continue;

        // Mapped rather than read: a collection is tens of megabytes, and only
        // the face's tables are copied out. JUCE copies the face into the
        // typeface, so neither has to outlive this step.
        juce::MemoryBlock face;
        {
            const juce::MemoryMappedFile mapped(file, juce::MemoryMappedFile::readOnly);
            if (mapped.getData() == nullptr)
                continue;
            face = extractFontCollectionFace(mapped.getData(), mapped.getSize(), c->faceIndex);
        }
        if (face.isEmpty())
            continue;

        juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor(face.getData(), face.getSize());
        if (typeface == nullptr || typeface->getName().isEmpty())
            continue;

        bool drawsEveryScript = true;
        for (const auto character : requiredCharacters)
            drawsEveryScript = drawsEveryScript && TypefaceSetup::hasGlyph(*typeface, character);
        if (drawsEveryScript)
            return { typeface, { file, c->faceIndex } };
    }
    return {};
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
