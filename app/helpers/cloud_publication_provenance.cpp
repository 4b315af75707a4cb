/*
 * Merges the cloud binding found on disk into the state about to be saved, changing the state in
 * place. It fills in missing workspace ids, decides whether the disk document is bound at all,
 * then compares the binding and the revision. Only when both pass are the binding keys copied over
 * the state.
 */
#include "app/helpers/cloud_publication_provenance.h"

#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_library_texts.h"

#include <array>

namespace tramelo
{

namespace texts = project_library_texts;

namespace
{
bool nonEmpty(const Json& map, const char* key) { return ! jsonTextAt(map, key).empty(); }

const Json* valueAt(const Json& map, const char* key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// Two absent keys count as equal, while an absent key differs from one holding null.
bool sameValue(const Json& a, const Json& b, const char* key)
{
    const auto* x = valueAt(a, key);
    const auto* y = valueAt(b, key);
    if (x == nullptr || y == nullptr)
        return x == y;
    return *x == *y;
}
} // namespace

void preserveCloudPublication(Json& state, const Json& onDisk)
{
    const bool sameProject = sameValue(state, onDisk, "projectId");
    // Comes before the return for unbound documents, so the ids carry over even when nothing was
    // published.
    if (sameProject)
        for (const auto* key : { "cloudWorkspaceId", "cloudOrganizationId" })
            if (! state.contains(key) && onDisk.contains(key))
                state[key] = onDisk[key];

    const bool grouped = nonEmpty(onDisk, "cloudGroupId");
    const bool personal = ! grouped && nonEmpty(onDisk, "cloudProjectId") && nonEmpty(onDisk, "cloudAccountId")
                       && nonEmpty(onDisk, "cloudPublishedAssetsFingerprint");
    if (! grouped && ! personal)
        return;

    // An empty value in the state is no conflict; only a different non-empty one is.
    bool bindingMatches = sameProject;
    for (const auto* key : { "cloudProjectId", "cloudAccountId", "cloudGroupId" })
        if (nonEmpty(state, key) && jsonTextAt(state, key) != jsonTextAt(onDisk, key))
            bindingMatches = false;
    if (! bindingMatches)
        throw ProjectStateError(texts::cloudAssociationChanged);

    // With disk revision 7, a personal state at 5 or with none passes and later takes 7, while a
    // state at 8 is refused. A grouped document without a publication id is refused on any
    // difference.
    if (! sameValue(state, onDisk, "cloudDocumentRevision"))
    {
        const auto* diskRevision = valueAt(onDisk, "cloudDocumentRevision");
        const auto* stateRevision = valueAt(state, "cloudDocumentRevision");
        const bool diskAhead = (personal || nonEmpty(onDisk, "cloudPublicationId")) && diskRevision != nullptr
                            && diskRevision->is_number_integer()
                            && (stateRevision == nullptr
                                || (stateRevision->is_number_integer()
                                    && stateRevision->get<std::int64_t>() <= diskRevision->get<std::int64_t>()));
        if (! diskAhead)
            throw ProjectStateError(texts::updatedFromCloud);
    }

    static constexpr std::array<const char*, 13> bindingKeys {
        "cloudProjectId",         "cloudAccountId",        "cloudGroupId",       "cloudWorkspaceId",
        "cloudOrganizationId",    "cloudMemberKind",       "cloudDocumentRevision", "cloudSyncedAt",
        "cloudChangeFingerprint", "cloudSourceFingerprint", "cloudPublicationId", "cloudPublishedName",
        "cloudPublishedAssetsFingerprint"
    };
    // The disk wins for each key it has. A key it lacks is dropped from a personal state but left
    // alone in a grouped one.
    for (const auto* key : bindingKeys)
    {
        if (onDisk.contains(key))
            state[key] = onDisk[key];
        else if (personal)
            state.erase(key);
    }
}

} // namespace tramelo
