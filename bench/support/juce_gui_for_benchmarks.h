#pragma once

#include "app/ui/typeface_setup.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::bench
{

// JUCE's GUI for a benchmark program: made at the first call and kept to the
// program's end, as benchmarks of one program share it.
inline void initialiseJuceGui()
{
    static auto* const juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(juceInitialiser);
}

// The same with the program's typefaces installed, for what draws text as the program does.
inline void initialiseJuceGuiWithTypefaces()
{
    initialiseJuceGui();
    ui::TypefaceSetup::install();
}

} // namespace tramelo::bench
