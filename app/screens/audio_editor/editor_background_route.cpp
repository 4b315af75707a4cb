/*
 * Lets an editor page leave the screen while its exit work goes on. Leaving pops the route but
 * keeps it mounted, then starts the exit task, whose success finishes the pop. The task that leave
 * returns completes only in the route's destructor, so waiting on it covers the whole removal.
 */
#include "app/screens/audio_editor/editor_background_route.h"

#include "app/ui/navigator.h"

namespace tramelo
{
namespace
{
ui::Route::Options editorPageOptions()
{
    ui::Route::Options options;
    options.barrierDismissible = false;
    options.barrierColour = juce::Colour(0xFF101214);
    return options;
}
} // namespace

EditorBackgroundRoute::EditorBackgroundRoute(std::unique_ptr<juce::Component> content)
    : ui::Route(std::move(content), editorPageOptions())
{
}

EditorBackgroundRoute::~EditorBackgroundRoute()
{
    *alive = false;
    // The route is gone for good, with or without its task.
    removed.complete();
}

async::Task<> EditorBackgroundRoute::leave(std::shared_ptr<EditorExitTask> task, std::optional<AudioEditorExitAction> exitAction)
{
    // A repeated call, or one without a task, pops nothing and only gets the removal to wait on.
    if (exitTask != nullptr || task == nullptr)
        return removed.task();
    exitTask = std::move(task);
    std::any answer;
    if (exitAction.has_value())
        answer = *exitAction;
    popKeepingMounted(std::move(answer));
    // The exit task is shared and may outlive the route; the weak pointer expires with the route
    // and is tested before any member is touched.
    exitTask->completion().onComplete([this, liveness = std::weak_ptr<bool>(alive)](const async::Outcome<void>& outcome) {
        if (liveness.expired() || ! outcome.succeeded())
            return;
        finishKeptPop();
    });
    exitTask->retry();
    return removed.task();
}

EditorBackgroundRoute* EditorBackgroundRoute::of(const juce::Component& component)
{
    // The search starts at the component itself and ends at the nearest enclosing editor route.
    for (auto* p = &component; p != nullptr; p = p->getParentComponent())
        if (auto* route = dynamic_cast<EditorBackgroundRoute*>(const_cast<juce::Component*>(p)))
            return route;
    return nullptr;
}

ui::RouteResult<AudioEditorExitAction> pushEditorBackgroundRoute(juce::Component& context,
                                                                 std::unique_ptr<juce::Component> editorPage)
{
    auto* navigator = ui::Navigator::rootOf(context);
    // Without a navigator the page is destroyed unshown and the result is empty.
    if (navigator == nullptr)
        return ui::RouteResult<AudioEditorExitAction>::completed(std::nullopt);
    return navigator->push<AudioEditorExitAction>(std::make_unique<EditorBackgroundRoute>(std::move(editorPage)));
}

} // namespace tramelo
