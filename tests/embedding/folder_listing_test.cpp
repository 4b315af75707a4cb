#include "tests/support/temporary_folder.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace tramelo
{
namespace
{

std::set<std::string> listedNames(const std::filesystem::path& folder, const juce::String& pattern)
{
    std::set<std::string> names;
    for (const auto& entry : juce::RangedDirectoryIterator(juce::File(folder.string()), false, pattern,
                                                           juce::File::findFilesAndDirectories))
    {
        // The listed file must be the one on disk, not a name made up from it.
        EXPECT_TRUE(entry.getFile().existsAsFile()) << entry.getFile().getFileName().toStdString();
        names.insert(entry.getFile().getFileName().toStdString());
    }
    return names;
}

// A name's stray bytes that decode shorter than they are (a lone continuation
// byte, an overlong form, a lead byte with nothing after it) once overran the
// name's buffer; such names are passed over, and names whose stray bytes keep
// their length are listed by their bytes as before, so they still open.
TEST(FolderListing, NamesThatDecodeShortArePassedOverAndTheRestListedByTheirBytes)
{
    const tramelo::testing::TemporaryFolder folder;
    const std::set<std::string> listed { "plain.tramelo", "caf\xe9.tramelo", "take\xb2.tramelo", "\xff\xfe.tramelo" };
    const std::set<std::string> passedOver { "a\x80" "b.tramelo", "\xc1\xbf\xc1\xbf\xc1\xbf.tramelo",
                                             "\xf0.tramelo", "\xe0\x80\x80 long name.tramelo" };
    for (const auto* names : { &listed, &passedOver })
        for (const auto& name : *names)
            std::ofstream(folder / name) << "x";

    for (const auto* pattern : { "*", "*.tramelo" })
    {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(listedNames(folder.path(), pattern), listed);
    }
}

} // namespace
} // namespace tramelo
