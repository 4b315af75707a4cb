#include "runner/termination_signals.h"

#include <csignal>

namespace tramelo
{

TerminationSignals::TerminationSignals(std::function<void()> callback)
    : onTerminate(std::move(callback)), forwarded({ SIGTERM, SIGINT }, [this](int) {
          if (onTerminate)
              onTerminate();
      })
{
}

} // namespace tramelo
