#pragma once

#include "embedding/async/scheduler.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tramelo
{

// A machine-readable trace of start-up, one JSON object per line, written to
// the file named by TRAMELO_STARTUP_PROBE_PATH so that a start-up that hangs
// or shows no window can be diagnosed from outside. Off when the variable is
// unset or empty, and for good after a write fails: it never stops start-up.
// Message thread only.
class WindowsStartupProbe
{
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr const char* pathVariable = "TRAMELO_STARTUP_PROBE_PATH";

    explicit WindowsStartupProbe(Clock clock = std::chrono::system_clock::now);
    ~WindowsStartupProbe();
    WindowsStartupProbe(const WindowsStartupProbe&) = delete;
    WindowsStartupProbe& operator=(const WindowsStartupProbe&) = delete;

    static WindowsStartupProbe& instance();

    // Switches the probe on if the environment asks for it; again while on, nothing.
    void start();
    void stage(std::string_view stageName);
    void error(std::string_view source, std::string_view message);

    // Each heartbeat draws a frame: a test measuring the program at rest
    // stops them for the measurement and starts them again after it.
    void setHeartbeatPaused(bool paused);

    bool isOn() const noexcept { return probeFile.has_value(); }
    bool isHeartbeatRunning() const noexcept { return heartbeatTimer.has_value(); }

    // "2026-01-02T03:04:05.678Z", with three more digits when the microseconds are not zero.
    static std::string formatUtc(std::chrono::system_clock::time_point time);

private:
    using ExtraField = std::pair<std::string, std::variant<int64_t, std::string>>;

    void write(std::string_view event, const std::vector<ExtraField>& extra = {});
    void turnOff(const std::string& reason);
    void scheduleHeartbeat();
    void cancelHeartbeat();
    void afterNextFrame(std::function<void(WindowsStartupProbe&)> callback);

    Clock clock;
    std::optional<std::string> probeFile;
    std::optional<async::Scheduler::TimerId> heartbeatTimer;
    async::Scheduler* heartbeatScheduler = nullptr;
    int64_t frameCounter = 0;
    // Frame callbacks and timer ticks hold it weakly: a probe that is gone is left alone.
    std::shared_ptr<WindowsStartupProbe*> self;
};

} // namespace tramelo
