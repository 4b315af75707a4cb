// The hosting tests' plug-ins, written straight against the VST3 interfaces:
// a gain effect, a bar-synced gate, an instrument, a crasher (also built on a
// C++ runtime of its own), a crashing instrument, one that hangs while its
// module is loaded and one that hangs as it is unloaded. They are one binary copied into one bundle
// each; which one it is follows from the name of the bundle it was loaded
// from. The crashers crash where the environment variable TRAMELO_TEST_CRASH_AT
// says: "load" (its module is loaded, so a scan crashes), "create" (an
// instance is made), "prepare" (it is made active to play), "process" (it
// processes audio) or, by default, "restore" (its state is restored). The same
// setting makes them misbehave without crashing, as real plug-ins do: "nan" or
// "infinity" (what they output), "latency" (their latency grows once they
// process, though they delay nothing), "look-ahead" (they report a latency of
// 2400 samples from the start and delay their output by it), "absurd-latency"
// (they report a latency of 2^31 - 1 samples and delay nothing), "mono" (they
// refuse any bus layout but mono), "rate" (they refuse every rate but
// 44100 Hz and then process nothing), "initialise" or
// "activate" (those calls answer an error), "throw-create" or "throw-process"
// (a C++ exception leaves the call), "empty-state" or "huge-state" (their
// state is zero bytes or 16 MiB), "fail-get-state" (asked for its state, it
// writes part of it and answers an error), "slow" (each process call takes
// 50 ms), "fp-environment" (making an instance, restoring its state and each
// process call put the floating-point environment back to its default, denormals supported,
// and round upward, leaving it so) and "hang-create" (making an instance never ends).
//
// What a host reads of them (class ids, parameter ids and texts, the state's
// layout with its trailing bypass record, the editor's size) is laid out as
// plug-ins made with JUCE's VST3 wrapper lay it out, so that the state a host
// saved stays readable and the identities it derives stay the same.
#include "tests/vst3_plugins/embedded_window.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Steinberg
{
DEF_CLASS_IID(IPlugView)
}

namespace
{
using namespace Steinberg;

enum class Kind
{
    gainEffect,
    barGate,
    instrument,
    crasher,
    crashingInstrument,
    hanger,
    unloadHanger,
};

struct Role
{
    const char* name;
    uint32 code;
    Kind kind;
};

constexpr Role roles[] = {
    { "Tramelo Test Gain", 0x5467616e /* Tgan */, Kind::gainEffect },
    { "Tramelo Test Bar Gate", 0x54626774 /* Tbgt */, Kind::barGate },
    { "Tramelo Test Instrument", 0x54696e73 /* Tins */, Kind::instrument },
    { "Tramelo Test Crasher", 0x54637261 /* Tcra */, Kind::crasher },
    { "Tramelo Test Crashing Instrument", 0x54636973 /* Tcis */, Kind::crashingInstrument },
    { "Tramelo Test Hanger", 0x54686e67 /* Thng */, Kind::hanger },
    { "Tramelo Test Unload Hanger", 0x54756e68 /* Tunh */, Kind::unloadHanger },
    // Built on a C++ runtime of its own (see CMakeLists.txt), as some are shipped.
    { "Tramelo Test Foreign Crasher", 0x54666372 /* Tfcr */, Kind::crasher },
};

// Read on first use, which may be while the module is being loaded: its own
// file is known from then on.
const Role& role()
{
    static const Role& found = []() -> const Role& {
        Dl_info info {};
        if (dladdr(reinterpret_cast<void*>(&role), &info) != 0 && info.dli_fname != nullptr)
        {
            // <bundle>.vst3/Contents/<arch>-linux/<bundle>.so
            std::string file = info.dli_fname;
            file = file.substr(file.find_last_of('/') + 1);
            file = file.substr(0, file.rfind(".so"));
            for (const auto& candidate : roles)
                if (file == candidate.name)
                    return candidate;
        }
        // A bundle under another name is a broken fixture: fail where it shows.
        std::abort();
    }();
    return found;
}

bool isInstrument() { return role().kind == Kind::instrument || role().kind == Kind::crashingInstrument; }

bool crashesAt(const char* point)
{
    if (role().kind != Kind::crasher && role().kind != Kind::crashingInstrument)
        return false;
    const char* chosen = std::getenv("TRAMELO_TEST_CRASH_AT");
    return std::strcmp(chosen != nullptr ? chosen : "restore", point) == 0;
}

bool misbehaves(const char* how) { return crashesAt(how); }

void leaveDefaultFloatEnvironment()
{
    std::fesetenv(FE_DFL_ENV);
    std::fesetround(FE_UPWARD);
}

// The bar gate's opening at one sample of a block: open through the first
// beat of each bar, closed for the rest, as the host's metre, bar start and
// musical position place them; open throughout when the host reports none.
float barGateAt(const Vst::ProcessContext* context, int sample)
{
    using Context = Vst::ProcessContext;
    constexpr uint32 needed =
        Context::kTempoValid | Context::kTimeSigValid | Context::kBarPositionValid | Context::kProjectTimeMusicValid;
    if (context == nullptr || (context->state & needed) != needed || context->sampleRate <= 0.0
        || context->timeSigNumerator <= 0 || context->timeSigDenominator <= 0)
        return 1.0f;
    const double beat = 4.0 / context->timeSigDenominator;
    const double quarters = context->projectTimeMusic + sample * context->tempo / (60.0 * context->sampleRate);
    // A block may run past the bar it started in.
    const double inBar = std::fmod(quarters - context->barPositionMusic, beat * context->timeSigNumerator);
    return inBar < beat ? 1.0f : 0.0f;
}

struct CrashWhenLoaded
{
    CrashWhenLoaded()
    {
        if (crashesAt("load"))
            std::raise(SIGSEGV);
    }
} crashWhenLoaded;

// Loading the module is the first thing a scan does.
struct HangWhileLoaded
{
    HangWhileLoaded()
    {
        while (role().kind == Kind::hanger)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
} hangWhileLoaded;

constexpr const char* vendor = "Tramelo Tests";
constexpr const char* version = "1.2.3";
constexpr uint32 makerCode = 0x54726d74; // Trmt

// The class id carries the maker's and the plug-in's codes; hosts derive the
// plug-in's identity from it.
void getClassId(TUID out)
{
    const TUID id = INLINE_UID(0xABCDEF01, 0x9182FAEB, makerCode, role().code);
    std::memcpy(out, id, sizeof(TUID));
}

void copyText(Vst::String128 out, const char* text)
{
    std::size_t i = 0;
    for (; text[i] != 0 && i < 127; ++i)
        out[i] = static_cast<Vst::TChar>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

// Only ASCII matters to what the parameters read from text.
std::string narrowText(const Vst::TChar* text)
{
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text)
        narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
    return narrow;
}

double clampNormalised(double value) { return std::clamp(value, 0.0, 1.0); }

// The "Gain" parameter: 0..2 in steps of 0.01, 1 by default. A host
// normalises it linearly and reads plain values as normalised ones.
namespace gain
{
constexpr Vst::ParamID id = 3165055; // the hash of its name "gain"
constexpr float maximum = 2.0f;
constexpr float step = 0.01f;

float snapped(float plain)
{
    plain = step * std::floor(plain / step + 0.5f);
    return plain <= 0.0f ? 0.0f : std::min(plain, maximum);
}

float fromNormalised(double normalised) { return snapped(static_cast<float>(clampNormalised(normalised)) * maximum); }
double toNormalised(float plain) { return clampNormalised(snapped(plain) / maximum); }
} // namespace gain

// The bypass a host switches when it bypasses the plug-in.
namespace bypass
{
constexpr Vst::ParamID id = 0x62797073; // byps
bool isOn(double normalised) { return normalised >= 0.5; }
} // namespace bypass

// The component's state: the plain gain as a little-endian float, then the
// bypass record behind eight zero bytes, its size and a closing mark.
namespace state
{
constexpr char mark[] = "JUCEPrivateData";
constexpr std::size_t markSize = sizeof(mark) - 1;

// The bypass record: a tree named by the mark with one boolean property.
constexpr std::size_t recordSize = 29;

std::array<unsigned char, recordSize> bypassRecord(bool on)
{
    std::array<unsigned char, recordSize> record {};
    std::memcpy(record.data(), mark, sizeof(mark)); // with its closing zero
    record[16] = 1;                                  // one property
    record[17] = 1;
    std::memcpy(record.data() + 18, "Bypass", 7);
    record[25] = 1;                                  // a boolean
    record[26] = 1;
    record[27] = on ? 2 : 3;
    record[28] = 0;                                  // no children
    return record;
}

void append(std::vector<unsigned char>& bytes, const unsigned char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(data[i]);
}

void appendLittleEndian(std::vector<unsigned char>& bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

std::uint64_t readLittleEndian(const unsigned char* bytes, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

std::vector<unsigned char> write(float gainPlain, bool bypassed)
{
    std::vector<unsigned char> bytes;
    std::uint32_t gainBits = 0;
    std::memcpy(&gainBits, &gainPlain, sizeof(gainBits));
    appendLittleEndian(bytes, gainBits, 4);
    appendLittleEndian(bytes, 0, 8);
    const auto record = bypassRecord(bypassed);
    append(bytes, record.data(), record.size());
    appendLittleEndian(bytes, record.size(), 8);
    append(bytes, reinterpret_cast<const unsigned char*>(mark), markSize);
    return bytes;
}

struct Read
{
    std::size_t ownSize = 0; // the bytes before the bypass record
    float gainPlain = 0.0f;  // when ownSize is at least 4
    int bypassed = -1;       // -1: no readable record
};

Read read(const std::vector<unsigned char>& bytes)
{
    Read result;
    std::size_t size = bytes.size();
    if (size >= markSize + 8 && std::memcmp(bytes.data() + size - markSize, mark, markSize) == 0)
    {
        const auto storedSize = readLittleEndian(bytes.data() + size - markSize - 8, 8);
        if (storedSize + markSize + 16 > size)
            return result;
        size -= static_cast<std::size_t>(storedSize) + markSize + 8;
        const auto matches = [&](bool on) {
            const auto record = bypassRecord(on);
            return storedSize == record.size() && std::memcmp(bytes.data() + size, record.data(), record.size()) == 0;
        };
        if (matches(true))
            result.bypassed = 1;
        else if (matches(false))
            result.bypassed = 0;
        size -= 8;
    }
    result.ownSize = size;
    if (size >= 4)
    {
        const auto gainBits = static_cast<std::uint32_t>(readLittleEndian(bytes.data(), 4));
        std::memcpy(&result.gainPlain, &gainBits, sizeof(gainBits));
    }
    return result;
}
} // namespace state

// A component that is its own edit controller inherits a getState and a
// setState from each. These keep the two apart: the component's carry the
// plug-in's state, the controller's none, so hosts store the state once.
class ComponentStateMethods : public Vst::IComponent
{
public:
    tresult PLUGIN_API getState(IBStream* stream) final { return writeState(stream); }
    tresult PLUGIN_API setState(IBStream* stream) final { return readState(stream); }

protected:
    virtual tresult writeState(IBStream* stream) = 0;
    virtual tresult readState(IBStream* stream) = 0;
};

class ControllerStateMethods : public Vst::IEditController
{
public:
    tresult PLUGIN_API getState(IBStream*) final { return kNotImplemented; }
    tresult PLUGIN_API setState(IBStream*) final { return kNotImplemented; }
};

class TestPlugin;

// Counted as COM counts: an object starts with one reference, its creator's.
template <typename Object>
class References
{
public:
    uint32 add() { return ++count; }
    uint32 release(Object* object)
    {
        const auto left = --count;
        if (left == 0)
            delete object;
        return left;
    }

private:
    std::atomic<uint32> count { 1 };
};

// The editor: as large as a generic editor of one parameter, resizable by the
// host, drawn as a plain window of its own.
class EditorView final : public IPlugView
{
public:
    explicit EditorView(TestPlugin& owner);
    ~EditorView();

    tresult PLUGIN_API queryInterface(const TUID wanted, void** object) override
    {
        if (FUnknownPrivate::iidEqual(wanted, FUnknown::iid) || FUnknownPrivate::iidEqual(wanted, IPlugView::iid))
        {
            addRef();
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return references.add(); }
    uint32 PLUGIN_API release() override { return references.release(this); }

    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override
    {
        return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
    }

    tresult PLUGIN_API attached(void* parent, FIDString type) override
    {
        if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue || window != nullptr)
            return kResultFalse;
        auto made = std::make_unique<tramelo_test_plugin::EmbeddedWindow>(reinterpret_cast<std::uintptr_t>(parent),
                                                                          size.getWidth(), size.getHeight());
        if (! made->isOpen())
            return kResultFalse;
        window = std::move(made);
        return kResultOk;
    }

    tresult PLUGIN_API removed() override
    {
        window.reset();
        return kResultOk;
    }

    tresult PLUGIN_API onWheel(float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp(char16, int16, int16) override { return kResultFalse; }

    tresult PLUGIN_API getSize(ViewRect* out) override
    {
        if (out == nullptr)
            return kResultFalse;
        *out = size;
        return kResultTrue;
    }

    tresult PLUGIN_API onSize(ViewRect* newSize) override
    {
        if (newSize == nullptr)
            return kResultFalse;
        size = ViewRect(0, 0, newSize->getWidth(), newSize->getHeight());
        if (window != nullptr)
            window->resize(size.getWidth(), size.getHeight());
        return kResultTrue;
    }

    tresult PLUGIN_API onFocus(TBool) override { return kResultFalse; }
    tresult PLUGIN_API setFrame(IPlugFrame*) override { return kResultTrue; }
    tresult PLUGIN_API canResize() override { return kResultTrue; }
    // Any size goes: the editor sets no limits.
    tresult PLUGIN_API checkSizeConstraint(ViewRect* rect) override { return rect != nullptr ? kResultTrue : kResultFalse; }

private:
    References<EditorView> references;
    TestPlugin& owner;
    ViewRect size { 0, 0, 428, 125 };
    std::unique_ptr<tramelo_test_plugin::EmbeddedWindow> window;
};

class TestPlugin final : public ComponentStateMethods, public Vst::IAudioProcessor, public ControllerStateMethods
{
public:
    TestPlugin()
    {
        if (crashesAt("create"))
            std::raise(SIGSEGV);
        while (misbehaves("hang-create"))
            std::this_thread::sleep_for(std::chrono::seconds(1));
        if (misbehaves("throw-create"))
            throw std::runtime_error("the test plug-in refuses to be made");
        if (misbehaves("mono"))
            inputArrangement = outputArrangement = Vst::SpeakerArr::kMono;
        if (misbehaves("fp-environment"))
            leaveDefaultFloatEnvironment();
    }

    // Reference counting and interfaces.
    tresult PLUGIN_API queryInterface(const TUID wanted, void** object) override
    {
        FUnknown* found = nullptr;
        if (FUnknownPrivate::iidEqual(wanted, FUnknown::iid) || FUnknownPrivate::iidEqual(wanted, IPluginBase::iid)
            || FUnknownPrivate::iidEqual(wanted, Vst::IComponent::iid))
            found = static_cast<Vst::IComponent*>(this);
        else if (FUnknownPrivate::iidEqual(wanted, Vst::IAudioProcessor::iid))
            found = static_cast<Vst::IAudioProcessor*>(this);
        else if (FUnknownPrivate::iidEqual(wanted, Vst::IEditController::iid))
            found = static_cast<Vst::IEditController*>(this);
        *object = found;
        if (found == nullptr)
            return kNoInterface;
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return references.add(); }
    uint32 PLUGIN_API release() override { return references.release(this); }

    tresult PLUGIN_API initialize(FUnknown*) override { return misbehaves("initialise") ? kInternalError : kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }

    // The component.
    tresult PLUGIN_API getControllerClassId(TUID) override { return kNotImplemented; }
    tresult PLUGIN_API setIoMode(Vst::IoMode) override { return kNotImplemented; }

    int32 PLUGIN_API getBusCount(Vst::MediaType type, Vst::BusDirection direction) override
    {
        if (type == Vst::kAudio)
            return direction == Vst::kOutput || ! isInstrument() ? 1 : 0;
        if (type == Vst::kEvent)
            return direction == Vst::kInput && isInstrument() ? 1 : 0;
        return 0;
    }

    tresult PLUGIN_API getBusInfo(Vst::MediaType type, Vst::BusDirection direction, int32 index, Vst::BusInfo& bus) override
    {
        if (index != 0 || index >= getBusCount(type, direction))
            return kResultFalse;
        bus.mediaType = type;
        bus.direction = direction;
        bus.busType = Vst::kMain;
        bus.flags = Vst::BusInfo::kDefaultActive;
        if (type == Vst::kEvent)
        {
            bus.channelCount = 16;
            copyText(bus.name, "MIDI Input");
            return kResultTrue;
        }
        bus.channelCount = Vst::SpeakerArr::getChannelCount(arrangement(direction));
        copyText(bus.name, direction == Vst::kInput ? "Input" : "Output");
        return kResultTrue;
    }

    tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo&, Vst::RoutingInfo&) override { return kNotImplemented; }

    tresult PLUGIN_API activateBus(Vst::MediaType type, Vst::BusDirection direction, int32 index, TBool state) override
    {
        if (index != 0 || index >= getBusCount(type, direction))
            return kResultFalse;
        if (type == Vst::kEvent)
            midiInputOn = state != 0;
        return kResultTrue;
    }

    tresult PLUGIN_API setActive(TBool state) override
    {
        if (state != 0 && crashesAt("prepare"))
            std::raise(SIGSEGV);
        if (state != 0 && misbehaves("activate"))
            return kResultFalse;
        active = state != 0;
        if (active)
        {
            phase = 0.0;
            lookAhead.clear();
        }
        return kResultOk;
    }

    // The processor.
    tresult PLUGIN_API setBusArrangements(Vst::SpeakerArrangement* inputs, int32 inputCount,
                                          Vst::SpeakerArrangement* outputs, int32 outputCount) override
    {
        if (active || inputCount > getBusCount(Vst::kAudio, Vst::kInput)
            || outputCount > getBusCount(Vst::kAudio, Vst::kOutput))
            return kResultFalse;
        if (misbehaves("mono")
            && ((inputCount > 0 && inputs[0] != Vst::SpeakerArr::kMono)
                || (outputCount > 0 && outputs[0] != Vst::SpeakerArr::kMono)))
            return kResultFalse;
        if (inputCount > 0)
            inputArrangement = inputs[0];
        if (outputCount > 0)
            outputArrangement = outputs[0];
        return kResultTrue;
    }

    tresult PLUGIN_API getBusArrangement(Vst::BusDirection direction, int32 index, Vst::SpeakerArrangement& out) override
    {
        if (index != 0 || index >= getBusCount(Vst::kAudio, direction))
            return kResultFalse;
        out = arrangement(direction);
        return kResultTrue;
    }

    tresult PLUGIN_API canProcessSampleSize(int32 size) override { return size == Vst::kSample32 ? kResultTrue : kResultFalse; }
    uint32 PLUGIN_API getLatencySamples() override
    {
        if (misbehaves("absurd-latency"))
            return 0x7FFFFFFF;
        return misbehaves("look-ahead") ? LookAhead::samples : latency.load();
    }

    tresult PLUGIN_API setupProcessing(Vst::ProcessSetup& setup) override
    {
        setUp = ! misbehaves("rate") || setup.sampleRate == 44100.0;
        return setUp ? canProcessSampleSize(setup.symbolicSampleSize) : kResultFalse;
    }

    tresult PLUGIN_API setProcessing(TBool) override { return kResultTrue; }

    tresult PLUGIN_API process(Vst::ProcessData& data) override
    {
        if (data.inputParameterChanges != nullptr)
            applyParameterChanges(*data.inputParameterChanges);
        // Nothing to process: the host only passes parameter changes.
        if (data.numSamples == 0 && data.numInputs == 0 && data.numOutputs == 0)
            return kResultTrue;
        if (data.symbolicSampleSize != Vst::kSample32)
            return kResultFalse;
        if (crashesAt("process"))
            std::raise(SIGSEGV);
        if (misbehaves("throw-process"))
            throw std::runtime_error("the test plug-in fails to process");
        if (misbehaves("slow"))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (misbehaves("fp-environment"))
            leaveDefaultFloatEnvironment();
        // Refused its rate or never made active, it processes nothing.
        if (! setUp || (misbehaves("activate") && ! active))
            return kResultFalse;
        if (data.numOutputs < 1 || data.outputs == nullptr || data.outputs[0].channelBuffers32 == nullptr)
            return kResultTrue;

        const auto& out = data.outputs[0];
        const int samples = std::max(0, data.numSamples);
        if (misbehaves("latency") && latency == 0 && handler != nullptr)
        {
            latency = 128;
            handler->restartComponent(Vst::kLatencyChanged);
        }
        if (misbehaves("nan") || misbehaves("infinity"))
        {
            const float value = misbehaves("nan") ? std::numeric_limits<float>::quiet_NaN()
                                                  : std::numeric_limits<float>::infinity();
            for (int32 channel = 0; channel < out.numChannels; ++channel)
                std::fill_n(out.channelBuffers32[channel], samples, value);
            return kResultTrue;
        }
        if (isInstrument())
        {
            for (int32 channel = 0; channel < out.numChannels; ++channel)
                std::fill_n(out.channelBuffers32[channel], samples, 0.0f);
            // Bypassed, the instrument is silent and hears no notes.
            if (! bypass::isOn(bypassValue))
                renderNotes(midiInputOn ? data.inputEvents : nullptr, out, samples);
            return kResultTrue;
        }

        const bool hasInput = data.numInputs > 0 && data.inputs != nullptr && data.inputs[0].channelBuffers32 != nullptr;
        const float factor = bypass::isOn(bypassValue) ? 1.0f : gainPlain.load();
        for (int32 channel = 0; channel < out.numChannels; ++channel)
        {
            auto* target = out.channelBuffers32[channel];
            if (! hasInput || channel >= data.inputs[0].numChannels)
            {
                std::fill_n(target, samples, 0.0f);
                continue;
            }
            const auto* source = data.inputs[0].channelBuffers32[channel];
            for (int i = 0; i < samples; ++i)
                target[i] = source[i] * factor
                            * (role().kind == Kind::barGate ? barGateAt(data.processContext, i) : 1.0f);
        }
        if (misbehaves("look-ahead"))
            lookAhead.delay(out, samples);
        return kResultTrue;
    }

    uint32 PLUGIN_API getTailSamples() override { return Vst::kNoTail; }

    // The edit controller.
    tresult PLUGIN_API setComponentState(IBStream*) override { return kResultOk; } // one object: nothing to copy

    int32 PLUGIN_API getParameterCount() override { return 2; }

    tresult PLUGIN_API getParameterInfo(int32 index, Vst::ParameterInfo& info) override
    {
        if (index < 0 || index > 1)
            return kResultFalse;
        info = {};
        const bool isGain = index == 0;
        info.id = isGain ? gain::id : bypass::id;
        copyText(info.title, isGain ? "Gain" : "Bypass");
        copyText(info.shortTitle, isGain ? "Gain" : "Bypass");
        copyText(info.units, "");
        info.stepCount = isGain ? 0 : 1;
        info.defaultNormalizedValue = isGain ? gain::toNormalised(1.0f) : 0.0;
        info.unitId = Vst::kRootUnitId;
        info.flags = Vst::ParameterInfo::kCanAutomate | (isGain ? 0 : Vst::ParameterInfo::kIsBypass);
        return kResultTrue;
    }

    tresult PLUGIN_API getParamStringByValue(Vst::ParamID id, Vst::ParamValue value, Vst::String128 text) override
    {
        if (id == bypass::id)
        {
            copyText(text, bypass::isOn(value) ? "On" : "Off");
            return kResultTrue;
        }
        if (id != gain::id)
            return kResultFalse;
        char printed[32];
        std::snprintf(printed, sizeof(printed), "%.2f", static_cast<double>(gain::fromNormalised(value)));
        copyText(text, printed);
        return kResultTrue;
    }

    tresult PLUGIN_API getParamValueByString(Vst::ParamID id, Vst::TChar* text, Vst::ParamValue& value) override
    {
        const auto narrow = narrowText(text);
        if (id == bypass::id)
        {
            std::string lower = narrow;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
            if (lower == "on" || lower == "yes" || lower == "true")
                value = 1.0;
            else if (lower == "off" || lower == "no" || lower == "false")
                value = 0.0;
            else
                value = std::strtol(narrow.c_str(), nullptr, 10) != 0 ? 1.0 : 0.0;
            return kResultTrue;
        }
        if (id != gain::id)
            return kResultFalse;
        const float plain = static_cast<float>(std::strtod(narrow.c_str(), nullptr));
        value = gain::toNormalised(std::isfinite(plain) ? plain : 0.0f);
        return kResultTrue;
    }

    Vst::ParamValue PLUGIN_API normalizedParamToPlain(Vst::ParamID, Vst::ParamValue value) override { return value; }
    Vst::ParamValue PLUGIN_API plainParamToNormalized(Vst::ParamID, Vst::ParamValue value) override { return value; }

    Vst::ParamValue PLUGIN_API getParamNormalized(Vst::ParamID id) override
    {
        if (id == gain::id)
            return gainNormalised;
        if (id == bypass::id)
            return bypassValue;
        return 0.0;
    }

    tresult PLUGIN_API setParamNormalized(Vst::ParamID id, Vst::ParamValue value) override
    {
        if (id != gain::id && id != bypass::id)
            return kResultFalse;
        setParameter(id, clampNormalised(value));
        return kResultOk;
    }

    // The host's own object, which outlives the plug-in: kept without a reference.
    tresult PLUGIN_API setComponentHandler(Vst::IComponentHandler* host) override
    {
        handler = host;
        return kResultOk;
    }

    // One editor at a time.
    IPlugView* PLUGIN_API createView(FIDString name) override
    {
        if (name == nullptr || std::strcmp(name, Vst::ViewType::kEditor) != 0 || openView != nullptr)
            return nullptr;
        openView = new EditorView(*this);
        return openView;
    }

    void viewClosed() { openView = nullptr; }

protected:
    tresult writeState(IBStream* stream) override
    {
        if (stream == nullptr)
            return kInvalidArgument;
        if (misbehaves("empty-state"))
            return kResultOk;
        auto bytes = state::write(gainPlain, bypass::isOn(bypassValue));
        if (misbehaves("fail-get-state"))
        {
            stream->write(bytes.data(), 4, nullptr);
            return kInternalError;
        }
        if (misbehaves("huge-state"))
            bytes.insert(bytes.begin() + 4, std::size_t { 16 } << 20, 0x5a);
        return stream->write(const_cast<unsigned char*>(bytes.data()), static_cast<int32>(bytes.size()), nullptr);
    }

    tresult readState(IBStream* stream) override
    {
        if (stream == nullptr)
            return kInvalidArgument;
        if (stream->seek(0, IBStream::kIBSeekSet, nullptr) != kResultTrue)
            return kResultFalse;
        std::vector<unsigned char> bytes;
        std::array<unsigned char, 4096> chunk {};
        for (;;)
        {
            int32 read = 0;
            if (stream->read(chunk.data(), static_cast<int32>(chunk.size()), &read) != kResultOk || read <= 0)
                break;
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + read);
        }
        if (bytes.empty())
            return kResultFalse;

        const auto read = state::read(bytes);
        if (read.bypassed >= 0)
            bypassValue = read.bypassed != 0 ? 1.0 : 0.0;
        if (read.ownSize > 0 && crashesAt("restore"))
            std::raise(SIGSEGV);
        if (misbehaves("fp-environment"))
            leaveDefaultFloatEnvironment();
        if (read.ownSize >= 4)
        {
            gainPlain = gain::snapped(read.gainPlain);
            gainNormalised = gain::toNormalised(gainPlain);
        }
        return kResultTrue;
    }

private:
    Vst::SpeakerArrangement arrangement(Vst::BusDirection direction) const
    {
        return direction == Vst::kInput ? inputArrangement : outputArrangement;
    }

    void setParameter(Vst::ParamID id, double normalised)
    {
        if (id == gain::id)
        {
            gainNormalised = normalised;
            gainPlain = gain::fromNormalised(normalised);
        }
        else if (id == bypass::id)
            bypassValue = normalised;
    }

    // A block's changes take effect from its start: each parameter's last value counts.
    void applyParameterChanges(Vst::IParameterChanges& changes)
    {
        for (int32 i = 0; i < changes.getParameterCount(); ++i)
        {
            auto* queue = changes.getParameterData(i);
            if (queue == nullptr || queue->getPointCount() < 1)
                continue;
            int32 offset = 0;
            Vst::ParamValue value = 0.0;
            if (queue->getPoint(queue->getPointCount() - 1, offset, value) == kResultTrue)
                setParameter(queue->getParameterId(), clampNormalised(value));
        }
    }

    // A square wave while any note is held, from each event's own sample on:
    // enough to hear when MIDI arrived. Events come in time order.
    void renderNotes(Vst::IEventList* events, const Vst::AudioBusBuffers& out, int samples)
    {
        const float level = 0.25f * gainPlain.load();
        int sample = 0;
        const auto renderUntil = [&](int end) {
            for (; sample < end; ++sample)
            {
                phase = std::fmod(phase + 0.01, 1.0);
                if (notesHeld > 0)
                    for (int32 channel = 0; channel < out.numChannels; ++channel)
                        out.channelBuffers32[channel][sample] = phase < 0.5 ? level : -level;
            }
        };
        const int32 count = events != nullptr ? events->getEventCount() : 0;
        for (int32 i = 0; i < count; ++i)
        {
            Vst::Event event {};
            if (events->getEvent(i, event) != kResultOk)
                continue;
            renderUntil(std::clamp(event.sampleOffset, 0, samples));
            // A note-on of velocity 0 in MIDI terms ends a note.
            const bool noteOn = event.type == Vst::Event::kNoteOnEvent && std::lround(event.noteOn.velocity * 127.0f) > 0;
            const bool noteOff = event.type == Vst::Event::kNoteOffEvent
                                 || (event.type == Vst::Event::kNoteOnEvent && ! noteOn);
            if (noteOn)
                ++notesHeld;
            else if (noteOff && notesHeld > 0)
                --notesHeld;
        }
        renderUntil(samples);
    }

    References<TestPlugin> references;
    std::atomic<float> gainPlain { 1.0f };
    std::atomic<double> gainNormalised { gain::toNormalised(1.0f) };
    std::atomic<double> bypassValue { 0.0 };
    Vst::SpeakerArrangement inputArrangement = Vst::SpeakerArr::kStereo;
    Vst::SpeakerArrangement outputArrangement = Vst::SpeakerArr::kStereo;
    bool active = false;
    bool setUp = true;
    std::atomic<uint32> latency { 0 };
    // Holds the first two channels back by the latency the role reports.
    struct LookAhead
    {
        static constexpr uint32 samples = 2400;

        void clear() { held = {}; }
        void delay(const Vst::AudioBusBuffers& out, int count)
        {
            for (int32 channel = 0; channel < std::min<int32>(out.numChannels, 2); ++channel)
            {
                auto* data = out.channelBuffers32[channel];
                auto& line = held[static_cast<std::size_t>(channel)];
                for (int i = 0; i < count; ++i)
                    std::swap(data[i], line[(at + static_cast<std::size_t>(i)) % samples]);
            }
            at = (at + static_cast<std::size_t>(count)) % samples;
        }

        std::array<std::array<float, samples>, 2> held {};
        std::size_t at = 0;
    } lookAhead;
    Vst::IComponentHandler* handler = nullptr;
    bool midiInputOn = true;
    double phase = 0.0;
    int notesHeld = 0;
    EditorView* openView = nullptr;
};

EditorView::EditorView(TestPlugin& plugin) : owner(plugin)
{
    static_cast<Vst::IComponent&>(owner).addRef();
}

EditorView::~EditorView()
{
    window.reset();
    owner.viewClosed();
    static_cast<Vst::IComponent&>(owner).release();
}

class Factory final : public IPluginFactory3
{
public:
    tresult PLUGIN_API queryInterface(const TUID wanted, void** object) override
    {
        if (FUnknownPrivate::iidEqual(wanted, FUnknown::iid) || FUnknownPrivate::iidEqual(wanted, IPluginFactory::iid)
            || FUnknownPrivate::iidEqual(wanted, IPluginFactory2::iid) || FUnknownPrivate::iidEqual(wanted, IPluginFactory3::iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    // Lives as long as the module.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        if (info == nullptr)
            return kInvalidArgument;
        *info = PFactoryInfo(vendor, "", "", Vst::kDefaultFactoryFlags);
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return 1; }

    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        if (index != 0 || info == nullptr)
            return kInvalidArgument;
        const auto full = classInfo();
        *info = PClassInfo(full.cid, full.cardinality, full.category, full.name);
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override
    {
        if (index != 0 || info == nullptr)
            return kInvalidArgument;
        *info = classInfo();
        return kResultOk;
    }

    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override
    {
        if (index != 0 || info == nullptr)
            return kInvalidArgument;
        info->fromAscii(classInfo());
        return kResultOk;
    }

    tresult PLUGIN_API createInstance(FIDString classId, FIDString interfaceId, void** object) override
    {
        *object = nullptr;
        TUID ours {};
        getClassId(ours);
        if (! FUnknownPrivate::iidEqual(classId, ours))
            return kNoInterface;
        auto* plugin = new TestPlugin();
        const auto result = static_cast<Vst::IComponent*>(plugin)->queryInterface(interfaceId, object);
        static_cast<Vst::IComponent*>(plugin)->release();
        return result;
    }

    tresult PLUGIN_API setHostContext(FUnknown*) override { return kResultOk; }

private:
    static PClassInfo2 classInfo()
    {
        TUID id {};
        getClassId(id);
        return PClassInfo2(id, PClassInfo::kManyInstances, kVstAudioEffectClass, role().name,
                           isInstrument() ? Vst::kSimpleModeSupported : 0,
                           isInstrument() ? Vst::PlugType::kInstrumentSynth : Vst::PlugType::kFx, vendor, version,
                           kVstVersionString);
    }
};
} // namespace

extern "C"
{
SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    static Factory factory;
    return &factory;
}

SMTG_EXPORT_SYMBOL bool ModuleEntry(void*) { return true; }
// The unload hanger works as an effect until its module is unloaded, which never ends.
SMTG_EXPORT_SYMBOL bool ModuleExit()
{
    while (role().kind == Kind::unloadHanger)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    return true;
}
}
