#pragma once

#include "app/l10n/l10n_context.h"

namespace tramelo::ui
{

// JUCE writes a few texts of its own that the application shows (the edit
// menu of every text field). This hands JUCE their translations from L10n in
// the context's language, so its TRANS answers as ui::tr() does; English
// leaves JUCE's own texts. Message thread.
void applyFrameworkTexts(const L10nContext& context);

} // namespace tramelo::ui
