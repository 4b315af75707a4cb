#pragma once

#include "embedding/async/task.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tramelo
{

// Demo projects shipped among the assets ("assets/demo_projects/*.tramelo", each
// with an optional ".preview.json"), found through "assets/AssetManifest.json".
// An asset path "assets/x" is the file "<asset root>/assets/x".

struct BundledDemoProjectAsset
{
    std::string assetPath;
    std::string title;
};

struct BundledDemoProjectPreviewRow
{
    std::int64_t rowId = 0;
    std::string name;
    std::int64_t iconId = 0;
    std::string kind = "audio";
    std::uint32_t color = 0; // 0: the tile's default row colour
};

struct BundledDemoProjectPreviewClip
{
    std::int64_t rowId = 0;
    std::int64_t rowIndex = 0;
    double startSeconds = 0.0;
    double lengthSeconds = 0.15;
    std::vector<double> waveformPeaks;
};

struct BundledDemoProjectPreview
{
    std::string name;
    std::vector<BundledDemoProjectPreviewRow> rows;
    std::vector<BundledDemoProjectPreviewClip> clips;
};

class BundledDemoProjects
{
public:
    static bool isBundledDemoAssetPath(const std::string& path);
    static async::Task<std::vector<std::string>> discoverBundledDemoAssetPaths();
    static async::Task<std::vector<BundledDemoProjectAsset>> listBundledDemoProjectAssets();
    // Cached per path for the life of the process, a missing preview included.
    static async::Task<std::optional<BundledDemoProjectPreview>> readBundledDemoProjectPreview(std::string assetPath);
    // Blocking: the preview document's text decoded, or nothing when any value has the wrong type.
    static std::optional<BundledDemoProjectPreview> previewFromDocumentText(const std::string& text);
    // The new project folder, marked with "bundledDemoAssetPath"; a failed
    // import leaves no project behind, the marker write included.
    static async::Task<std::filesystem::path> importBundledDemoProjectAsset(std::string assetPath);
    static std::filesystem::path bundledDemoDismissedStateFile();
    static async::Task<std::set<std::string>> listDismissedBundledDemoAssetPaths();
    static async::Task<> dismissBundledDemoAssets(std::vector<std::string> assetPaths);

    // The folder holding "assets/": the program's folder unless set.
    static void setAssetRoot(std::filesystem::path root);
    static std::filesystem::path assetRoot();
    static void resetForTesting();

private:
    static std::optional<BundledDemoProjectPreview> readPreviewUncached(const std::filesystem::path& root, const std::string& assetPath);
    static std::set<std::string> readDismissed(const std::filesystem::path& file);
};

} // namespace tramelo
