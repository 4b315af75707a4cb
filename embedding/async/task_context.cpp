/*
 * Each thread holds the head of a linked list of bindings; scopes swap that head and later restore
 * it, while lookups walk from it.
 */
#include "embedding/async/task_context.h"

#include <atomic>

namespace tramelo::async
{
namespace
{
thread_local TaskContext::Values currentValues;
}

TaskContext::Values TaskContext::current() noexcept
{
    return currentValues;
}

void TaskContext::setCurrent(Values values) noexcept
{
    currentValues = std::move(values);
}

const std::any* TaskContext::find(int key) noexcept
{
    // Newest first, so an inner binding hides an outer one with the same key; the returned pointer
    // lasts only while its entry is held.
    for (const Entry* entry = currentValues.get(); entry != nullptr; entry = entry->next.get())
        if (entry->key == key)
            return &entry->value;

    return nullptr;
}

int TaskContext::newKey() noexcept
{
    static std::atomic<int> lastKey { 0 };
    // Pre-increment makes the first key 1.
    return ++lastKey;
}

TaskContext::Scope::Scope(Values replacement) noexcept : previous(current())
{
    setCurrent(std::move(replacement));
}

TaskContext::Scope::Scope(int key, std::any value)
    : previous(current())
{
    // The old list becomes the tail, so outer bindings stay visible.
    setCurrent(std::make_shared<const Entry>(Entry { key, std::move(value), previous }));
}

TaskContext::Scope::~Scope()
{
    setCurrent(std::move(previous));
}

} // namespace tramelo::async
