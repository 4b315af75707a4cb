#pragma once

// Copies and requests of a project the user may not edit as it is: the
// viewer's (or shared editor's, or an editor who lost access) independent
// copy, after which a new editor continues in the copy; the viewer's request
// for edit access; and the offer to copy a project that belongs to another
// account. The session and the account are checked after every wait, so a
// sign-out during a copy stops it. Message thread only.

#include "app/helpers/cloud/cloud_edit_request_attempt.h"
#include "app/helpers/cloud/cloud_project_access_item.h"
#include "app/helpers/project_name_confirmation.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace tramelo
{

class AuthService;
class EditorAccess;
class EditorNotices;
class EditorSave;
struct EditorStateFields;
struct EditorStateObjects;
struct ProjectModel;

// What the editor hands the access request panel when a viewer asks for edit access.
struct ViewerEditAccessRequest
{
    AuthService& auth;
    CloudProjectAccessItem item;
    // The editor's one attempt: repeated requests of one session reuse its identity.
    CloudEditRequestAttempt& attempt;
    // The panel's "Save a copy".
    std::function<async::Task<>()> saveCopy;
    // True while the editor is shown and its access is validated and not invalidated.
    std::function<bool()> stillCurrent;
};

// The cloud-projects side the editor's screen may carry.
class EditorCloudProjects
{
public:
    virtual ~EditorCloudProjects() = default;
    // The access request panel in a dialog over the editor (barrier black at
    // 54 % opacity); completes when it closes.
    virtual async::Task<> showViewerAccessPanel(ViewerEditAccessRequest request) = 0;
};

class EditorViewerCopy
{
public:
    // The open session the copies read and end; owned by the editor.
    struct Session
    {
        ProjectModel& project;
        EditorStateFields& fields;
        EditorStateObjects& objects;
        EditorAccess& access;
        EditorSave& save;
        EditorNotices& notices;
        async::CancellationToken alive;
    };

    // Every service is required: a missing one throws std::invalid_argument.
    struct Services
    {
        // The editor is on screen and not disposed.
        std::function<bool()> isShown;
        // The session plays the project's rendered compatibility audio (listen-only).
        std::function<bool()> usingCompatibilityAudio;
        std::function<std::filesystem::path()> projectDir;
        // The signed-in account service (null without one).
        std::function<AuthService*()> signInService;
        // Shuts the engine down, shared with every other shutdown of the process.
        std::function<async::Task<>()> shutdownEngine;
        // The screen's cloud-projects side; null when the screen carries none.
        std::function<EditorCloudProjects*()> cloudProjects;
        ConfirmDialogPresenter showConfirmDialog;
        // Ends the gestures still held and records the steps held for a
        // burst (the exit's own): the save before a copy would otherwise
        // write the project without their steps in its history.
        std::function<async::Task<>()> endHeldEdits;
        // Puts a new editor for the copy in this editor's place; completes once this one has gone.
        std::function<async::Task<>(std::filesystem::path copyFolder)> replaceEditorRoute;
        // Stops the transport's frame ticker, which would run on for an engine already shut down.
        std::function<void()> stopTransportTicker;
    };

    EditorViewerCopy(Session session, Services services);

    EditorViewerCopy(const EditorViewerCopy&) = delete;
    EditorViewerCopy& operator=(const EditorViewerCopy&) = delete;

    // Saves the project as an independent project of the user's own and
    // continues in it; any failure is a notice.
    async::Task<> saveViewerCopy(bool ownerConflict = false);
    // The copy checks the session with the access policy until it ends: when
    // the editor goes first, the running copy keeps the policy alive.
    void keepAccessPolicyForRunningCopy();

    // A viewer of a shared project outside a workspace asks its owner for
    // edit access, in the access request panel.
    async::Task<> requestViewerEditAccess();

    // The open project belongs to another account than the one signed in now.
    bool hasAccountMismatch() const;
    // Asks, then saves and copies such a project for the signed-in account;
    // at most one runs at a time.
    async::Task<> offerAccountMismatchCopy();

private:
    using Alive = async::CancellationToken;
    async::Task<> viewerCopyImpl(bool ownerConflict, Alive alive);
    async::Task<> accountCopyImpl(Alive alive);
    bool viewerCopyBlockedByRecovery() const;
    // The editor is shown and its policy validated and not invalidated.
    bool accessStillCurrent() const;

    Session session;
    Services services;
    // The copy a viewer copy is making.
    std::optional<async::Task<std::filesystem::path>> runningIndependentCopy;
};

} // namespace tramelo
