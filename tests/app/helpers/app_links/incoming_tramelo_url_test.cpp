/*
 * Runs a table of links through IncomingTrameloUrl::parse and compares each result with the
 * destination it must give, or with nothing where the link must be refused. A link that parses is
 * judged by its destination() alone. A second test fixes the string that identity() builds for a
 * member, a whole project and a share link.
 */
#include "app/helpers/app_links/incoming_tramelo_url.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
// A well-formed share token: the prefix, 43 characters, a dot and 43 more. The last part is 42
// times z and an underscore, so the underscore is shown to be allowed.
const std::string token = "sl1." + std::string(43, 'A') + "." + std::string(42, 'z') + "_";

struct Case
{
    std::string link;
    // Empty for a link that must be refused.
    std::optional<ProjectInvitationDestination> expected;
};

TEST(IncomingTrameloUrlTest, AcceptsExactlyTheThreeShapes)
{
    // The fields in order are the id after projects/, the id after members/, the share token, and
    // a flag that is true here for a project link without a member. An upper-case scheme or host
    // matches too, so three rows share this value.
    const ProjectInvitationDestination group { "g1", "", std::nullopt, true };
    const Case cases[] = {
        { "tramelo://projects/g1", group },
        { "TRAMELO://projects/g1", group },
        { "tramelo://PROJECTS/g1", group },
        { "tramelo://projects/g%201", ProjectInvitationDestination { "g 1", "", std::nullopt, true } },
        { "tramelo://projects/%E3%81%82", ProjectInvitationDestination { "\xE3\x81\x82", "", std::nullopt, true } },
        { "tramelo://projects/g1/members/p9", ProjectInvitationDestination { "g1", "p9", std::nullopt, false } },
        { "tramelo://share/" + token, ProjectInvitationDestination { "", "", token, false } },
        // Queries, fragments, slashes and the other hosts and shapes.
        { "tramelo://projects/g1?x=1", std::nullopt },
        { "tramelo://projects/g1?", std::nullopt },
        { "tramelo://projects/g1#x", std::nullopt },
        { "tramelo://projects/g1/", std::nullopt },
        { "tramelo://projects/", std::nullopt },
        { "tramelo://projects", std::nullopt },
        { "tramelo://projects/g1/people/p9", std::nullopt },
        { "tramelo://projects/g1/members/p9/x", std::nullopt },
        { "tramelo://projects/g1/members/", std::nullopt },
        { "tramelo://share/" + token + "/x", std::nullopt },
        { "tramelo://share/g1", std::nullopt },
        { "tramelo://other/g1", std::nullopt },
        { "https://projects/g1", std::nullopt },
        { "tramelo:projects/g1", std::nullopt },
        { "tramelo:///g1", std::nullopt },
        { "", std::nullopt },
        { "not a link", std::nullopt },
        // User information and ports.
        { "tramelo://me@projects/g1", std::nullopt },
        { "tramelo://projects:80/g1", std::nullopt },
        { "tramelo://projects:/g1", std::nullopt },
        // Ids that would climb, hide or break a path later.
        { "tramelo://projects/.", std::nullopt },
        { "tramelo://projects/..", std::nullopt },
        { "tramelo://projects/%2E%2E", std::nullopt },
        { "tramelo://projects/g1/members/..", std::nullopt },
        { "tramelo://projects/../members/p9", std::nullopt },
        { "tramelo://projects/%20g1", std::nullopt },
        { "tramelo://projects/g1%20", std::nullopt },
        { "tramelo://projects/g%2F1", std::nullopt },
        { "tramelo://projects/g%5C1", std::nullopt },
        { "tramelo://projects/g%3F1", std::nullopt },
        { "tramelo://projects/g%231", std::nullopt },
        { "tramelo://projects/g%001", std::nullopt },
        { "tramelo://projects/g%7F", std::nullopt },
        { "tramelo://projects/g 1", std::nullopt },
        // Broken escapes and malformed UTF-8 are format errors.
        { "tramelo://projects/g%2", std::nullopt },
        { "tramelo://projects/g%zz", std::nullopt },
        { "tramelo://projects/%C3", std::nullopt },
        // Share tokens.
        { "tramelo://share/sl1." + std::string(42, 'A') + "." + std::string(43, 'A'), std::nullopt },
        { "tramelo://share/sl1." + std::string(43, 'A') + "." + std::string(44, 'A'), std::nullopt },
        { "tramelo://share/sl2." + std::string(43, 'A') + "." + std::string(43, 'A'), std::nullopt },
        { "tramelo://share/sl1." + std::string(42, 'A') + "+." + std::string(43, 'A'), std::nullopt },
        // Lengths.
        { "tramelo://projects/" + std::string(256, 'g'), ProjectInvitationDestination { std::string(256, 'g'), "", std::nullopt, true } },
        { "tramelo://projects/" + std::string(257, 'g'), std::nullopt },
        { "tramelo://projects/" + std::string(4097 - 19, 'g'), std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto parsed = IncomingTrameloUrl::parse(c.link);
        // ASSERT ends the test on a mismatch, so below it a parsed link is sure to have an
        // expected value to dereference.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.link;
        if (parsed.has_value())
        {
            EXPECT_EQ(parsed->destination(), *c.expected) << c.link;
        }
    }
}

TEST(ProjectInvitationDestinationTest, IdentityIsTheJsonOfItsKind)
{
    // The quote inside the member id must come out escaped, or the identity would not be valid
    // JSON. A whole project keeps an empty second entry, and a share link puts the word share
    // where the project id would be.
    EXPECT_EQ((ProjectInvitationDestination { "g1", "p\"9", std::nullopt, false }).identity(), R"(["g1","p\"9"])");
    EXPECT_EQ((ProjectInvitationDestination { "g1", "", std::nullopt, true }).identity(), R"(["g1",""])");
    EXPECT_EQ((ProjectInvitationDestination { "", "", token, false }).identity(), R"(["share",")" + token + R"("])");
}
} // namespace
} // namespace tramelo
