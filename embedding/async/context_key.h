#pragma once

#include "embedding/async/task_context.h"

#include <optional>
#include <utility>

namespace tramelo::async
{

// A typed name for a task-local value, e.g. the open undo capture or the mark
// on changes the AI makes:
//     inline const ContextKey<bool> madeByAssistant;
//     auto scope = madeByAssistant.bind(true);   // this block and tasks started in it
//     if (madeByAssistant.currentOr(false)) ...
template <typename T>
class ContextKey
{
public:
    ContextKey() : id(TaskContext::newKey()) {}

    ContextKey(const ContextKey&) = delete;
    ContextKey& operator=(const ContextKey&) = delete;

    std::optional<T> current() const
    {
        if (const auto* value = TaskContext::find(id))
            return std::any_cast<const T&>(*value);
        return std::nullopt;
    }

    T currentOr(T fallback) const { return current().value_or(std::move(fallback)); }

    TaskContext::Scope bind(T value) const { return TaskContext::Scope(id, std::any(std::move(value))); }

private:
    int id;
};

} // namespace tramelo::async
