// Makes the demo projects shipped with the program: each a ".tramelo" bundle
// (project document, bundle metadata, FLAC audio) with its ".preview.json",
// plus "assets/AssetManifest.json" naming them, in every destination given.
//
// All audio is synthesised here. Nothing depends on the clock, the machine's
// locale or the order of a folder listing, and the FLAC encoder runs in its
// bit-exact mode, so two runs write the same bytes.
//
// usage: demo_generator <destination>...   (writes <destination>/assets/...)

#include "app/core/zip_archive.h"
#include "embedding/installed_program.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr int sampleRate = 44100;
constexpr double pi = 3.14159265358979323846;
constexpr int peaksPerClip = 48;
// 2026-01-01T00:00:00 UTC: a fixed creation time keeps the bytes stable.
constexpr std::int64_t createdAtMs = 1767225600000;

using Samples = std::vector<float>;

// A small linear congruential generator: the same noise on every machine.
struct Noise
{
    // Callers pass the generator by reference, so hits drawn from one Noise continue a single
    // sequence. Adding, removing or reordering a noisy call changes the sound of those after it.
    std::uint32_t state;
    float next()
    {
        // Unsigned arithmetic wraps at 2^32, which is the modulus the generator relies on.
        state = state * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, which a float holds exactly. The result lies in [-1,
        // 1): 0 gives -1, and 16777215 gives just under 1.
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

double noteHz(int midiNote)
{
    // MIDI note 69 is 440 Hz and each 12 notes double the frequency, so 57 gives 220 and 33 gives
    // 55. The 12.0 keeps the division from truncating to whole octaves.
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

void addKick(Samples& out, std::size_t at, float level)
{
    // The pitch falls from 155 Hz towards 45 Hz, so the phase is summed sample by sample.
    // Multiplying the current frequency by t would bend the sweep.
    double phase = 0.0;
    // Like the other voices, this adds to what is already in the buffer and stops at its end, so a
    // hit near the end is cut and the clip keeps its length.
    for (std::size_t i = 0; i < sampleRate / 4 && at + i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        phase += 2.0 * pi * (45.0 + 110.0 * std::exp(-t * 30.0)) / sampleRate;
        out[at + i] += level * static_cast<float>(std::sin(phase) * std::exp(-t * 9.0));
    }
}

void addHat(Samples& out, std::size_t at, float level, Noise& noise)
{
    float previous = 0.0f;
    // 2205 samples, or 50 ms, by which time the envelope has fallen to about 0.03.
    for (std::size_t i = 0; i < sampleRate / 20 && at + i < out.size(); ++i)
    {
        const float white = noise.next();
        const float high = white - previous; // a crude high-pass keeps it bright
        previous = white;
        out[at + i] += level * high * static_cast<float>(std::exp(-static_cast<double>(i) / sampleRate * 70.0));
    }
}

void addSnare(Samples& out, std::size_t at, float level, Noise& noise)
{
    for (std::size_t i = 0; i < sampleRate / 6 && at + i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        const double body = std::sin(2.0 * pi * 190.0 * t) * std::exp(-t * 25.0);
        // One noise value is drawn per sample, so the length of a hit also decides where the next
        // noisy voice starts in the sequence.
        out[at + i] += level * static_cast<float>(0.5 * body + 0.6 * noise.next() * std::exp(-t * 18.0));
    }
}

// A tone with a soft attack and an exponential release.
void addTone(Samples& out, std::size_t at, std::size_t length, double hz, float level,
             const std::function<double(double phase, double t)>& shape, double decay)
{
    for (std::size_t i = 0; i < length && at + i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        // The attack rises from 0 to 1 over the first 5 ms, which avoids a click at the start.
        const double attack = std::min(1.0, t * 200.0);
        // A linear fade over the last 882 samples (20 ms). The loop keeps i below length, so the
        // unsigned subtraction cannot wrap. If the buffer ends before length is reached, the fade
        // is cut off with the tone.
        const double release = std::min(1.0, static_cast<double>(length - i) / (sampleRate * 0.02));
        out[at + i] += level * static_cast<float>(shape(2.0 * pi * hz * t, t) * attack * release * std::exp(-t * decay));
    }
}

// A plucked string (Karplus-Strong), seeded from the same noise every time.
void addPluck(Samples& out, std::size_t at, double hz, float level, Noise& noise)
{
    // The line holds one period of the note, so its length sets the pitch: 261.63 Hz gives 168
    // values, the fraction being dropped. hz must be positive and no higher than the sample rate,
    // or the line would be empty and the modulo below would divide by zero.
    std::vector<float> line(static_cast<std::size_t>(sampleRate / hz));
    for (auto& value : line)
        value = noise.next();
    // A pluck rings for one second at most.
    for (std::size_t i = 0; i < sampleRate && at + i < out.size(); ++i)
    {
        const auto index = i % line.size();
        const auto following = (index + 1) % line.size();
        const float value = line[index];
        // Each pass averages neighbouring values, which dulls high harmonics first, and the two
        // factors of 0.497 sum to 0.994, so the string slowly dies away. The old value was read
        // beforehand because it is the one to be played.
        line[index] = 0.497f * (value + line[following]);
        out[at + i] += level * value;
    }
}

// The first three harmonics, with weights summing to 0.97. The unnamed time parameter is there to
// fit the shape callback of addTone.
double softSaw(double phase, double)
{
    return 0.6 * std::sin(phase) + 0.25 * std::sin(2.0 * phase) + 0.12 * std::sin(3.0 * phase);
}

double electricPiano(double phase, double t)
{
    // The phase modulation starts at depth 1.4 and fades with t, so a note begins bright and
    // settles into a plain sine.
    return std::sin(phase + 1.4 * std::exp(-t * 6.0) * std::sin(2.0 * phase));
}

std::size_t beatSample(double bpm, double beat)
{
    // Positions are worked out from the start of the clip, not added up step by step, so rounding
    // errors do not accumulate. At 96 bpm, beat 1 is 27562.5 samples and rounds to 27563.
    return static_cast<std::size_t>(std::llround(beat * 60.0 / bpm * sampleRate));
}

// Filled by position in the push_back calls below, so the order of the fields matters.
struct DemoClip
{
    std::string fileName; // ".flac" in the bundle
    std::string label;
    // Must be the rowId of a DemoRow in the same project, otherwise rowIndexOf throws.
    int rowId = 0;
    // Start of the clip within the project, in seconds and not in beats.
    double offsetSeconds = 0.0;
    Samples samples;
};

struct DemoRow
{
    int rowId = 0;
    std::string name;
    int iconId = 0;
    // Unsigned, because values such as 0xff5b8def exceed a signed 32-bit integer. The JSON gets
    // that one as the number 4284190191.
    std::uint32_t color = 0;
};

struct DemoProject
{
    // Names the bundle and its preview, so it must differ between projects, or a later one would
    // overwrite the earlier one's files.
    std::string fileStem;
    std::string name;
    double tempoBpm = 120.0;
    std::vector<DemoRow> rows;
    std::vector<DemoClip> clips;
};

Samples silence(double bpm, double beats)
{
    // The size chosen here fixes the clip's final length, since the voices write into the buffer
    // without growing it.
    return Samples(beatSample(bpm, beats), 0.0f);
}

// Sixteen beats at 96 bpm make drums and bass 10 seconds long, while the pad covers 5 seconds in
// the middle.
DemoProject nightDrive()
{
    constexpr double bpm = 96.0;
    DemoProject project { "Night Drive", "Night Drive", bpm, {}, {} };
    project.rows = { { 1, "Drums", 1, 0xff5b8def }, { 2, "Bass", 2, 0xffe0665c }, { 3, "Pad", 3, 0xff9a7be8 } };
    Noise noise { 7 };
    auto drums = silence(bpm, 16);
    for (int beat = 0; beat < 16; ++beat)
    {
        addKick(drums, beatSample(bpm, beat), beat % 2 == 0 ? 0.9f : 0.55f);
        addHat(drums, beatSample(bpm, beat + 0.5), 0.25f, noise);
        // Beats 2, 6, 10 and 14, the third beat of each bar.
        if (beat % 4 == 2)
            addSnare(drums, beatSample(bpm, beat), 0.45f, noise);
    }
    auto bass = silence(bpm, 16);
    const int bassNotes[] = { 33, 33, 36, 31 };
    // One root note per bar, repeated on eight eighths. Each tone lasts 0.45 of a beat against a
    // step of 0.5, so a short gap separates the notes.
    for (int bar = 0; bar < 4; ++bar)
        for (int eighth = 0; eighth < 8; ++eighth)
            addTone(bass, beatSample(bpm, bar * 4 + eighth * 0.5), beatSample(bpm, 0.45), noteHz(bassNotes[bar]), 0.4f, softSaw, 3.0);
    auto pad = silence(bpm, 8);
    for (const int note : { 57, 60, 64, 67 })
        addTone(pad, 0, pad.size(), noteHz(note), 0.12f, softSaw, 0.15);
    project.clips.push_back({ "drums.flac", "Drums", 1, 0.0, std::move(drums) });
    project.clips.push_back({ "bass.flac", "Bass", 2, 0.0, std::move(bass) });
    // The pad enters after one bar: 4 beats at 96 bpm are 2.5 seconds.
    project.clips.push_back({ "pad.flac", "Pad", 3, 4 * 60.0 / bpm, std::move(pad) });
    return project;
}

DemoProject sunriseKeys()
{
    constexpr double bpm = 120.0;
    DemoProject project { "Sunrise Keys", "Sunrise Keys", bpm, {}, {} };
    project.rows = { { 1, "Plucks", 4, 0xfff2b84b }, { 2, "Shaker", 1, 0xff4fc3a1 } };
    Noise noise { 11 };
    auto plucks = silence(bpm, 16);
    // Twelve notes in eighths. The 30 steps below play the figure two and a half times.
    const int arpeggio[] = { 60, 64, 67, 72, 67, 64, 62, 65, 69, 74, 69, 65 };
    for (int step = 0; step < 30; ++step)
        addPluck(plucks, beatSample(bpm, step * 0.5), noteHz(arpeggio[step % 12]), 0.5f, noise);
    auto shaker = silence(bpm, 16);
    // Sixty-four sixteenths fill the 16 beats, with every second one softer. The shaker draws on
    // the noise left after the plucks, so changing a pluck changes the shaker too.
    for (int step = 0; step < 64; ++step)
        addHat(shaker, beatSample(bpm, step * 0.25), step % 2 == 0 ? 0.18f : 0.1f, noise);
    project.clips.push_back({ "plucks.flac", "Plucks", 1, 0.0, std::move(plucks) });
    project.clips.push_back({ "shaker.flac", "Shaker", 2, 0.0, std::move(shaker) });
    return project;
}

DemoProject loFiSketch()
{
    constexpr double bpm = 84.0;
    DemoProject project { "Lo-Fi Sketch", "Lo-Fi Sketch", bpm, {}, {} };
    project.rows = { { 1, "Beat", 1, 0xffd98c5f }, { 2, "Keys", 4, 0xff6fa8dc } };
    Noise noise { 23 };
    auto beat = silence(bpm, 8);
    for (int step = 0; step < 8; ++step)
    {
        // Kicks fall on beats 0 and 4, and the one for step 5 is pushed half a beat late to 5.5,
        // where it meets the hat.
        if (step % 4 == 0 || step == 5)
            addKick(beat, beatSample(bpm, step + (step == 5 ? 0.5 : 0.0)), 0.8f);
        if (step % 2 == 1)
            addSnare(beat, beatSample(bpm, step), 0.35f, noise);
        addHat(beat, beatSample(bpm, step + 0.5), 0.15f, noise);
    }
    auto keys = silence(bpm, 8);
    const int chords[2][3] = { { 62, 65, 69 }, { 60, 64, 67 } };
    // Each chord holds for 3.8 of its 4 beats, so it has faded out before the next one starts.
    for (int half = 0; half < 2; ++half)
        for (const int note : chords[half])
            addTone(keys, beatSample(bpm, half * 4), beatSample(bpm, 3.8), noteHz(note), 0.16f, electricPiano, 0.6);
    project.clips.push_back({ "beat.flac", "Beat", 1, 0.0, std::move(beat) });
    project.clips.push_back({ "keys.flac", "Keys", 2, 0.0, std::move(keys) });
    return project;
}

// Keeps a mix of several layers out of clipping.
void limit(Samples& samples)
{
    // The peak of the whole clip is found first and one factor is then applied throughout, which
    // keeps the balance between layers. A peak of 1.9 halves every sample. Silent or empty clips
    // keep a peak of 0 and are left alone, so nothing is divided by zero.
    float peak = 0.0f;
    for (const float value : samples)
        peak = std::max(peak, std::fabs(value));
    if (peak > 0.95f)
        for (auto& value : samples)
            value *= 0.95f / peak;
}

std::string wavBytes(const Samples& samples)
{
    std::string bytes;
    // Writes the low bytes first, as WAV requires, whatever the machine's byte order: 44100 in
    // four bytes becomes 44 ac 00 00.
    const auto append = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    // Two bytes per sample. WAV sizes are 32-bit fields, so a clip must stay below 4 GiB.
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    bytes += "RIFF";
    // The RIFF size counts what follows this field: 36 header bytes plus the data, so 882036 for a
    // 10 second clip.
    append(36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    append(16, 4);
    append(1, 2); // PCM
    append(1, 2); // mono
    append(sampleRate, 4);
    // Bytes per second, followed by bytes per sample frame and bits per sample. All three depend
    // on the format being 16-bit mono and must change with it.
    append(sampleRate * 2, 4);
    append(2, 2);
    append(16, 2);
    bytes += "data";
    append(dataBytes, 4);
    // Clamping keeps the rounded value inside a signed 16-bit integer. A sample of -1 becomes
    // -32767 and is stored as 01 80.
    for (const float value : samples)
        append(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f))), 2);
    return bytes;
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (! in)
        throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    // The temporary file sits beside its target so that the rename stays within one file system.
    const auto temp = fs::path(file.string() + ".partial");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing before the check brings out errors from buffered data. A failed open shows up
        // here as well, because the stream keeps its error state.
        if (! out.flush())
            throw std::runtime_error("cannot write " + temp.string());
    }
    // Runs after the inner block has closed the stream. The target is replaced in one step, so a
    // reader sees either the old file or the complete new one.
    fs::rename(temp, file);
}

// Encodes every clip in one run of ffmpeg: starting the tool costs more than
// encoding a clip. Each output is bit-exact (no encoder name or other varying
// metadata), so the bytes do not depend on how the clips are grouped.
std::vector<std::string> encodeFlacs(const std::vector<const Samples*>& clips, const fs::path& scratch)
{
    // With -nostdin ffmpeg does not read from the console, and with -y it does not ask before
    // overwriting.
    std::vector<std::string> command { "ffmpeg", "-nostdin", "-loglevel", "error", "-y" };
    std::vector<fs::path> outputs;
    // All inputs come first. ffmpeg numbers them in the order given, so clip i becomes input i.
    for (std::size_t i = 0; i < clips.size(); ++i)
    {
        const auto wav = scratch / ("clip" + std::to_string(i) + ".wav");
        writeFile(wav, wavBytes(*clips[i]));
        command.insert(command.end(), { "-i", wav.string() });
        outputs.push_back(scratch / ("clip" + std::to_string(i) + ".flac"));
    }
    // ffmpeg applies output options to the next output file alone, so the full set is repeated for
    // each clip. The map option ties output i to input i, which keeps the returned list in the
    // order of clips.
    for (std::size_t i = 0; i < clips.size(); ++i)
        command.insert(command.end(), { "-map", std::to_string(i) + ":a", "-map_metadata", "-1", "-fflags", "+bitexact",
                                        "-flags:a", "+bitexact", "-c:a", "flac", "-compression_level", "8", outputs[i].string() });
    if (! tramelo::runInstalledProgram(command, 120000, false).has_value())
        throw std::runtime_error("ffmpeg could not encode the demo audio");
    // The results are read into memory because the scratch folder is removed later.
    std::vector<std::string> encoded;
    for (const auto& output : outputs)
        encoded.push_back(readFile(output));
    return encoded;
}

std::vector<double> peaks(const Samples& samples)
{
    std::vector<double> result;
    // At least 1, or a clip shorter than 48 samples would give a step of 0 and the loop would not
    // advance. Such a clip yields one peak per sample, and an empty one yields none.
    const auto bucket = std::max<std::size_t>(1, samples.size() / peaksPerClip);
    // The count limit drops the remainder of the division. For 441000 samples the bucket is 9187,
    // and the last 24 samples would otherwise form a 49th peak.
    for (std::size_t start = 0; start < samples.size() && result.size() < peaksPerClip; start += bucket)
    {
        float peak = 0.0f;
        for (std::size_t i = start; i < std::min(samples.size(), start + bucket); ++i)
            peak = std::max(peak, std::fabs(samples[i]));
        // Three decimals keep the preview small.
        result.push_back(std::round(peak * 1000.0) / 1000.0);
    }
    return result;
}

std::int64_t lengthMs(const Samples& samples)
{
    // Multiplies in 64 bits before dividing, so milliseconds survive the integer division, rounded
    // down: 252000 samples give 5714.
    return static_cast<std::int64_t>(samples.size()) * 1000 / sampleRate;
}

// Both the project document and the preview take their rows from here, so the two agree.
Json rowsJson(const DemoProject& project)
{
    Json rows = Json::array();
    for (const auto& row : project.rows)
        rows.push_back({ { "rowId", row.rowId }, { "name", row.name }, { "iconId", row.iconId }, { "kind", "audio" }, { "color", row.color } });
    return rows;
}

// Turns a row's id into its position in the rows array. They differ: id 3 in a list of 1, 2, 3 is
// index 2.
std::size_t rowIndexOf(const DemoProject& project, int rowId)
{
    for (std::size_t i = 0; i < project.rows.size(); ++i)
        if (project.rows[i].rowId == rowId)
            return i;
    throw std::logic_error("a demo clip names a missing row");
}

Json projectDocument(const DemoProject& project)
{
    Json tracks = Json::array();
    // Incremented before use, so ids start at demo-clip-1. They are unique within one project and
    // repeat in the next.
    int clipNumber = 0;
    for (const auto& clip : project.clips)
        tracks.push_back({ { "fileName", clip.fileName },
                           { "label", clip.label },
                           { "clipType", "audio" },
                           { "trimStartMs", 0 },
                           { "trimEndMs", lengthMs(clip.samples) },
                           { "offset", clip.offsetSeconds },
                           { "rowIndex", rowIndexOf(project, clip.rowId) },
                           { "rowId", clip.rowId },
                           { "clipId", "demo-clip-" + std::to_string(++clipNumber) } });
    Json document = Json::object();
    document["version"] = 6;
    document["name"] = project.name;
    document["nameConfirmed"] = true;
    document["createdAt"] = createdAtMs;
    document["lastOpenedAt"] = createdAtMs;
    document["tempoBpm"] = project.tempoBpm;
    document["timeSignature"] = { { "numerator", 4 }, { "denominator", 4 } };
    document["rows"] = rowsJson(project);
    document["tracks"] = std::move(tracks);
    return document;
}

// Carries the same placement and trim values as the project document, but with waveform peaks in
// place of the audio file name and clip id, so it can be drawn without opening the bundle.
Json previewDocument(const DemoProject& project)
{
    Json tracks = Json::array();
    for (const auto& clip : project.clips)
        tracks.push_back({ { "label", clip.label },
                           { "rowId", clip.rowId },
                           { "rowIndex", rowIndexOf(project, clip.rowId) },
                           { "offset", clip.offsetSeconds },
                           { "trimStartMs", 0 },
                           { "trimEndMs", lengthMs(clip.samples) },
                           { "waveformPeaks", peaks(clip.samples) } });
    return { { "name", project.name }, { "tempoBpm", project.tempoBpm }, { "rows", rowsJson(project) }, { "tracks", std::move(tracks) } };
}

// `flacs` holds the project's clips encoded, in the clips' order.
std::string bundleBytes(const DemoProject& project, const std::vector<std::string>& flacs)
{
    // The export time is a fixed text for the same reason as createdAtMs: a real clock would
    // change the bytes on each run.
    const Json meta = { { "bundleVersion", 2 },
                        { "audioMode", "flacLossless" },
                        { "exportedAt", "2026-01-01T00:00:00.000" },
                        { "hasCompatibilityAudio", false } };
    tramelo::zip::ZipWriter writer;
    writer.addFile("project.json", projectDocument(project).dump(2));
    writer.addFile("meta.json", meta.dump(2));
    // Clip i is paired with flacs[i], so both lists need the same length and order. The entry name
    // repeats the fileName recorded in project.json.
    for (std::size_t i = 0; i < project.clips.size(); ++i)
        writer.addFile("audio/" + project.clips[i].fileName, flacs[i], false); // FLAC is stored as is
    return writer.finish();
}

// A scratch folder of our own inside the first destination, never a shared
// temporary folder.
struct Scratch
{
    fs::path folder;
    explicit Scratch(const fs::path& parent)
    {
        // mkdtemp does not create missing parents, so the destination has to exist first.
        fs::create_directories(parent);
        // mkdtemp replaces the six X characters in place, so this must be a writable string.
        // Afterwards it holds the real folder name.
        auto pattern = (parent / ".demo_generator_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a scratch folder in " + parent.string());
        folder = pattern;
    }
    ~Scratch()
    {
        // The error_code overload does not throw for file system errors. An exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

} // namespace

// Returns 0 on success, 1 when generation fails and 2 when no destination is given.
int main(int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: demo_generator <destination>...\n";
        return 2;
    }
    try
    {
        // Declared inside the try block, so the folder is removed on success and also when an
        // exception leaves the block.
        const Scratch scratch { fs::path(argv[1]) };
        // Everything is built in memory before the first destination file is written, so a failed
        // encode leaves the existing demo files untouched.
        std::vector<std::pair<std::string, std::string>> files; // asset path, bytes
        Json manifest = Json::object();
        std::vector<DemoProject> projects { nightDrive(), sunriseKeys(), loFiSketch() };
        std::vector<const Samples*> clips;
        // The pointers stay valid because neither projects nor their clip lists change size
        // afterwards.
        for (auto& project : projects)
            for (auto& clip : project.clips)
            {
                // Limiting comes before both encoding and the preview, so the peaks describe the
                // audio that is shipped.
                limit(clip.samples);
                clips.push_back(&clip.samples);
            }
        const auto flacs = encodeFlacs(clips, scratch.folder);
        auto nextFlac = flacs.begin();
        for (const auto& project : projects)
        {
            // Takes this project's share of the flat list. With 3, 2 and 2 clips, the slices start
            // at 0, 3 and 5.
            const std::vector<std::string> projectFlacs(nextFlac, nextFlac + static_cast<std::ptrdiff_t>(project.clips.size()));
            nextFlac += static_cast<std::ptrdiff_t>(project.clips.size());
            const auto assetPath = "assets/demo_projects/" + project.fileStem + ".tramelo";
            files.emplace_back(assetPath, bundleBytes(project, projectFlacs));
            files.emplace_back(assetPath + ".preview.json", previewDocument(project).dump(2));
            manifest[assetPath] = Json::array({ assetPath });
            manifest[assetPath + ".preview.json"] = Json::array({ assetPath + ".preview.json" });
        }
        // Added last, so in each destination the manifest is written after the files it names.
        files.emplace_back("assets/AssetManifest.json", manifest.dump(2));
        for (int i = 1; i < argc; ++i)
            for (const auto& [assetPath, bytes] : files)
                writeFile(fs::path(argv[i]) / assetPath, bytes);
        return 0;
    }
    catch (const std::exception& failure)
    {
        std::cerr << "demo_generator: " << failure.what() << "\n";
        return 1;
    }
}
