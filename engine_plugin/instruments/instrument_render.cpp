#include "engine_plugin/instruments/instrument_render.h"

#include "engine_plugin/engine/offline_export_render.h"
#include "engine_plugin/instruments/ads_envelope.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace tramelo_engine
{
using namespace tramelo::instruments;

namespace
{
constexpr double framesPerMs = instrumentRenderSampleRate / 1000.0;

InstrumentRenderNote normalised(InstrumentRenderNote note)
{
    note.pitch = std::clamp(note.pitch, 0, 127);
    note.startBeat = std::isfinite(note.startBeat) ? std::max(note.startBeat, 0.0) : 0.0;
    note.lengthBeats = std::isfinite(note.lengthBeats) ? std::max(note.lengthBeats, 0.0625) : 0.0625;
    note.velocity = std::isfinite(note.velocity) ? std::clamp(note.velocity, 0.0, 1.0) : 0.0;
    return note;
}

int roundedFrames(double value)
{
    return static_cast<int>(std::round(value));
}

// How often a note's frames look whether the render was asked to stop.
constexpr int cancelCheckFrames = 4096;

// False when the render was asked to stop before the note was complete.
bool renderNote(InstrumentProcessor& processor, const InstrumentRenderNote& note, double msPerBeat,
                juce::AudioBuffer<float>& buffer)
{
    const auto& p = processor.parameters();
    const int total = buffer.getNumSamples();
    const int start = roundedFrames(msPerBeat * note.startBeat * framesPerMs);
    const int held = std::max(1, roundedFrames(msPerBeat * note.lengthBeats * framesPerMs));
    const int attack = std::max(0, roundedFrames(p.attackMs * framesPerMs));
    const int decay = std::max(0, roundedFrames(p.decayMs * framesPerMs));
    const int release = std::max(0, roundedFrames(p.releaseMs * framesPerMs));
    const int voiceLength = held + release;
    const double frequency = 440.0 * std::pow(2.0, (note.pitch - 69) / 12.0);

    InstrumentVoiceState voice;
    voice.seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(note.pitch) * 97u + static_cast<std::uint32_t>(start) * 7u
                                           + static_cast<std::uint32_t>(voiceLength) * 13u);
    if (p.category != Bass)
    {
        voice.phase1 = ((note.pitch * 19) % 100) / 100.0;
        voice.phase2 = ((note.pitch * 37) % 100) / 100.0;
    }

    const double heldSeconds = held / instrumentRenderSampleRate;
    const double a = attack / instrumentRenderSampleRate;
    const double d = decay / instrumentRenderSampleRate;
    const double r = release / instrumentRenderSampleRate;
    const double k = p.category == Bass ? 3.0 : 5.0;
    const double m = std::clamp(p.stereoWidth * std::sin(0.23 * note.pitch + 0.013 * voice.seed), -0.95, 0.95);
    const float leftGain = static_cast<float>(std::sqrt((1.0 - m) / 2.0));
    const float rightGain = static_cast<float>(std::sqrt((1.0 + m) / 2.0));
    auto* left = buffer.getWritePointer(0);
    auto* right = buffer.getWritePointer(1);

    for (int i = 0; i < voiceLength && start + i < total; ++i)
    {
        if (i % cancelCheckFrames == 0 && renderJobCancelled())
            return false;
        const double t = i / instrumentRenderSampleRate;
        double env = 0.0;
        if (t < heldSeconds)
            env = adsEnvelope(t, a, d, p.sustainLevel);
        else if (r > 0.0)
            env = adsEnvelope(heldSeconds, a, d, p.sustainLevel) * (1.0 - (t - heldSeconds) / r);
        env = std::clamp(env, 0.0, 1.0);
        const double progress = voiceLength == 1 ? 1.0 : std::clamp(static_cast<double>(i) / (voiceLength - 1), 0.0, 1.0);
        const double s = processor.render(voice, note, i, voiceLength, frequency, progress, env);
        const double v = std::tanh((p.drive * k + 1.0) * s) * env * note.velocity * p.outputGain;
        left[start + i] += leftGain * static_cast<float>(v);
        right[start + i] += rightGain * static_cast<float>(v);
    }
    return true;
}
} // namespace

juce::AudioBuffer<float> renderInstrumentBuffer(const InstrumentRenderRequest& request)
{
    auto params = resolveInstrumentParams(request.instrumentId, request.instrumentName);
    applyInstrumentParamMap(params, request.params);
    auto processor = createInstrumentProcessor(params.category);
    processor->init(params, instrumentRenderSampleRate);

    const double bpm = std::isfinite(request.bpm) ? std::clamp(request.bpm, 1.0, 400.0) : 120.0;
    const double msPerBeat = 60000.0 / bpm;

    std::vector<InstrumentRenderNote> notes;
    notes.reserve(request.notes.size());
    double endBeat = 4.0;
    for (const auto& note : request.notes)
    {
        notes.push_back(normalised(note));
        endBeat = std::max(endBeat, notes.back().startBeat + notes.back().lengthBeats);
    }
    const double totalMs = std::max(endBeat * msPerBeat + params.releaseMs + 120.0, 1200.0);
    // Beats are unbounded: the length is checked as a double, before any
    // conversion to a frame count could overflow. Every note ends inside
    // it, so the notes' own frame counts fit an int too.
    const double frames = std::ceil(totalMs * framesPerMs);
    if (! (frames <= maximumInstrumentRenderSeconds * instrumentRenderSampleRate))
    {
        juce::Logger::writeToLog("Instrument render refused: its notes last longer than the "
                                 + juce::String(static_cast<int>(maximumInstrumentRenderSeconds))
                                 + " seconds a render may last");
        return {};
    }
    const int totalFrames = static_cast<int>(frames);

    juce::AudioBuffer<float> buffer(2, totalFrames);
    buffer.clear();
    // A render may take minutes: one asked to stop (its pool is going, or
    // the engine restarts) gives up rather than hold whoever waits for it.
    for (const auto& note : notes)
        if (! renderNote(*processor, note, msPerBeat, buffer))
            return {};

    const float peak = std::max(buffer.getMagnitude(0, 0, totalFrames), buffer.getMagnitude(1, 0, totalFrames));
    if (peak > 0.98f)
        buffer.applyGain(0.98f / peak);
    return buffer;
}

std::string renderInstrumentClip(const InstrumentRenderRequest& request)
{
    return renderInstrumentClip(request, ExportFileLayer::standard());
}

std::string renderInstrumentClip(const InstrumentRenderRequest& request, ExportFileLayer& files)
{
    const auto trimmed = juce::String::fromUTF8(request.outPath.c_str()).trim();
    if (trimmed.isEmpty() || !juce::File::isAbsolutePath(trimmed))
        return {};
    const juce::File target(trimmed);
    target.getParentDirectory().createDirectory();
    // A file we could not replace is refused before any work is done. A file
    // without write bits counts as read-only even for a user whose rights
    // would let the rename through.
    if (target.exists())
    {
        std::error_code error;
        const auto perms = std::filesystem::status(target.getFullPathName().toStdString(), error).permissions();
        const auto writeBits = std::filesystem::perms::owner_write | std::filesystem::perms::group_write
                             | std::filesystem::perms::others_write;
        if (error || target.isDirectory() || !target.hasWriteAccess() || (perms & writeBits) == std::filesystem::perms::none)
            return {};
    }

    const auto buffer = renderInstrumentBuffer(request);
    if (buffer.getNumSamples() == 0)
        return {};

    // Flushed before the rename: the project names the file once this returns,
    // so its bytes must outlive a power loss.
    const auto temporary = temporaryExportSibling(target);
    if (! writeCheckedWav(files, temporary, buffer, instrumentRenderSampleRate, 16) || renderJobCancelled()
        || ! files.replace(temporary, target))
    {
        files.discard(temporary);
        return {};
    }
    return target.getFullPathName().toStdString();
}

} // namespace tramelo_engine
