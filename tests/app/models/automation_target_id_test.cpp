/*
 * Checks that automation target ids split into scope, kind, owner and parameter, and that the
 * functions building such ids produce text the parser can undo. Ids use colons as separators, so
 * owners and parameters are percent-encoded before they are joined and decoded after the split.
 * Text that fits no known form is not an error: it becomes a row effect parameter.
 */
#include "app/models/automation_target_id.h"

#include "app/core/text_units.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// Builds an expected result for the table. mixParam defaults to empty because only volume and mix
// targets fill it.
ParsedAutomationTargetId target(std::string scope, std::string kind, std::int64_t effectIndex, std::string owner,
                                std::string param, std::string mixParam = {})
{
    ParsedAutomationTargetId parsed;
    parsed.scope = std::move(scope);
    parsed.kind = std::move(kind);
    // Derived from the kind, so the table also checks that the parser keeps the flag and the kind
    // in step.
    parsed.isVolume = parsed.kind == "volume";
    parsed.effectIndex = effectIndex;
    parsed.ownerKey = std::move(owner);
    parsed.paramId = std::move(param);
    parsed.mixParam = std::move(mixParam);
    return parsed;
}

TEST(AutomationTargetIdTest, EveryFormParsesToItsTarget)
{
    struct Case
    {
        const char* id;
        ParsedAutomationTargetId expected;
    };
    // "cutoff%3Ahz" yields "cutoff:hz" because the split comes before decoding. In "fx:2:a:b" only
    // the first two colons separate, which leaves "a:b" as the parameter. An index that is not a
    // number gives -1, yet the parameter is still taken from its place.
    const Case cases[] = {
        { " volume ", target("row", "volume", -1, "", "volume", "volume") },
        { "mix:gain", target("row", "mix", -1, "", "gain", "gain") },
        { "master:pan", target("master", "mix", -1, "", "pan", "pan") },
        { "masterfxid:EQ%203-Band%230:low", target("master", "effect", -1, "EQ 3-Band#0", "low") },
        { "instrument:clip_7:cutoff%3Ahz", target("instrument", "instrument", -1, "clip_7", "cutoff:hz") },
        { "fxid:inst%3A12:gain", target("row", "effect", -1, "inst:12", "gain") },
        { "fxid:key:", target("row", "effect", -1, "key", "") },
        // A broken escape or bytes that are not UTF-8 are kept as written.
        { "fxid:a%2:b%FF", target("row", "effect", -1, "a%2", "b%FF") },
        // An empty owner, or none, is no owner form: the whole id is a parameter.
        { "fxid::gain", target("row", "effect", -1, "", "fxid::gain") },
        { "instrument:nocolon", target("row", "effect", -1, "", "instrument:nocolon") },
        { "fx:2:a:b", target("row", "effect", 2, "", "a:b") },
        { "fx:x:a", target("row", "effect", -1, "", "a") },
        { "fx:2", target("row", "effect", -1, "", "fx:2") },
        { "Volume", target("row", "effect", -1, "", "Volume") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(parseAutomationTargetId(c.id), c.expected);
    }
}

TEST(AutomationTargetIdTest, ComponentsAreTrimmedAndEncodedAndParseBack)
{
    // Letters, digits and -_.!~*'() stay as they are, and other characters are escaped byte by
    // byte in UTF-8, so "é" becomes %C3%A9.
    const std::pair<const char*, const char*> cases[] = {
        { "gain", "gain" },
        { "  pan\t", "pan" },
        { "a-z_A.Z!0~9*'()", "a-z_A.Z!0~9*'()" },
        { "cutoff:hz", "cutoff%3Ahz" },
        { "EQ 3-Band#0/%", "EQ%203-Band%230%2F%25" },
        { "\xC3\xA9\xED\x95\x9C", "%C3%A9%ED%95%9C" }, // "é한"
        { "", "" },
    };
    for (const auto& [text, encoded] : cases)
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(encodeAutomationIdComponent(text), encoded);
        const auto master = parseAutomationTargetId(masterMixAutomationTargetId(text));
        EXPECT_EQ(master.scope, "master");
        // Compared with the trimmed text because outer blanks are dropped before encoding and
        // cannot come back. The empty text also passes through here, giving an empty parameter
        // with the scope intact.
        EXPECT_EQ(master.mixParam, trimmed(text));
        const auto row = parseAutomationTargetId(rowMixAutomationTargetId(text));
        EXPECT_EQ(row.scope, "row");
        EXPECT_EQ(row.mixParam, trimmed(text));
    }
    EXPECT_EQ(masterMixAutomationTargetId("gain"), "master:gain");
    EXPECT_EQ(rowMixAutomationTargetId(" pan "), "mix:pan");
}

} // namespace
} // namespace tramelo
