#pragma once

namespace tramelo::project_library_texts
{

// The library's user-facing sentences, as the English keys of the L10n tables
// (app/l10n/tables/project_library_texts.cpp holds their translations). Code
// throws and shows the English text; the view layer translates it.
inline constexpr const char* signInRequired = "Sign in to access your project library.";
inline constexpr const char* emptyProjectName = "Project name can't be empty.";
inline constexpr const char* accountChanged = "The account changed. Please try again.";
inline constexpr const char* nameConflictTitle = "Project name already exists";
inline constexpr const char* nameConflictMessage = "Save as “{name}” instead?";
inline constexpr const char* saveAnyway = "Save Anyway";
inline constexpr const char* cancel = "Cancel";
inline constexpr const char* recoveredFromAutosave = "Recovered project from autosave backup after the primary project file could not be read.";
inline constexpr const char* recoveredFromCheckpoint = "Recovered project from checkpoint backup after the primary project file could not be read.";
inline constexpr const char* updatedFromCloud = "The project was updated from cloud. Reopen before saving.";
inline constexpr const char* cloudAssociationChanged = "The cloud association changed. Reopen before saving.";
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

} // namespace tramelo::project_library_texts
