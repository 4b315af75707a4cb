#pragma once

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/widgets/tramelo_dropdown_field.h"

namespace tramelo
{

// The field keeps no choice of its own: it shows the caller's value (the
// first option when the value is not among them) and reports a choice
// through onChanged; a dismissed menu reports nothing.
template <typename T>
std::unique_ptr<widgets::TrameloDropdownFieldView> AudioEditorScreenState2::buildTrameloDropdownField(
    widgets::TrameloDropdownFieldSetup<T> field) const
{
    return widgets::makeTrameloDropdownField(std::move(field));
}

} // namespace tramelo
