/*
 * Estimates the tempo of clips and applies it to a clip, to the project, or to both. For a single
 * clip the audio is decoded first and the stored waveform overview is the fallback. The
 * project-wide vote works the other way round and decodes a few clips only when no overview gave a
 * tempo. The analysis runs on a worker with captured data, and after their waits the coroutines
 * test the rights and look up the clip again before changing anything. projectDetectionRunning
 * admits one vote at a time, and clipConfirmations lets repeated requests for one clip share a
 * run.
 */
#include "app/screens/audio_editor/tempo_detection/editor_tempo_detection.h"

#include "embedding/common/required_services.h"
#include "app/helpers/tempo/tempo_detection.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/tempo/editor_tempo.h"
#include "embedding/async/async_error.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/waits.h"
#include "embedding/common/checked_clamp.h"
#include "embedding/common/number_text.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tramelo
{
namespace
{

constexpr int tempoAnalysisRate = 16000;
constexpr int tempoAnalysisHop = 128;
constexpr double tempoAnalysisFrameRate = 125.0;   // 16000 / 128
constexpr std::int64_t minTrimmedTempoSamples = 8000;
constexpr std::size_t minTempoWaveformValues = 64;
constexpr std::size_t maxTempoVoteClips = 48;
constexpr std::size_t maxTempoVotes = 24;
constexpr std::size_t tempoDecodeFallbackClips = 3;

std::int64_t tempoWholeMs(std::chrono::microseconds duration)
{
    // Cuts off the fraction instead of rounding: 1999 microseconds become 1 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// Decoded samples: the trimmed region when it holds half a second, else the whole file.
std::optional<double> tempoOfDecodedAudio(const std::vector<float>& samples, std::int64_t trimStartMs, std::int64_t trimEndMs)
{
    const auto n = static_cast<double>(samples.size());
    if (samples.empty())
        return std::nullopt;
    // 16 samples make a millisecond at the analysis rate. The end is clamped to no less than the
    // start, so the unsigned subtraction below can't wrap. A trim from 1000 to 1400 ms gives
    // samples 16000 to 22400; these 6400 are fewer than 8000, so the whole input is analysed.
    const auto start = static_cast<std::size_t>(checkedClamp(std::round(static_cast<double>(trimStartMs) * 16.0), 0.0, n));
    const auto end = static_cast<std::size_t>(
        checkedClamp(std::round(static_cast<double>(trimEndMs) * 16.0), static_cast<double>(start), n));
    std::vector<float> trimmed;
    if (static_cast<std::int64_t>(end - start) >= minTrimmedTempoSamples)
        trimmed.assign(samples.begin() + static_cast<std::ptrdiff_t>(start), samples.begin() + static_cast<std::ptrdiff_t>(end));
    // An empty trimmed vector means the region was too short. The reference avoids copying the
    // samples in that case.
    const auto& analysed = trimmed.empty() ? samples : trimmed;
    const auto envelope = TrameloTempoDetection::buildOnsetEnvelopeFromSamples(analysed, tempoAnalysisHop);
    if (envelope.empty())
        return std::nullopt;
    // The length in seconds comes from the samples really analysed, not from the file or the
    // requested trim.
    return TrameloTempoDetection::detectTempoFromOnsetEnvelope(envelope, tempoAnalysisFrameRate,
                                                               static_cast<double>(analysed.size()) / tempoAnalysisRate);
}

// The overview spreads its values evenly over the whole source file.
std::optional<double> tempoOfOverview(const std::vector<double>& values, std::int64_t durationMs, std::int64_t trimStartMs,
                                      std::int64_t trimEndMs)
{
    // Also keeps the divisions by the duration below from a zero divisor.
    if (values.size() < minTempoWaveformValues || durationMs <= 0)
        return std::nullopt;
    const auto count = static_cast<double>(values.size());
    const auto duration = static_cast<double>(durationMs);
    // Rounding down at the start and up at the end keeps values that the trim only partly covers.
    // With 1000 values over 10000 ms, a trim from 2005 to 4001 ms runs from 200.5 to 400.1 and so
    // takes values 200 up to 401, 201 in all.
    const auto a = checkedClamp(std::floor(static_cast<double>(trimStartMs) / duration * count), 0.0, count);
    const auto b = checkedClamp(std::ceil(static_cast<double>(trimEndMs) / duration * count), a, count);
    std::vector<double> region;
    if (b - a >= static_cast<double>(minTempoWaveformValues))
        region.assign(values.begin() + static_cast<std::ptrdiff_t>(a), values.begin() + static_cast<std::ptrdiff_t>(b));
    const auto& analysed = region.empty() ? values : region;
    // The rate belongs to the whole overview and holds for the region too: 1000 values in 10 s are
    // 100 per second, so 201 values last 2.01 s.
    const double frameRate = count / (duration / 1000.0);
    return TrameloTempoDetection::detectTempoFromOnsetEnvelope(analysed, frameRate,
                                                               static_cast<double>(analysed.size()) / frameRate);
}

// Counts NaN and infinity as no tempo; an optional that holds a value isn't proof of a usable one.
bool isFiniteTempo(const std::optional<double>& tempo)
{
    return tempo.has_value() && std::isfinite(*tempo);
}

} // namespace

EditorTempoDetection::EditorTempoDetection(Session s, Services given) : session(s), services(std::move(given))
{
    // The callbacks are checked once here because the methods below call them without testing each
    // time.
    requireServices("The editor's tempo detection", {
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.allowProjectMutation), "allowProjectMutation" },
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.setStateAndRefreshProjectSettings), "setStateAndRefreshProjectSettings" },
        { static_cast<bool>(services.showSetClipBpmDialog), "showSetClipBpmDialog" },
        { static_cast<bool>(services.applyProjectTempoChange), "applyProjectTempoChange" },
        { static_cast<bool>(services.formatTempoBpm), "formatTempoBpm" },
        { static_cast<bool>(services.scheduleProjectAutosave), "scheduleProjectAutosave" },
    });
}

std::string EditorTempoDetection::proposalText(double bpm)
{
    // Whole tempos are written without decimals, others with one: 128.0 becomes "128" and 127.5
    // stays "127.5".
    const double clamped = finiteClamp(bpm, 20.0, 999.0, 120.0);
    if (clamped == std::floor(clamped))
        return integerText(static_cast<std::int64_t>(clamped));
    return fixedDecimalsText(clamped, 1);
}

// Lets each vote stand as candidate and gathers the weight of the votes that agree with it, also
// at half or double tempo. For (120, weight 4), (61, weight 8) and (90, weight 5), candidate 120
// folds 61 to 122 and gets support 12, while 90 stays out. The result is the weighted mean (480 +
// 976) / 12 = 121.33. No votes give no tempo.
std::optional<double> EditorTempoDetection::chooseVotedTempo(const std::vector<std::pair<double, double>>& votes)
{
    std::optional<double> chosen;
    double bestSupport = -1.0;
    for (const auto& [candidate, ignored] : votes)
    {
        double sum = 0.0;
        double support = 0.0;
        for (const auto& [tempo, weight] : votes)
        {
            double folded = tempo;
            // The span from 0.75 to 1.5 times the candidate is one octave, so a value brought in
            // by one loop isn't moved by the other. Tempos must be above zero, as doubling zero
            // would never end; voteSteps clamps them beforehand.
            while (folded < 0.75 * candidate)
                folded *= 2.0;
            while (folded > 1.5 * candidate)
                folded /= 2.0;
            if (std::abs(folded - candidate) <= 3.0)
            {
                sum += folded * weight;
                support += weight;
            }
        }
        // Strictly more support: a tie keeps the earlier candidate.
        if (support > bestSupport)
        {
            bestSupport = support;
            // A candidate agrees with itself, so with positive weights the support is above zero
            // here.
            chosen = sum / support;
        }
    }
    return chosen;
}

async::Task<std::optional<double>> EditorTempoDetection::detectClipTempoBpm(EditorClip clip, std::int64_t maxAnalysisSamples)
{
    return detectClipBody(std::move(clip), maxAnalysisSamples, session.alive);
}

async::Task<std::optional<double>> EditorTempoDetection::detectClipBody(EditorClip clip, std::int64_t maxAnalysisSamples,
                                                                        Alive alive)
{
    if (clip->isMidi())
        co_return std::nullopt;
    // A region long enough to analyse that ends past the decode limit is
    // decoded from its own start: the file's first seconds are not what the
    // clip plays.
    auto trimStart = tempoWholeMs(clip->trimStartRequested);
    auto trimEnd = tempoWholeMs(clip->trimEndRequested);
    std::int64_t decodeStart = 0;
    // Works in samples, 16 per millisecond. With a limit of 960000, a trim from 70000 to 90000 ms
    // ends at sample 1440000, so decoding starts at 1120000 and the trim becomes 0 to 20000 ms. A
    // limit of zero or less never moves the start.
    if (maxAnalysisSamples > 0 && (trimEnd - trimStart) * 16 >= minTrimmedTempoSamples && trimEnd * 16 > maxAnalysisSamples)
    {
        decodeStart = trimStart * 16;
        // The end must be shifted before the start is reset, or there would be nothing left to
        // subtract.
        trimEnd -= trimStart;
        trimStart = 0;
    }
    std::vector<float> samples;
    try
    {
        auto decoding = TrameloEngine::decodeAudioMono16kForAnalysis(clip->file.string(), maxAnalysisSamples, decodeStart);
        samples = co_await decoding;
    }
    catch (const async::Cancelled&)
    {
        // A cancellation has to pass through; the handler below would take it for a failed decode
        // and carry on with the overview.
        throw;
    }
    catch (...)
    {
        // Any decode failure leaves the overview to go on.
        samples.clear();
    }
    if (! samples.empty())
    {
        // The samples are moved into the worker's function, so they aren't copied and the
        // coroutine no longer uses them.
        auto detecting = async::runOnWorker(
            "clip tempo detection",
            [samples = std::move(samples), trimStart, trimEnd] { return tempoOfDecodedAudio(samples, trimStart, trimEnd); });
        // Only the presence of a value is tested here, so callers still check the result with
        // isFiniteTempo.
        if (const auto tempo = co_await detecting; tempo.has_value())
            co_return tempo;
    }
    auto fallback = waveformBody(std::move(clip), alive);
    co_return co_await fallback;
}

async::Task<std::optional<double>> EditorTempoDetection::detectTempoFromClipWaveform(EditorClip clip)
{
    return waveformBody(std::move(clip), session.alive);
}

async::Task<std::optional<double>> EditorTempoDetection::waveformBody(EditorClip clip, Alive)
{
    // The waveform pointer is used only before the wait. The worker gets the peaks and the trim
    // times by capture, so it needs neither the pointer nor the clip.
    const auto* waveform = session.waveforms.waveformOf(*clip);
    const auto durationMs = tempoWholeMs(clip->sourceLength);
    if (waveform == nullptr || waveform->values().size() < minTempoWaveformValues || durationMs <= 0)
        co_return std::nullopt;
    auto detecting = async::runOnWorker(
        "clip waveform tempo detection",
        [peaks = waveform->peaks, durationMs, trimStart = tempoWholeMs(clip->trimStartRequested),
         trimEnd = tempoWholeMs(clip->trimEndRequested)] { return tempoOfOverview(*peaks, durationMs, trimStart, trimEnd); });
    co_return co_await detecting;
}

bool EditorTempoDetection::isAudioClipIndex(std::int64_t clipIndex) const
{
    // The index must be tested first, since the second half uses it to reach into the clip list.
    return session.clips.isValidClipIndex(clipIndex) && ! session.project.clips[static_cast<std::size_t>(clipIndex)]->isMidi();
}

// A second request for a clip whose confirmation is still running gets the running task, so the
// user isn't asked twice about one clip.
async::Task<> EditorTempoDetection::handleDetectClipTempoAndSetProjectTempo(std::int64_t clipIndex)
{
    // Finished runs and deleted clips are dropped first, so the search below can't return a task
    // that has already ended.
    std::erase_if(clipConfirmations, [](const ClipConfirmation& c) { return c.running.isDone() || c.clip.expired(); });
    if (! isAudioClipIndex(clipIndex))
        return confirmBody(clipIndex, session.alive);
    // Runs are matched by the clip object and not by its index, which can shift while a dialog is
    // open.
    const auto clip = session.project.clips[static_cast<std::size_t>(clipIndex)].shared();
    for (const auto& confirmation : clipConfirmations)
        if (confirmation.clip.lock() == clip)
            return confirmation.running;
    auto confirming = confirmBody(clipIndex, session.alive);
    // A run that has already ended, for instance because editing isn't allowed, needs no record.
    if (! confirming.isDone())
        clipConfirmations.push_back({ clip, confirming });
    return confirming;
}

async::Task<> EditorTempoDetection::confirmBody(std::int64_t clipIndex, Alive)
{
    if (! services.allowProjectMutation() || ! isAudioClipIndex(clipIndex))
        co_return;
    // The coroutine keeps its own handle to the clip, which lets it find the clip again after each
    // wait even if the list was reordered.
    const auto clip = session.project.clips[static_cast<std::size_t>(clipIndex)];
    auto& notices = session.notices;
    if (services.isShown())
        notices.showAppSnackBar(notices.translated("Detecting clip tempo..."));
    auto detecting = detectClipTempoBpm(clip);
    const auto detected = co_await detecting;
    // A clip deleted while it was analysed leaves nothing to ask about.
    if (session.clips.currentClipIndex(clip, clipIndex) < 0)
        co_return;
    // Falls back in steps: the detected tempo, then the clip's known source tempo, then the
    // project's. With no detection, a source tempo of 0 and a project at 120, the dialog proposes
    // "120".
    const double proposal = isFiniteTempo(detected) ? *detected
                            : clip->sourceTempoBpm > 0.0 ? clip->sourceTempoBpm
                                                         : session.project.tempo;
    // The rights may have gone while the clip was analysed: a choice made in
    // the dialog could no longer be applied.
    if (! services.isShown() || ! services.allowProjectMutation())
        co_return;
    // The detected tempo is passed apart from the proposal and stays empty when the proposal is
    // only a fallback.
    auto asking = services.showSetClipBpmDialog({ isFiniteTempo(detected) ? detected : std::nullopt, proposalText(proposal) });
    const auto choice = co_await asking;
    // The rights may have gone while the dialog was open.
    if (! choice.has_value() || ! services.allowProjectMutation())
        co_return;
    // The clip list may have changed while the dialog was open: the choice goes to the clip it was made for.
    const auto index = session.clips.currentClipIndex(clip, clipIndex);
    if (index < 0)
        co_return;
    const double bpm = choice->bpm;
    // Must be read before the change below, which sets the flag to true; the resend needs to know
    // how it was before.
    const bool stretchWasEnabled = session.project.tempoStretchEnabled;
    services.setStateAndRefreshProjectSettings([this, clip, bpm] {
        clip->sourceTempoBpm = bpm;
        clip->stretchToProjectTempo = true;
        clip->tempoStretchPreservePitch = session.project.tempoStretchPreservePitchDefault;
        session.project.tempoStretchEnabled = true;
    });
    services.scheduleProjectAutosave();
    // Wanting the project tempo isn't enough. If it already equals the chosen one, the clip goes
    // through the resend branch, or its new settings would not be sent.
    if (choice->setProjectTempo && changesProjectTempo(bpm))
    {
        auto changing = services.applyProjectTempoChange(bpm, true);
        co_await changing;
    }
    else
    {
        // A tempo change would have re-sent every clip itself.
        auto pushing = session.clips.resendClipAndTempoFollowers(index, clip, stretchWasEnabled);
        co_await pushing;
    }
    if (! services.isShown())
        co_return;
    const auto head = notices.translated("Clip source set to") + " " + fixedDecimalsText(bpm, 1);
    notices.showAppSnackBar(choice->setProjectTempo ? head + " BPM. " + notices.translated("Project BPM updated.")
                                                    : head + " BPM.");
}

void EditorTempoDetection::setDetectionRunning(bool running)
{
    // The flag is set before the refresh, so a view rebuilt by it already reads the new state.
    projectDetectionRunning = running;
    services.refreshAudioEditorView();
}

async::Task<> EditorTempoDetection::detectAndSetProjectTempo()
{
    return voteBody(session.alive);
}

async::Task<> EditorTempoDetection::voteBody(Alive alive)
{
    if (! services.allowProjectMutation() || projectDetectionRunning)
        co_return;
    const bool hasAudioClip = std::any_of(session.project.clips.begin(), session.project.clips.end(),
                                          [](const EditorClip& clip) { return ! clip->isMidi(); });
    auto& notices = session.notices;
    if (! hasAudioClip)
    {
        if (services.isShown())
            notices.showAppSnackBar(notices.translated("Add an audio clip before detecting project BPM."));
        co_return;
    }
    // Set before the first wait, so that a second request finds the flag and returns at the top of
    // this method.
    setDetectionRunning(true);
    if (services.isShown())
        notices.showAppSnackBar(notices.translated("Detecting project BPM..."));
    try
    {
        auto steps = voteSteps(alive);
        co_await steps;
    }
    catch (...)
    {
        // Cancelled by the editor closing: the detection is gone with it.
        if (! alive.isCancelled() && services.isShown())
            setDetectionRunning(false);
        // The failure goes on to the caller, but only after the flag is cleared for an editor
        // still shown; otherwise later requests would be turned away.
        throw;
    }
    if (services.isShown())
        setDetectionRunning(false);
}

async::Task<> EditorTempoDetection::voteSteps(Alive)
{
    // Works on its own list of clips, because the project's list can change during the waits.
    std::vector<EditorClip> audioClips;
    for (const auto& clip : session.project.clips)
        if (! clip->isMidi())
            audioClips.push_back(clip);

    std::vector<std::pair<double, double>> votes;
    // Stops after 48 clips looked at or 24 votes gathered, whichever comes first, so a large
    // project doesn't keep the detection going.
    for (std::size_t i = 0; i < audioClips.size() && i < maxTempoVoteClips && votes.size() < maxTempoVotes; ++i)
    {
        auto detecting = detectTempoFromClipWaveform(audioClips[i]);
        if (const auto tempo = co_await detecting; isFiniteTempo(tempo))
        {
            const double seconds = std::chrono::duration<double>(audioClips[i]->sourceLength).count();
            // The weight is the source length in seconds, held between 2 and 16: a clip of three
            // minutes counts 16 and one of a second counts 2, so a single long file can't outweigh
            // all others.
            votes.emplace_back(EditorTempo::clampTempo(*tempo), finiteClamp(seconds, 2.0, 16.0, 2.0));
        }
        // After every second clip the loop gets a turn, so other work isn't held up by a long row
        // of clips.
        if (i % 2 == 1)
        {
            auto yielding = async::yieldToLoop();
            co_await yielding;
        }
    }
    // Decoding is the costlier way, so it is tried only when no overview gave a tempo, and on the
    // first three clips at most. These votes all weigh the same.
    if (votes.empty())
        for (std::size_t i = 0; i < audioClips.size() && i < tempoDecodeFallbackClips; ++i)
        {
            auto detecting = detectClipTempoBpm(audioClips[i], voteDecodeMaxSamples);
            if (const auto tempo = co_await detecting; isFiniteTempo(tempo))
                votes.emplace_back(EditorTempo::clampTempo(*tempo), 1.0);
        }

    const auto chosen = chooseVotedTempo(votes);
    // The rights may have gone while the clips were analysed: the change
    // would be refused, and the notice would say it was made.
    if (! services.isShown() || ! services.allowProjectMutation())
        co_return;
    auto& notices = session.notices;
    if (! isFiniteTempo(chosen))
    {
        notices.showAppSnackBar(notices.translated("Could not detect project BPM."));
        co_return;
    }
    // The project gets a whole number: a vote of 121.33 sets 121.
    const double tempo = std::round(EditorTempo::clampTempo(*chosen));
    auto changing = services.applyProjectTempoChange(tempo, true);
    co_await changing;
    // Shown after the change has been awaited, so a change that fails with an exception isn't
    // announced as made.
    notices.showAppSnackBar(notices.translated("Project BPM detected and set to") + " " + services.formatTempoBpm(tempo)
                            + " BPM.");
}

async::Task<> EditorTempoDetection::setProjectTempoFromDetectedClip(std::int64_t clipIndex)
{
    return fromClipBody(clipIndex, session.alive);
}

// Takes over the detected tempo without asking. Unlike confirmBody it has no fallback: without a
// finite detection nothing changes.
async::Task<> EditorTempoDetection::fromClipBody(std::int64_t clipIndex, Alive)
{
    if (! services.allowProjectMutation() || ! isAudioClipIndex(clipIndex))
        co_return;
    const auto clip = session.project.clips[static_cast<std::size_t>(clipIndex)];
    auto detecting = detectClipTempoBpm(clip);
    const auto detected = co_await detecting;
    // The rights may have gone while the clip was analysed.
    if (! isFiniteTempo(detected) || ! services.allowProjectMutation())
        co_return;
    // The clip list may have changed while the clip was analysed.
    const auto index = session.clips.currentClipIndex(clip, clipIndex);
    if (index < 0)
        co_return;
    // Only the project's tempo is rounded and limited; the clip stores the detection as it is.
    // 127.6 gives a project tempo of 128 and a clip tempo of 127.6, while 250.3 sets the project
    // to 240.
    const double bpm = checkedClamp(std::round(*detected), 40.0, 240.0);
    // Read before the flag is switched on below, since the resend needs the earlier value.
    const bool stretchWasEnabled = session.project.tempoStretchEnabled;
    services.setStateAndRefreshProjectSettings([this, clip, tempo = *detected] {
        clip->sourceTempoBpm = tempo;
        session.project.tempoStretchEnabled = true;
    });
    services.scheduleProjectAutosave();
    if (changesProjectTempo(bpm))
    {
        auto changing = services.applyProjectTempoChange(bpm, false);
        co_await changing;
    }
    else
    {
        // A tempo change would have re-sent every clip itself.
        auto pushing = session.clips.resendClipAndTempoFollowers(index, clip, stretchWasEnabled);
        co_await pushing;
    }
}

// Both sides are clamped first, so a value outside the range counts as unchanged when the project
// already sits at that limit. The tolerance absorbs rounding noise: 120.00005 against 120 is no
// change.
bool EditorTempoDetection::changesProjectTempo(double bpm) const
{
    return std::abs(EditorTempo::clampTempo(bpm) - EditorTempo::clampTempo(session.project.tempo)) >= 0.0001;
}

} // namespace tramelo
