#pragma once

// The hosting tests' four plug-ins are one binary copied into four bundles;
// which one it is follows from the name of the bundle it was loaded from.
// Included into every source of the plug-in, JUCE's wrapper too, whose names,
// codes and category read these instead of build-time constants.
namespace tramelo_test_plugin
{
enum class Kind
{
    gainEffect,
    instrument,
    crasher, // crashes where TRAMELO_TEST_CRASH_AT says
    hanger,  // hangs while its module is loaded, which is what a scan does
};

Kind kind();
const char* name();
unsigned int code();
const char* category();
} // namespace tramelo_test_plugin
