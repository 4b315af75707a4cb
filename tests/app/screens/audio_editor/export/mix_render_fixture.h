#pragma once

// The clips fixture with the engine's offline mix renders answered by the
// fake engine on the real channel: it writes a WAV of renderBytes where it is
// asked to and answers that path (the blank text without bytes or with
// answerBlank), or keeps the render while renders are held; any other call
// can be kept unanswered too.

#include "tests/app/screens/audio_editor/clips/editor_clips_fixture.h"
#include "tramelo_engine/reply_values.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo::testing
{

// A WAV of 32-bit float stereo samples, so the media tool's input check
// takes it: its header, then zeros up to `bytes` in all (a hole where the
// file system allows one, so hours of silence cost no disk). A JUNK chunk of
// `junkBytes` before the format makes the header longer, as the engine's
// writer does (52 bytes there).
inline void writeWav(const std::filesystem::path& path, std::size_t bytes, std::uint32_t junkBytes = 0)
{
    std::ofstream out(path, std::ios::binary);
    const auto put32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::size_t header = 44 + (junkBytes > 0 ? 8 + junkBytes : 0);
    const std::uint32_t data = bytes > header ? static_cast<std::uint32_t>(bytes - header) : 0;
    out.write("RIFF", 4);
    put32(static_cast<std::uint32_t>(header - 8 + data));
    out.write("WAVE", 4);
    if (junkBytes > 0)
    {
        out.write("JUNK", 4);
        put32(junkBytes);
        out.write(std::string(junkBytes, '\0').data(), junkBytes);
    }
    out.write("fmt ", 4);
    put32(16);
    put16(3);
    put16(2);
    put32(44100);
    put32(44100 * 8);
    put16(8);
    put16(32);
    out.write("data", 4);
    put32(data);
    if (data > 0)
    {
        out.seekp(static_cast<std::streamoff>(header + data - 1));
        out.put('\0');
    }
}

class MixRenderFixture : public EditorClipsFixture
{
protected:
    void answerRendersWith(std::optional<std::size_t> bytes)
    {
        renderBytes = bytes;
        engineChannel().setMethodCallHandler([this](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
            calls.push_back({ call.method(), call.arguments() });
            if (call.method() != "exportMix")
            {
                if (holdAnswer == nullptr || ! holdAnswer(call.method()))
                    return result->reply(answerFor(call.method()));
                heldAnswers.push_back([answer = answerFor(call.method()), shared = std::shared_ptr<embedding::MethodResult>(std::move(result))] {
                    shared->reply(answer);
                });
                return;
            }
            const auto out = reply::textOrEmpty(reply::entry(reply::stringKeyedMap(call.arguments()), "outPath"));
            auto render = [this, out, shared = std::shared_ptr<embedding::MethodResult>(std::move(result))] {
                if (renderBytes.has_value())
                    writeWav(out, *renderBytes, renderJunkBytes);
                const bool answered = renderBytes.has_value() && ! answerBlank;
                shared->reply(MethodReply::makeSuccess(EncodableValue(answered ? out : std::string())));
            };
            if (holdRenders)
                heldRenders.push_back(std::move(render));
            else
                render();
        });
    }

public:
    std::optional<std::size_t> renderBytes = 4096;
    std::uint32_t renderJunkBytes = 0;
    bool answerBlank = false;
    bool holdRenders = false;
    std::deque<std::function<void()>> heldRenders;
    // Other calls it answers true for are kept unanswered in heldAnswers.
    std::function<bool(const std::string& method)> holdAnswer;
    std::deque<std::function<void()>> heldAnswers;
};

} // namespace tramelo::testing
