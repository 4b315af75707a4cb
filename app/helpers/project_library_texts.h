/*
 * Gathers error sentences, notices, titles and button labels as compile-time constants, so
 * throwing code and the view layer share one spelling. Project code takes a constant and throws
 * it, as project_manager.cpp does with folderHoldsAnotherProject, and translation happens later
 * from the text itself. A reworded sentence therefore needs the same change in its table entry,
 * down to the punctuation. The literals live for the whole run, so nobody frees them.
 */
#pragma once

namespace tramelo::project_library_texts
{

// The library's user-facing sentences, as the English keys of the L10n tables
// (app/l10n/tables/project_library_texts.cpp holds their translations). Code
// throws and shows the English text; the view layer translates it.
inline constexpr const char* signInRequired = "Sign in to access your project library.";
// The apostrophe here is the plain ASCII one, while the longer account messages below use the
// curly one; a table key has to match the character used.
inline constexpr const char* emptyProjectName = "Project name can't be empty.";
inline constexpr const char* accountChanged = "The account changed. Please try again.";
inline constexpr const char* nameConflictTitle = "Project name already exists";
// {name} is literal text in this constant and has to be replaced after translation, so a
// translated sentence must keep the marker unchanged.
inline constexpr const char* nameConflictMessage = "Save as “{name}” instead?";
inline constexpr const char* saveAnyway = "Save Anyway";
inline constexpr const char* cancel = "Cancel";
inline constexpr const char* recoveredFromAutosave = "Recovered project from autosave backup after the primary project file could not be read.";
// Kept as a whole sentence beside the autosave one, because a text assembled from parts would
// match no key.
inline constexpr const char* recoveredFromCheckpoint = "Recovered project from checkpoint backup after the primary project file could not be read.";
inline constexpr const char* updatedFromCloud = "The project was updated from cloud. Reopen before saving.";
inline constexpr const char* cloudAssociationChanged = "The cloud association changed. Reopen before saving.";
// Thrown as a ProjectStateError when the id on disk and the caller's id are both non-empty and
// differ: "17" against "18" throws, "" against "18" passes. The editor's save checks this before
// it merges the recorded binding, which keeps the second sentence true.
inline constexpr const char* folderHoldsAnotherProject = "The project folder now holds another project. Nothing was saved there.";
inline constexpr const char* accessRequired = "Project access is required.";
inline constexpr const char* accessUnavailable = "Project access is unavailable.";
inline constexpr const char* viewOnly = "This project is view only.";
inline constexpr const char* sessionChanged = "Project session changed.";
inline constexpr const char* copyMismatch = "Project access does not match this copy.";
inline constexpr const char* workspaceOwnershipUnverified = "Workspace ownership could not be verified.";
inline constexpr const char* acknowledgementMismatch = "Publication acknowledgement does not match this editor.";
inline constexpr const char* versionNotFound = "Version not found.";
inline constexpr const char* versionBundleMissing = "Version bundle is missing.";
inline constexpr const char* versionSnapshotMissing = "Version snapshot is missing.";
inline constexpr const char* versionSnapshotInvalid = "Version snapshot is invalid.";
inline constexpr const char* sourceChangedBeforeRestore = "The source project changed. Reopen it before restoring.";
inline constexpr const char* sourceChangedDuringRestore = "The source project changed during restoration.";
inline constexpr const char* mismatchProjectTitle = "Project belongs to another account";
// The closing sentence about comments also ends mismatchPublicationMessage; a change to that
// promise belongs in both.
inline constexpr const char* mismatchProjectMessage = "You cannot save or share this project to the current account’s cloud. Sign in to the original account, or save a copy on this device to share from this account. The copy will not include the other account’s comments.";
inline constexpr const char* mismatchPublicationTitle = "Cloud save started by another account";
inline constexpr const char* mismatchPublicationMessage = "Another account started this cloud save, so you cannot finish or share it with this account. Sign in to that account, or save a copy on this device to share from this account. The copy will not include the other account’s comments.";
inline constexpr const char* saveACopy = "Save a copy";
inline constexpr const char* projectAccountChanged = "The project account changed. Please try again.";
inline constexpr const char* bindingChangedDuringExport = "The project binding changed during export. Reopen it and try again.";
inline constexpr const char* snapshotOfAnotherProject = "The comment snapshot belongs to another project.";
// The second sentence is a promise, so this text fits only failures that left the source project
// untouched.
inline constexpr const char* mismatchCopyFailed = "The copy could not be saved. Your original project is unchanged.";
inline constexpr const char* sourceChangedDuringCopy = "The source changed while preparing the copy. Please retry.";
inline constexpr const char* needsCompatibleAudioForCopy = "This project needs current compatible audio before it can be copied for editing.";
inline constexpr const char* copyAssetMissing = "An asset required by this copy is missing.";
// Fits only paths where the local project has not been removed.
inline constexpr const char* cloudCopyUnconfirmed = "Could not confirm the cloud copy. Your project is kept.";
inline constexpr const char* waitForCloudSync = "Wait for cloud sync to finish.";
inline constexpr const char* syncBeforeRemoving = "Sync this project before removing it from this device.";

} // namespace tramelo::project_library_texts
