#pragma once

// The editor's write check as a save's worker calls it. The worker may still
// run when the editor is destroyed, so it holds this shared gate, never the
// editor: once closed, every check refuses, and closing waits for a check
// that is running, so none runs into a destroyed editor. Off the message
// thread the gate runs the worker's check, which reads only what the message
// thread published (the sign-in service is the message thread's alone).

#include <functional>
#include <memory>
#include <mutex>

namespace tramelo
{

class EditorWriteGate
{
public:
    // Both checks are required: a gate that checked nothing would let every write through.
    EditorWriteGate(std::function<void()> check, std::function<void()> workerCheck);

    // Throws when the project may not be written, or the editor has gone.
    void require() const;
    void close();

    // A check function holding the gate.
    static std::function<void()> checkOf(std::shared_ptr<EditorWriteGate> gate)
    {
        return [gate = std::move(gate)] { gate->require(); };
    }

private:
    mutable std::mutex mutex;
    std::function<void()> check;
    std::function<void()> workerCheck;
    bool closed = false;
};

} // namespace tramelo
