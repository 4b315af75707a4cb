/*
 * Checks readEffectStateBlock, and saving and restoring in the built-in effects, against damaged,
 * foreign, well-formed, stored and randomly mutated state blocks. Small helpers build a block with
 * a chosen header length, read it under the savedParams root and fetch a parameter's current
 * value. Two tables feed the tests: refusedStates holds blocks the reader must turn down, and
 * statesProjectsHold loads saved texts from a data file. Several tests send a block two ways:
 * straight through the reader to look at its tree, and through setStateInformation to see what a
 * live effect makes of it. Each test builds its own effects, so none depends on another having
 * run.
 */
#include "engine_plugin/effects/effect_state_block.h"

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/effect_parameter_access.h"
#include "engine_plugin/effects/effect_processor_factory.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/build_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>

namespace tramelo_engine::testing
{
namespace
{
const juce::Identifier savedParams("savedParams");

// A state block as copyXmlToBinary lays it out: magic, length, text, zero.
juce::MemoryBlock stateBlock(const std::string& text, std::uint32_t claimedLength)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(claimedLength));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return block;
}

// States the true length, which leaves out the closing zero, so a refusal of such a block has to
// come from its text.
juce::MemoryBlock stateBlock(const std::string& text)
{
    return stateBlock(text, static_cast<std::uint32_t>(text.size()));
}

// Hands over the whole block, header and closing zero included, and names the root tag the tree
// has to have.
std::optional<juce::ValueTree> readBlock(const juce::MemoryBlock& block)
{
    return readEffectStateBlock(block.getData(), block.getSize(), savedParams);
}

// Reads the value the effect runs with, in the parameter's own unit. The lookup result is
// dereferenced unchecked, so the id has to be one the effect has.
float rawValue(juce::AudioProcessor& effect, const char* id)
{
    return builtInEffectParameter(effect, id)->load();
}

// The label goes into the test trace, so a failure names the kind of damage and not just its
// bytes.
struct RefusedState
{
    const char* what;
    juce::MemoryBlock block;
};

// The fuzzers' findings, minimised, and the rest of what the reader refuses.
std::vector<RefusedState> refusedStates()
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    // Apart from the two cases that pass a length, the headers are truthful. 1u << 30 claims about
    // a billion bytes for a block of 41, and 0x80000000 turns negative once it is cast to int.
    // Several entries sit right at a limit: 1114112 is 0x110000, one past the last code point
    // U+10FFFF, and the mismatched end tag differs from its start tag only in the case of one
    // letter.
    std::vector<RefusedState> states = {
        { "a truncated PARAM chain", stateBlock("<savedParams><PARAM id=\"band0Bell\" value=\"0.0\"") },
        // JUCE's XML reader ran past the end of these three (heap overflow).
        { "a truncated chain ending in a lead byte", stateBlock("<savedParams><PARAM id=\"band0Bell\" value=\"0.0\"\xC3") },
        { "a truncated chain ending in a cut sequence",
          stateBlock("<savedParams><PARAM id=\"band0Bell\" value=\"0.0\"\xE4\xB8") },
        { "a truncated chain ending in 0xFB", stateBlock("<savedParams><PARAM id=\"band0Bell\" value=\"0.0\"\xFB") },
        { "PARAMs that never close",
          stateBlock("<savedParams><PARAM id=\"band0Bell\" value=\"0.0\"<PARAM id=\"band0Bell\" value=\"0.0\"<PARAM") },
        { "no end tag", stateBlock(head + "<savedParams><PARAM id=\"lpfFreq\" value=\"600.0\"/>") },
        { "an unterminated value", stateBlock("<savedParams><PARAM id=\"lpfFreq\" value=\"600.0/></savedParams>") },
        { "a length past the block", stateBlock("<savedParams><PARAM id=\"lpfFreq\"", 1u << 30) },
        { "a zero inside the text", stateBlock(std::string("<savedParams>\0</savedParams>", 27)) },
        { "invalid UTF-8", stateBlock("<savedParams><PARAM id=\"lpfFreq\" value=\"\xFB\"/></savedParams>") },
        { "an overlong form", stateBlock("<savedParams><PARAM id=\"lpfFreq\" value=\"\xC0\xAF\"/></savedParams>") },
        { "an unknown entity", stateBlock("<savedParams><PARAM id=\"a\" value=\"&nbsp;\"/></savedParams>") },
        { "an entity without ;", stateBlock("<savedParams><PARAM id=\"a\" value=\"&amp\"/></savedParams>") },
        { "character zero", stateBlock("<savedParams><PARAM id=\"a\" value=\"&#0;\"/></savedParams>") },
        { "a surrogate", stateBlock("<savedParams><PARAM id=\"a\" value=\"&#xD800;\"/></savedParams>") },
        { "past U+10FFFF", stateBlock("<savedParams><PARAM id=\"a\" value=\"&#1114112;\"/></savedParams>") },
        { "a raw control character", stateBlock("<savedParams><PARAM id=\"a\" value=\"1\x01\"/></savedParams>") },
        { "text content", stateBlock("<savedParams>text</savedParams>") },
        { "a comment", stateBlock("<savedParams><!-- note --></savedParams>") },
        { "a DOCTYPE", stateBlock("<!DOCTYPE savedParams><savedParams/>") },
        { "a grandchild", stateBlock("<savedParams><PARAM id=\"a\"><PARAM id=\"b\"/></PARAM></savedParams>") },
        { "a duplicate attribute", stateBlock("<savedParams><PARAM id=\"a\" id=\"b\"/></savedParams>") },
        { "an attribute without space", stateBlock("<savedParams><PARAM id=\"a\"value=\"1\"/></savedParams>") },
        { "an unquoted value", stateBlock("<savedParams><PARAM id=a/></savedParams>") },
        { "a mismatched end tag", stateBlock("<savedParams><PARAM id=\"a\"/></savedparams>") },
        { "a second root", stateBlock("<savedParams/><savedParams/>") },
        { "another root tag", stateBlock(head + "<notSavedParams/>") },
        { "another encoding", stateBlock("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><savedParams/>") },
        { "an empty text", stateBlock("") },
        { "a negative length", stateBlock("<savedParams/>", 0x80000000u) },
    };
    // writeInt puts the low byte first, so this replaces the 0x56 the block starts with. The
    // length and the text stay valid, which leaves the magic number as the only reason to refuse.
    juce::MemoryBlock wrongMagic = stateBlock("<savedParams/>");
    static_cast<char*>(wrongMagic.getData())[0] = 'W';
    states.push_back({ "another magic number", wrongMagic });
    // An empty text still makes 9 bytes. Copying the first 8 drops the closing zero and leaves
    // nothing after the length.
    states.push_back({ "the header alone", juce::MemoryBlock(stateBlock("").getData(), 8) });
    return states;
}

TEST(EffectStateBlock, DamagedOrForeignBlocksAreRefusedAndChangeNothing)
{
    initialiseJuceForProcess();
    for (const auto& refused : refusedStates())
    {
        SCOPED_TRACE(refused.what);
        // The counter keeps its largest value until it is reset, so without this an earlier case
        // could fail a later one. The inner scope then limits counting to the read and leaves out
        // the effect created further down.
        tramelo::testing::resetCountedAllocations();
        {
            const tramelo::testing::ScopedAllocationCount counting;
            EXPECT_FALSE(readBlock(refused.block).has_value());
        }
        // Ties memory use to the bytes really present, not to the length the header claims. The
        // 41-byte block claiming 1u << 30 may allocate at most 1024 bytes at a time; the second
        // bound takes over only for blocks of more than 512 bytes.
        EXPECT_LE(tramelo::testing::largestCountedAllocation(), std::max<long>(1024, 2 * refused.block.getSize()));

        auto delay = createBuiltInEffect("Delay");
        // Moves a parameter before the snapshot, so the comparison covers a value that was set and
        // not just a freshly created effect. 0.75 is the normalised value, not one in the
        // parameter's unit.
        delay->getParameters()[0]->setValueNotifyingHost(0.75f);
        juce::MemoryBlock before;
        delay->getStateInformation(before);
        delay->setStateInformation(refused.block.getData(), static_cast<int>(refused.block.getSize()));
        juce::MemoryBlock after;
        delay->getStateInformation(after);
        // Comparing whole saved blocks covers everything the effect saves, so a state applied in
        // part before the refusal would show up here.
        EXPECT_EQ(after, before);
    }
}

// Well-formed text in every form the writer has (single line, indented lines,
// escapes) reads to the tree JUCE's own conversion makes of it.
TEST(EffectStateBlock, WellFormedTreesReadAsJuceReadsThem)
{
    juce::XmlElement written("savedParams");
    auto* escaped = written.createNewChildElement("PARAM");
    escaped->setAttribute("id", "odd");
    // Mixes characters that have a meaning in XML, a line break and a tab with UTF-8 sequences of
    // two, three and four bytes, so both the unescaping and the decoding are exercised.
    escaped->setAttribute("value", juce::String::fromUTF8("A&B <\"q\"> 'x'\n\t\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x8e\xb5"));
    auto* plain = written.createNewChildElement("PARAM");
    plain->setAttribute("id", "mix");
    plain->setAttribute("value", 0.25);
    // The last two texts are written by hand for forms the writer calls above don't give: single
    // quotes, spaces around the equals sign, a separate end tag and CRLF between elements. In the
    // last one, &#x4E2D;, &#20013; and the three raw bytes are the same character, since 0x4E2D is
    // 20013, so the value holds it three times.
    const std::string texts[] = {
        written.toString(juce::XmlElement::TextFormat().singleLine()).toStdString(),
        written.toString().toStdString(),
        written.toString(juce::XmlElement::TextFormat().withoutHeader()).toStdString(),
        "<savedParams/>",
        "<savedParams version='2'><PARAM id='a' value='1.5'></PARAM>\r\n  <PARAM id = \"b\" value=\"&#x4E2D;&#20013;\xe4\xb8\xad\" /></savedParams>\n",
    };
    for (const auto& text : texts)
    {
        SCOPED_TRACE(text);
        const auto read = readBlock(stateBlock(text));
        ASSERT_TRUE(read.has_value());
        // JUCE's parse result is dereferenced directly, so a text added to the list has to be one
        // that juce::parseXML accepts.
        const auto expected = juce::ValueTree::fromXml(*juce::parseXML(juce::String::fromUTF8(text.c_str())));
        EXPECT_TRUE(read->isEquivalentTo(expected)) << read->toXmlString() << "\nJUCE:\n" << expected.toXmlString();
    }
}

// States of every built-in effect as projects hold them, written before this
// reader (defaults and moved values): display name and state text.
std::vector<std::pair<juce::String, juce::String>> statesProjectsHold()
{
    // Each line is split at its first tab, and lines without a tab are skipped. If the file can't
    // be opened the list comes back empty with no error, so callers have to check the size before
    // they trust a loop over it.
    std::vector<std::pair<juce::String, juce::String>> states;
    std::ifstream lines(std::string(tramelo::testing::sourceTreePath())
                        + "/tests/engine_plugin/effects/data/built_in_effect_states.txt");
    std::string line;
    while (std::getline(lines, line))
        if (const auto tab = line.find('\t'); tab != std::string::npos)
            states.emplace_back(juce::String(line.substr(0, tab)), juce::String(line.substr(tab + 1)));
    return states;
}

// Each restores every value it holds and is saved back byte for byte.
TEST(EffectStateBlock, StatesProjectsHoldRestoreAndSaveAsBefore)
{
    initialiseJuceForProcess();
    const auto states = statesProjectsHold();
    // Guards the loop below, which would pass without checking anything on an empty list. With
    // five built-in effects, for example, the file would need 2 * (5 - 1) = 8 states.
    EXPECT_EQ(states.size(), 2u * static_cast<std::size_t>(builtInEffectNames().size() - 1))
        << "two states of each but the Gain";
    for (const auto& [name, text] : states)
    {
        SCOPED_TRACE(name.toStdString());
        auto effect = createBuiltInEffect(name);
        ASSERT_NE(effect, nullptr);
        juce::MemoryBlock block;
        ASSERT_TRUE(decodeEffectStateText(text, block));
        effect->setStateInformation(block.getData(), static_cast<int>(block.getSize()));

        const auto tree = readBlock(block);
        ASSERT_TRUE(tree.has_value());
        // Requires one child for each parameter. The loop below walks the tree, so on its own it
        // would not notice a parameter the state leaves out.
        ASSERT_EQ(tree->getNumChildren(), effect->getParameters().size());
        for (const auto& parameter : *tree)
        {
            // Kept in a named string because toRawUTF8 points into it. The value comparison is
            // exact, so even a rounding step between the text and the running parameter fails.
            const auto id = parameter["id"].toString();
            EXPECT_EQ(rawValue(*effect, id.toRawUTF8()), static_cast<float>(parameter["value"])) << id;
        }
        juce::MemoryBlock saved;
        effect->getStateInformation(saved);
        EXPECT_EQ(encodeEffectStateText(saved), text);
    }
}

// A bounded random-mutation run over the reader (the sanitizer builds run it
// too): byte damage, cuts, inserted fragments and a wrong length, on states
// as projects hold them. Each outcome is refused whole or read as a tree that
// the writer's form reads back the same; an effect given it runs finite.
TEST(EffectStateBlock, MutatedStatesAreRefusedOrReadWhole)
{
    initialiseJuceForProcess();
    const auto states = statesProjectsHold();
    ASSERT_FALSE(states.empty());
    const char* const fragments[] = { "<", ">", "/>", "</savedParams>", "<PARAM id=\"x\"", "\"", "'", "&", "&#",
                                      "&amp;", "&#x10FFFF;", "\xFB", "\xC3", "\xF4\x90\x80\x80", "\0", "nan",
                                      "1e999", "<!--", "<?xml", " " };
    // The seed is fixed and numbers are reduced with %, not with a standard distribution, whose
    // results differ between library implementations. Each run therefore repeats the same 4000
    // mutations for the same data file, and a failure can be reproduced.
    std::mt19937 random(0x113e);
    int accepted = 0;
    for (int run = 0; run < 4000; ++run)
    {
        const auto& [name, text] = states[random() % states.size()];
        juce::MemoryBlock original;
        ASSERT_TRUE(decodeEffectStateText(text, original));
        std::string bytes(static_cast<const char*>(original.getData()), original.getSize());
        // Makes one to three edits. The size check has to come before each of them: a cut can
        // leave just the 8 header bytes, and the modulo below would then divide by zero.
        for (unsigned edits = 1 + random() % 3; edits > 0 && bytes.size() > 8; --edits)
        {
            // Picks a position from 8 to the last byte, so edits at this position leave the header
            // alone. Only the default case reaches into bytes 4 to 7, the length. After an
            // insertion, removal or cut the header still states the old length unless a later edit
            // happens to change it.
            const auto at = 8 + random() % (bytes.size() - 8);
            switch (random() % 5)
            {
                case 0: bytes[at] = static_cast<char>(random() % 256); break;
                case 1: bytes.insert(at, fragments[random() % std::size(fragments)]); break;
                // Removes 0 to 23 bytes; std::string::erase stops at the end when fewer are left.
                case 2: bytes.erase(at, random() % 24); break;
                case 3: bytes.resize(at); break;
                default: bytes[4 + random() % 4] = static_cast<char>(random() % 256); break;
            }
        }
        // Prints the mutated bytes with any failure, so the input can be turned into a fixed case
        // in refusedStates.
        SCOPED_TRACE(::testing::PrintToString(bytes));
        const auto read = readEffectStateBlock(bytes.data(), bytes.size(), savedParams);
        if (read.has_value())
        {
            ++accepted;
            juce::MemoryBlock rewritten;
            // Sends an accepted tree through JUCE's own writer and back. A tree the reader got
            // only partly right, or one that can't be written again, would differ or be refused
            // here.
            juce::AudioProcessor::copyXmlToBinary(*read->createXml(), rewritten);
            const auto again = readBlock(rewritten);
            ASSERT_TRUE(again.has_value());
            EXPECT_TRUE(again->isEquivalentTo(*read));
        }
        auto effect = createBuiltInEffect(name);
        // Applied whether or not the reader accepted the bytes, so the restore path meets the
        // refused inputs as well. Fragments such as nan and 1e999 can end up inside a value, which
        // is why each parameter is checked for being finite.
        effect->setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
        for (auto* parameter : effect->getParameters())
            ASSERT_TRUE(std::isfinite(parameter->getValue()));
    }
    // Without this, a reader that refuses everything would pass, as the round trip above runs only
    // for accepted states.
    EXPECT_GT(accepted, 0) << "some damage leaves a readable state";
}

// What is saved is what the effect runs with, from the first save on.
TEST(EffectStateBlock, RestoredValuesTheEffectCannotTakeAreSavedAsItRuns)
{
    initialiseJuceForProcess();
    struct Case
    {
        const char* what;
        const char* lpfFreq; // null: no value at all
        float running;
    };
    // Finite numbers outside the range land on the nearer end: 90000 runs as 20000 and 50 as 500.
    // Text that gives no finite number, and a value that is empty or absent, give 20000.
    const Case cases[] = {
        { "above the range, at the default already", "90000.0", 20000.0f },
        { "below the range", "50.0", 500.0f },
        { "not a number", "nan", 20000.0f },
        { "infinite", "inf", 20000.0f },
        { "unreadable", "fast", 20000.0f },
        { "empty", "", 20000.0f },
        { "missing", nullptr, 20000.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto effect = createBuiltInEffect("Delay");
        // Starting at the edge the value lands on, the parameter does not move.
        juce::AudioParameterFloat* lpf = nullptr;
        // Looks the parameter up by its id and not by position, so the order in which the effect
        // declares its parameters doesn't matter.
        for (auto* parameter : effect->getParameters())
            if (auto* withId = dynamic_cast<juce::AudioParameterFloat*>(parameter); withId != nullptr && withId->paramID == "lpfFreq")
                lpf = withId;
        ASSERT_NE(lpf, nullptr);
        lpf->setValueNotifyingHost(lpf->convertTo0to1(c.running));
        juce::MemoryBlock start;
        effect->getStateInformation(start);

        // delayTime carries an ordinary value beside the damaged one. Finding 250 afterwards shows
        // that the block was accepted and applied, and that one bad value doesn't discard the
        // rest.
        std::string text = "<savedParams><PARAM id=\"delayTime\" value=\"250.0\"/><PARAM id=\"lpfFreq\"";
        // A null leaves the attribute out and gives <PARAM id="lpfFreq"/>, while the empty case
        // writes value="". The two are separate inputs to the reader.
        if (c.lpfFreq != nullptr)
            text += std::string(" value=\"") + c.lpfFreq + "\"";
        text += "/></savedParams>";
        const auto block = stateBlock(text);
        effect->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        EXPECT_EQ(rawValue(*effect, "delayTime"), 250.0f);
        EXPECT_EQ(rawValue(*effect, "lpfFreq"), c.running);

        juce::MemoryBlock saved;
        effect->getStateInformation(saved);
        const auto tree = readBlock(saved);
        ASSERT_TRUE(tree.has_value());
        for (const auto& parameter : *tree)
        {
            const auto id = parameter["id"].toString();
            // Checked separately because a missing property converts to 0, which would pass the
            // comparison below for any parameter that stands at 0.
            EXPECT_TRUE(parameter.hasProperty("value")) << id;
            EXPECT_EQ(static_cast<float>(parameter["value"]), rawValue(*effect, id.toRawUTF8())) << id;
        }

        // Loads the first save into a fresh effect and saves again. Equal bytes mean the first
        // save already held the corrected values, such as 20000 in place of 90000, and nothing
        // shifts on later loads.
        auto again = createBuiltInEffect("Delay");
        again->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        juce::MemoryBlock savedAgain;
        again->getStateInformation(savedAgain);
        EXPECT_EQ(savedAgain, saved) << "settled on the first save";
    }
}

} // namespace
} // namespace tramelo_engine::testing
