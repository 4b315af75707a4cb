#pragma once

// The arrangement canvas in one pass: master lane band, row lanes, grid,
// previews of pending edits, clips with their decorations, trim handles and
// the cut line. An immutable value built for every rebuild of the
// playback-driven layers; the repaint rule decides whether a new one really
// repaints the cached picture. Digests are made once, at construction, so the
// rule compares integers and short lists. The playhead is drawn apart, in its
// own layer, so playback never runs this painter.

#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"
#include "app/screens/audio_timeline_pro/timeline_clip_gesture_previews.h"
#include "app/screens/audio_timeline_pro/timeline_clip_overlaps.h"
#include "app/screens/audio_timeline_pro/timeline_group_summaries.h"
#include "app/screens/audio_timeline_pro/timeline_paint_sprites.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tramelo
{

class WaveformDetailProvider;
class WaveformDrawingCache;

struct TimelinePainterInputs
{
    // Rows, clips, clip measures, tempo, metre, crossfade mode, recording and
    // the waveform generation; kept alive for as long as the painter.
    std::shared_ptr<const AudioCanvasTimeline> view;
    std::vector<int> visibleClipIndices;
    std::vector<TimelineVisibleRowLayout> visibleRowLayouts;
    std::vector<double> rowTops;
    // The canvas is as high as the viewport: content y minus this is canvas y.
    double verticalOffset = 0.0;
    double pixelsPerMs = 0.1;
    double scrollMs = 0.0;
    double canvasWidth = 0.0;
    double rulerHeight = 35.5;
    double playheadX = 0.0;
    double loopPreviewPlayheadMs = 0.0;
    std::int64_t primarySelectedClipIndex = -1;
    std::vector<std::int64_t> selectedClipIndices; // in insertion order
    TimelineClipGesturePreviews gestures;
    bool stretchToolActive = false;
    std::vector<bool> rowExpanded;
    double rowHeight = 102.0;
    std::vector<double> expandedPanelHeights;
    double masterLaneHeight = 0.0;
    std::int64_t divisionsPerBar = 4;
    bool foregroundGrid = true;
    std::set<int> hiddenRows;
    std::vector<std::int64_t> rowTabs;
    std::vector<double> rowPanelHeights;
    // Waveforms: the view's drawing cache, the editor's detail tiles (read
    // only), device pixels per logical pixel, and a count of the tiles'
    // notices, so that an arrived tile repaints.
    WaveformDrawingCache* waveformCache = nullptr;
    const WaveformDetailProvider* waveformDetailProvider = nullptr;
    // The view's pictures of repeated shapes, kept across its paints; none:
    // each paint keeps its own.
    TimelineSpriteStore* spriteStore = nullptr;
    double devicePixelRatio = 1.0;
    std::int64_t waveformDetailRevision = 0;
    // The label of a clip without one, already translated.
    std::string audioClipLabel = "Audio Clip";
    std::string midiClipLabel = "MIDI Clip";
};

class TimelinePainter
{
public:
    // The clip's visible part and the row it is drawn on.
    struct ClipFrame
    {
        juce::Rectangle<float> rect;
        bool squareLeft = false;
        bool squareRight = false;
        int row = 0;
    };

    explicit TimelinePainter(TimelinePainterInputs inputs);

    const TimelinePainterInputs& inputs() const noexcept { return in; }

    bool shouldRepaint(const TimelinePainter& old) const;
    // Draws into a canvas of the given size; y is canvas y (content y − offset).
    // bitmap, when given, is the software ARGB image g paints into, from its
    // top left at the device scale with nothing clipped yet: shapes repeated
    // from pictures are then copied into its rows directly.
    void paint(juce::Graphics& g, juce::Rectangle<float> size, juce::Image* bitmap = nullptr) const;
    // The playhead layer's line, with its gaps over expanded panels.
    void drawPlayhead(juce::Graphics& g, float canvasHeight) const;

    // ---- Helpers other parts of the pass use
    std::optional<ClipFrame> clipFrameForDraw(int clipIndex, bool dragPreview) const;
    bool isRowHiddenByCollapsedGroup(int row) const { return in.hiddenRows.count(row) > 0; }
    // In content coordinates: out of range is the master lane's bottom + 10.
    double rowTopForIndex(int row) const;
    bool isClipSelected(int clipIndex) const;
    std::optional<juce::Colour> rowAccentColor(int row) const;
    double clipEffectiveGainLinear(const AudioTrack& clip) const;
    std::vector<int> clipPaintOrder() const;
    // The row a drag would be refused on, for a single or a multi-clip drag.
    std::optional<int> invalidDragTargetRow(bool multiClipDrag) const;
    bool isMultiClipDrag() const;

    // ---- Overlaps and collapsed groups, with dragged clips at their targets
    std::set<int> overlapByClip() const;
    std::vector<TimelineCrossfadeVisual> crossfadeVisuals(const std::string& normalizedMode) const;
    std::set<int> midiStackByClip() const;
    TimelineCollapsedGroupSummaries groupSummaries() const;
    // The rounded outline of a clip frame, square where the canvas cuts it.
    static constexpr float frameRadius = 6.0f;
    static juce::Path framePath(juce::Rectangle<float> r, bool squareLeft, bool squareRight, float radius = frameRadius);

    // The clip's label, else a MIDI clip's instrument, else the default text.
    static std::string clipLabelText(const AudioTrack& clip, const TimelinePainterInputs& inputs);
    // The text cut with "…" to the width; empty when not even "…" fits.
    static juce::String fittedClipLabel(const juce::String& text, const juce::Font& font, float width);
    static juce::Colour clipFillColor(bool overlapping, bool selected, std::optional<juce::Colour> accent);
    static juce::Colour clipBorderColor(bool selected, std::optional<juce::Colour> accent);

    // 64-bit digests; equal digests still compare the short lists they stand for.
    struct Digests
    {
        std::uint64_t hiddenRows = 0, selection = 0, rowExpanded = 0, rowTabs = 0, rowPanelHeights = 0, expandedPanelHeights = 0,
                      recordingPeaks = 0, recordingPeakTimes = 0, rowInstrument = 0, rowIdentity = 0, visibleRowLayouts = 0;
        bool operator==(const Digests&) const = default;
    };
    const Digests& digests() const noexcept { return hashes; }

private:
    struct Placement
    {
        double startMs = 0.0;
        int row = 0;
    };

    // One paint's label font and the fitted labels it has measured: most
    // clips repeat a few texts at a few widths.
    struct ClipLabels
    {
        struct Fitted
        {
            juce::String shown;
            float width = 0.0f;
            juce::GlyphArrangement line; // laid out at the origin, not yet placed
        };
        juce::Font font { 10.0f };
        std::map<std::pair<std::string, float>, Fitted> fitted;
        const Fitted& fit(const std::string& text, float available);
    };

    // How a clip's body looks, apart from its own waveform or notes.
    struct ClipLook
    {
        juce::Colour fill;
        std::optional<std::pair<juce::Colour, float>> border; // colour and width
        bool squareLeft = false, squareRight = false;
        bool midiGrid = false;
    };
    // The layers of a clip body, in the order they are drawn.
    static constexpr int clipLayerFill = 1, clipLayerGrid = 2, clipLayerLabel = 4, clipLayerBorder = 8;
    static constexpr int clipLayersUnder = clipLayerFill | clipLayerGrid, clipLayersOver = clipLayerLabel | clipLayerBorder;
    static constexpr int clipLayersAll = clipLayersUnder | clipLayersOver;

    const std::vector<EditorClip>& clips() const noexcept { return in.view->clips; }
    const std::vector<TimelineRow>& rows() const noexcept { return in.view->rows; }
    bool validClip(int clipIndex) const noexcept { return clipIndex >= 0 && clipIndex < static_cast<int>(clips().size()); }
    double canvasY(double contentY) const noexcept { return contentY - in.verticalOffset; }
    double clipStart(const EditorClip& clip) const;
    double clipDuration(const EditorClip& clip) const;
    double clipTrimStart(const EditorClip& clip) const;
    double clipTrimEnd(const EditorClip& clip) const;
    int clipRow(const EditorClip& clip) const noexcept { return static_cast<int>(clip->rowIndex); }
    Placement placementFor(int clipIndex, bool dragPreview) const;
    bool rowAllowsClip(int row, const EditorClip& clip) const;
    int clipVisualStackOrderForIndex(int clipIndex) const;
    bool listsEqual(const TimelinePainter& old) const;

    // bitmap: as paint's, the clip not yet cut.
    void drawMasterLaneAndRows(juce::Graphics& g, juce::Image* bitmap) const;
    void drawSegmentBox(juce::Graphics& g, juce::Rectangle<float> size, std::int64_t row, double startMs, double endMs, juce::Colour fill,
                        juce::Colour outline, float outlineWidth) const;
    // bitmap: as paint's; the lines go straight into it where they can.
    void drawGrid(juce::Graphics& g, juce::Image* bitmap) const;
    void drawRefusedDragRow(juce::Graphics& g) const;
    void drawClip(juce::Graphics& g, int clipIndex, bool dragPreview, const std::set<int>& overlapping, const std::set<int>& midiStacks,
                  ClipLabels& labels, TimelinePaintSprites& sprites) const;
    TimelineSpriteLook clipSpriteLook(const ClipLook& look, const AudioTrack& clip, int layers) const;
    void paintClipLayers(juce::Graphics& g, juce::Rectangle<float> visible, juce::Rectangle<float> full, const ClipLook& look,
                         const AudioTrack& clip, ClipLabels& labels, int layers) const;
    void drawLoopPreview(juce::Graphics& g, juce::Rectangle<float> full, double startMs, double durationMs) const;

    // ---- Decorations of the clips
    void drawClipLabel(juce::Graphics& g, juce::Rectangle<float> full, const AudioTrack& clip, ClipLabels& labels) const;
    void drawMidiPreview(juce::Graphics& g, juce::Rectangle<double> full, const std::vector<MidiNote>& notes, double trimStartMs,
                         double trimEndMs, double tempoBpm) const;
    void drawSelectedClipHandlesOverlay(juce::Graphics& g, TimelinePaintSprites& sprites) const;
    void drawTrimHandles(juce::Graphics& g, juce::Rectangle<float> frame, bool stretchMode, bool preservePitch, bool followsTempo,
                         TimelinePaintSprites& sprites) const;
    void drawCutPreviewLine(juce::Graphics& g) const;

    // ---- Overlaps, collapsed groups and the recording
    std::vector<TimelineClipOverlapSpan> overlapSpans(bool midi, bool skipHiddenRows) const;
    void drawCrossfadeVisuals(juce::Graphics& g, const std::vector<TimelineCrossfadeVisual>& visuals, TimelinePaintSprites& sprites) const;
    // The box over whole, its outline and shade over shown, curves kept to xMin..xMax.
    void paintCrossfadeBox(juce::Graphics& g, const std::string& mode, juce::Rectangle<double> whole, juce::Rectangle<float> shown,
                           double xMin, double xMax) const;
    void drawMidiStackEdges(juce::Graphics& g, const std::set<int>& stacks, const TimelineCollapsedGroupSummaries& summaries,
                            TimelinePaintSprites& sprites) const;
    void paintMidiStackEdge(juce::Graphics& g, const ClipFrame& frame, bool selectedInner) const;
    juce::Colour stackInnerColour(int row) const;
    bool representedByGroup(int clipIndex, const TimelineCollapsedGroupSummaries& summaries) const;
    void drawCollapsedGroupSummaries(juce::Graphics& g, const TimelineCollapsedGroupSummaries& summaries) const;
    void drawGroupMiniature(juce::Graphics& g, int clipIndex, double top, double height) const;
    void drawRecordingPreviewLayer(juce::Graphics& g, double playheadMs) const;
    void paintRecordingPreview(juce::Graphics& g, juce::Rectangle<double> lane, const std::vector<TimelineRecordingPreviewPoint>& points,
                               double offsetMs) const;

    TimelinePainterInputs in;
    Digests hashes;
};

// Paints the playhead layer from the painter of the same frame.
class TimelinePlayheadPainter
{
public:
    explicit TimelinePlayheadPainter(std::shared_ptr<const TimelinePainter> painter) : timelinePainter(std::move(painter)) {}
    bool shouldRepaint(const TimelinePlayheadPainter& old) const;
    void paint(juce::Graphics& g, juce::Rectangle<float> size) const;
    const TimelinePainter& painter() const noexcept { return *timelinePainter; }

private:
    std::shared_ptr<const TimelinePainter> timelinePainter;
};

} // namespace tramelo
