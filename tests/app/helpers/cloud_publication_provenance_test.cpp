/*
 * Checks what preserveCloudPublication carries from the project document on disk into the state
 * about to be saved, which it changes in place. A published disk document replaces the state's
 * cloud binding as a whole, a grouped one adds its keys, and an unbound one lends its workspace
 * and organisation. A conflicting id or revision is refused with ProjectStateError.
 */
#include "app/helpers/cloud_publication_provenance.h"
#include "app/helpers/project_library_errors.h"

#include <gtest/gtest.h>

namespace tramelo
{

namespace
{
const Json personalDisk { { "projectId", "p" }, { "cloudProjectId", "cp" }, { "cloudAccountId", "acc" },
                          { "cloudPublishedAssetsFingerprint", "fp" }, { "cloudDocumentRevision", 7 } };
}

TEST(CloudPublicationProvenanceTest, UnboundDiskOnlyLendsWorkspaceAndOrganisation)
{
    Json state { { "projectId", "p" }, { "cloudSyncedAt", "x" } };
    preserveCloudPublication(state, { { "projectId", "p" }, { "cloudWorkspaceId", "w" }, { "cloudOrganizationId", "o" } });
    EXPECT_EQ(state, (Json { { "projectId", "p" }, { "cloudSyncedAt", "x" }, { "cloudWorkspaceId", "w" }, { "cloudOrganizationId", "o" } }));
}

TEST(CloudPublicationProvenanceTest, TakesTheWholeBindingFromAPublishedDisk)
{
    // Revision 5 is older than the disk's 7 and is simply overwritten. cloudSyncedAt goes because
    // the disk lacks it: no key of the earlier binding may survive beside the new one.
    Json state { { "projectId", "p" }, { "cloudDocumentRevision", 5 }, { "cloudSyncedAt", "stale" } };
    preserveCloudPublication(state, personalDisk);
    EXPECT_EQ(state["cloudDocumentRevision"], 7);
    EXPECT_EQ(state["cloudProjectId"], "cp");
    EXPECT_FALSE(state.contains("cloudSyncedAt"));
}

TEST(CloudPublicationProvenanceTest, Refusals)
{
    struct Case
    {
        Json state;
        Json disk;
        const char* message;
    };
    // The refused direction depends on the disk: against the personal one at revision 7 a state at
    // 8 is refused, against the grouped one at 2 a state at 1.
    const Case cases[] = {
        { { { "projectId", "p" }, { "cloudDocumentRevision", 8 } }, personalDisk,
          "The project was updated from cloud. Reopen before saving." },
        { { { "projectId", "p" }, { "cloudProjectId", "other" } }, personalDisk,
          "The cloud association changed. Reopen before saving." },
        { { { "projectId", "q" } }, personalDisk, "The cloud association changed. Reopen before saving." },
        { { { "projectId", "p" }, { "cloudDocumentRevision", 1 } },
          { { "projectId", "p" }, { "cloudGroupId", "g" }, { "cloudDocumentRevision", 2 } },
          "The project was updated from cloud. Reopen before saving." },
    };
    for (const auto& c : cases)
    {
        // The table is const and the call changes its argument, so each case works on a copy.
        auto state = c.state;
        try
        {
            preserveCloudPublication(state, c.disk);
            ADD_FAILURE() << c.state.dump();
        }
        catch (const ProjectStateError& error)
        {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(CloudPublicationProvenanceTest, AGroupedDiskKeepsKeysItLacks)
{
    Json state { { "projectId", "p" }, { "cloudSyncedAt", "mine" } };
    preserveCloudPublication(state, { { "projectId", "p" }, { "cloudGroupId", "g" } });
    EXPECT_EQ(state["cloudSyncedAt"], "mine");
    EXPECT_EQ(state["cloudGroupId"], "g");
}

} // namespace tramelo
