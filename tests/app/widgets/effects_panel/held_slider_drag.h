#pragma once

#include "app/widgets/effects_panel/generic_float_param_editor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::testing
{

// A press on a float editor's slider, by the values the editor shows: it
// starts at one value and moves to another.
inline void beginSliderDrag(widgets::GenericFloatParamEditor& editor, double from, double to)
{
    const auto range = editor.getRange();
    editor.getSlider().parameters().onChangeStart(range.positionOf(from));
    editor.getSlider().parameters().onChanged(range.positionOf(to));
}

// The rest of the press: a move and the release, where the editor still
// stands (a page made anew takes its old controls, and their press, along).
inline void finishSliderDrag(const juce::Component::SafePointer<widgets::GenericFloatParamEditor>& editor, double to)
{
    if (editor == nullptr)
        return;
    const auto range = editor->getRange();
    editor->getSlider().parameters().onChanged(range.positionOf(to));
    editor->getSlider().parameters().onChangeEnd(range.positionOf(to));
}

} // namespace tramelo::testing
