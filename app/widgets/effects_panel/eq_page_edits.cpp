#include "app/widgets/effects_panel/eq_page_edits.h"

#include "embedding/common/required_services.h"
#include "app/core/text_units.h"
#include "app/widgets/effects_panel/param_row_slider.h"
#include "embedding/async/run_detached.h"
#include "tramelo_engine/reply_values.h"

#include <cmath>
#include <tuple>

namespace tramelo::widgets
{
namespace
{
// Two values closer than this are the same edit.
constexpr double eqSameEdit = 0.000001;

EqPageBindings requiredEqBindings(EqPageBindings b)
{
    requireServices("An equaliser page",
                    { { static_cast<bool>(b.params), "params" },
                      { static_cast<bool>(b.localChange), "localChange" },
                      { static_cast<bool>(b.send), "send" },
                      { static_cast<bool>(b.sendAwaited), "sendAwaited" },
                      { static_cast<bool>(b.commit), "commit" },
                      { static_cast<bool>(b.readDragStart), "readDragStart" },
                      { static_cast<bool>(b.writeDragStart), "writeDragStart" },
                      { static_cast<bool>(b.wrap), "wrap" },
                      { static_cast<bool>(b.mounted), "mounted" },
                      { static_cast<bool>(b.asOneUndoStep), "asOneUndoStep" },
                      { static_cast<bool>(b.enterValue), "enterValue" } });
    return b;
}

std::optional<double> eqCurrentNumber(const ParameterDescription& p)
{
    return parameterNumber(p, "value");
}

} // namespace

EqPageEdits::EqPageEdits(EqPageBindings bindings) : b(requiredEqBindings(std::move(bindings))) {}

std::shared_ptr<EqPageEdits> EqPageEdits::create(EqPageBindings bindings)
{
    return std::make_shared<EqPageEdits>(std::move(bindings));
}

const ParameterDescription* EqPageEdits::find(const std::string& name) const
{
    for (const auto& p : b.params())
        if (parameterName(p) == name)
            return &p;
    return nullptr;
}

void EqPageEdits::dragStart(const std::string& name)
{
    if (auto* p = find(name))
        b.writeDragStart(eqCurrentNumber(*p));
}

void EqPageEdits::change(const std::string& name, double value)
{
    if (find(name) == nullptr)
        return;
    b.localChange(name, Value(value));
    b.send(name, Value(value));
}

void EqPageEdits::dragEnd(const std::string& name, double value)
{
    const auto* p = find(name);
    const auto start = b.readDragStart();
    const auto old = start ? start : (p != nullptr ? eqCurrentNumber(*p) : std::nullopt);
    b.writeDragStart(std::nullopt);
    // A gesture that ends where it began is no undo step.
    if (old && std::abs(*old - value) >= eqSameEdit)
        async::runDetached(b.commit(name, Value(*old), Value(value)));
}

void EqPageEdits::resetToDefault(const std::string& name)
{
    // The click a double click began with may still hold its step (its drag
    // start stored): the reset ends that gesture, one step from before the clicks.
    const auto held = b.readDragStart();
    if (held)
        b.writeDragStart(std::nullopt);
    const auto* p = find(name);
    if (p == nullptr)
        return;
    const auto d = paramDefaultAsDouble(*p);
    const auto old = held ? held : eqCurrentNumber(*p);
    if (! d || ! old)
        return;
    if (std::abs(*old - *d) < eqSameEdit)
    {
        // The clicks moved the value off it: it goes back, with no step.
        if (held)
        {
            b.localChange(name, Value(*d));
            b.send(name, Value(*d));
        }
        return;
    }
    b.localChange(name, Value(*d));
    b.send(name, Value(*d));
    async::runDetached(b.commit(name, Value(*old), Value(*d)));
}

async::Task<> EqPageEdits::typeValue(std::string name)
{
    const auto keep = shared_from_this();
    const auto* opened = find(name);
    if (opened == nullptr)
        co_return;
    const auto snapshot = *opened;
    const auto c = eqCurrentNumber(snapshot).value_or(0.0);
    const auto typed = co_await b.enterValue(snapshot, c);
    if (! typed || ! b.mounted())
        co_return;
    // A read-back may have replaced the description meanwhile: find it again.
    const auto* p = find(name);
    if (p == nullptr)
        co_return;
    const auto next = clampToParamRange(*typed, parameterNumber(*p, "min").value_or(*typed), parameterNumber(*p, "max").value_or(*typed));
    if (std::abs(c - next) < eqSameEdit)
        co_return;
    b.localChange(name, Value(next));
    b.send(name, Value(next));
    async::runDetached(b.commit(name, Value(c), Value(next)));
}

void EqPageEdits::pickText(const std::string& name, const std::string& text)
{
    const auto* p = find(name);
    if (p == nullptr)
        return;
    const auto previous = parameterEntry(*p, "value");
    if (const auto* t = previous.getIf<std::string>(); t != nullptr && *t == text)
        return;
    b.localChange(name, Value(text));
    b.send(name, Value(text));
    async::runDetached(b.commit(name, previous, Value(text)));
}

async::Task<> EqPageEdits::resetAll()
{
    struct Kept
    {
        std::string name;
        Value old, def;
    };
    // A click on a fader just before still holds its step for a double
    // click: it is the older edit, so it goes into the history first, or
    // undoing both would leave that fader at the click's value.
    ParamRowSlider::commitAnyHeldClick();
    std::vector<Kept> kept;
    for (const auto& p : b.params())
    {
        const auto d = paramDefaultValue(p);
        if (! d)
            continue;
        const auto& value = parameterEntry(p, "value");
        if (reply::isNumber(value) && reply::isNumber(*d))
        {
            if (std::abs(reply::realOr(value, 0.0) - reply::realOr(*d, 0.0)) < eqSameEdit)
                continue;
        }
        else if (value == *d)
            continue;
        kept.push_back({ parameterName(p), value, *d });
    }
    if (kept.empty())
        co_return;
    const auto keep = shared_from_this();
    for (const auto& k : kept)
        b.localChange(k.name, k.def);
    // One undo step for the whole Reset, not one per parameter: sixteen steps
    // would push half the history out and take sixteen undos to take back.
    co_await b.asOneUndoStep("Reset", [keep, kept]() -> async::Task<> {
        const auto& b = keep->bindings();
        for (const auto& k : kept)
        {
            co_await b.sendAwaited(k.name, k.def);
            co_await b.commit(k.name, k.old, k.def);
        }
    });
}

EqFaderCallbacks EqPageEdits::faderCallbacks(const std::string& name, bool withReset, bool withEntry)
{
    // Weak: a slider commits a click's held step as it goes, which may be
    // after the page that made these edits (an old tab page is freed later).
    const auto weak = weak_from_this();
    const auto with = [weak](auto action) {
        return [weak, action](auto... args) {
            if (const auto e = weak.lock())
                action(*e, args...);
        };
    };
    EqFaderCallbacks c;
    c.onChangeStart = with([name](EqPageEdits& e, double) { e.dragStart(name); });
    c.onChanged = with([name](EqPageEdits& e, double v) { e.change(name, v); });
    c.onChangeEnd = with([name](EqPageEdits& e, double v) { e.dragEnd(name, v); });
    if (withReset)
        c.onReset = with([name](EqPageEdits& e) { e.resetToDefault(name); });
    if (withEntry)
        c.onEnterValue = with([name](EqPageEdits& e) { async::runDetached(e.typeValue(name)); });
    // The automation wrapper answers the secondary click.
    return c;
}

std::optional<EqFaderSpec> EqPageEdits::bandFader(const ParameterDescription& p, const std::string& label, const std::string& unit,
                                                  bool logarithmic)
{
    const auto value = parameterNumber(p, "value");
    const auto min = parameterNumber(p, "min");
    const auto max = parameterNumber(p, "max");
    // A description without its numbers, or with crossed bounds, gets no fader.
    if (! value || ! min || ! max || ! (*min <= *max))
        return std::nullopt;
    EqFaderSpec s;
    s.label = label;
    s.value = *value;
    s.min = *min;
    s.max = *max;
    s.defaultValue = paramDefaultAsDouble(p);
    s.unit = unit;
    s.logarithmic = logarithmic;
    s.interval = parameterNumber(p, "interval");
    s.callbacks = faderCallbacks(parameterName(p), s.defaultValue.has_value(), true);
    s.wrap = wrapFor(p);
    return s;
}

EqControlWrap EqPageEdits::wrapFor(const ParameterDescription& p)
{
    return [keep = shared_from_this(), p](std::unique_ptr<juce::Component> control) { return keep->b.wrap(std::move(control), p); };
}

} // namespace tramelo::widgets
