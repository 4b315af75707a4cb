/*
 * Exercises a nesting check on text and two file readers that refuse XML which is too large, too
 * deep or of an unexpected kind. The first test hands the check plain strings; the second writes
 * real files into a temporary folder and reads them under chosen byte and depth limits, where a
 * refusal shows as an empty optional or a null pointer. Most refused texts get a depth limit above
 * their real nesting, so the kind of markup fails them and not the depth.
 */
#include "engine_plugin/hosting/bounded_xml.h"

#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace tramelo_engine
{
namespace
{
using namespace std::string_literals;

TEST(BoundedXmlTest, OnlyTheWritersMarkupWithinTheDepthPasses)
{
    // Three levels, ROOT, CHILD and LEAF, so the same text passes at a limit of 3 and fails at 2.
    // JUCE escapes the markup characters in the attribute as it writes them, so the quoted value
    // adds no level.
    juce::XmlElement root("ROOT");
    auto* child = root.createNewChildElement("CHILD");
    child->setAttribute("text", "quoted \"<deep/>\" & 'so on'");
    child->createNewChildElement("LEAF")->setAttribute("n", 1);
    const auto written = root.toString().toStdString();

    struct Case
    {
        const char* name;
        std::string text;
        int maxDepth;
        bool passes;
    };
    // The zero-byte case needs its s suffix: from a plain literal the string would end at the
    // zero, and the three open tags behind it would never reach the check.
    const Case cases[] = {
        { "as JUCE writes it", written, 3, true },
        { "one level too deep", written, 2, false },
        { "a tag inside a quoted value", R"(<a x="<b>"><b/></a>)", 5, false },
        { "a tag end inside a quoted value", R"(<a x="/>"><b/></a>)", 5, false },
        { "a comment", "<!-- note --><a/>", 5, false },
        { "entities from a DTD", R"(<!DOCTYPE a [<!ENTITY e "<b><b/></b>">]><a>&e;</a>)", 5, false },
        { "CDATA", "<a><![CDATA[<b>]]></a>", 5, false },
        { "a processing instruction after the declaration", R"(<?xml version="1.0"?><?other?><a/>)", 5, false },
        { "more ends than starts", "<a></a></a>", 5, false },
        { "cut inside a tag", "<a><b", 5, false },
        { "deeper only past a zero byte", "<a/>\0<b><b><b>"s, 1, true },
        { "empty", "", 1, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(xmlNestsAtMost(c.text, c.maxDepth), c.passes) << c.name;
}

TEST(BoundedXmlTest, OnlyARegularFileWithinTheSizeIsRead)
{
    const tramelo::testing::TemporaryFolder temporary;
    const juce::File file(juce::String((temporary / "doc.xml").string()));
    ASSERT_TRUE(file.replaceWithText("<a><b/></a>"));
    // The text is 3 + 4 + 4 = 11 bytes long, so the size limit is inclusive.
    EXPECT_EQ(readBoundedFile(file, 11), "<a><b/></a>");
    EXPECT_FALSE(readBoundedFile(file, 10).has_value()) << "one byte over the limit";
    ASSERT_NE(readBoundedXmlFile(file, 11, 2), nullptr);
    EXPECT_EQ(readBoundedXmlFile(file, 11, 2)->getChildElement(0)->getTagName(), "b");
    // The size fits, but b sits at level 2 inside a.
    EXPECT_EQ(readBoundedXmlFile(file, 11, 1), nullptr);

    const auto link = temporary / "link.xml";
    std::filesystem::create_symlink(temporary / "doc.xml", link);
    // The target has 11 bytes, far below 100, so only the link can cause the refusal.
    EXPECT_FALSE(readBoundedFile(juce::File(juce::String(link.string())), 100).has_value()) << "a link is followed";

    // A FIFO without a writer would hold an ordinary open for good.
    const auto fifo = temporary / "fifo.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(readBoundedFile(juce::File(juce::String(fifo.string())), 100).has_value());

    const juce::File invalid(juce::String((temporary / "invalid.xml").string()));
    ASSERT_TRUE(invalid.replaceWithData("<a x=\"\xC3\"/>", 9));
    EXPECT_EQ(readBoundedXmlFile(invalid, 100, 2), nullptr) << "malformed UTF-8";
}

} // namespace
} // namespace tramelo_engine
