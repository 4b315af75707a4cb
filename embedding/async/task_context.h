#pragma once

#include <any>
#include <memory>

namespace tramelo::async
{

// Values that travel with a task. A value bound in a scope is seen by the code
// in that scope, by tasks started inside it and by every later continuation of
// those tasks (after timers, worker jobs and awaited child tasks), and by
// nothing else: a task started elsewhere, or a plain callback run by the loop,
// sees none of it. Each thread has its own current context; worker threads see
// none.
class TaskContext
{
public:
    // An immutable list, so a task can keep its context by holding a pointer.
    struct Entry
    {
        int key;
        std::any value;
        std::shared_ptr<const Entry> next;
    };
    using Values = std::shared_ptr<const Entry>;

    static Values current() noexcept;
    static void setCurrent(Values values) noexcept;
    static const std::any* find(int key) noexcept;
    static int newKey() noexcept;

    // Makes a context current until the end of the enclosing block, then puts
    // back the one before. Inside a task the block may span awaits.
    class [[nodiscard]] Scope
    {
    public:
        explicit Scope(Values replacement) noexcept;
        Scope(int key, std::any value);
        ~Scope();

        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Values previous;
    };
};

} // namespace tramelo::async
