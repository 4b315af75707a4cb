#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace tramelo
{

// The colour and the readout of a held peak in dBFS, shared by the master
// footer and the row headers. Not finite or -120 and below reads as silence
// (grey, "-∞ dBFS"); -0.1 and above reads as full scale (red, "0.0 dBFS").
juce::Colour technicalLevelColor(double dbfs);
std::string technicalLevelLabel(double dbfs);

} // namespace tramelo
