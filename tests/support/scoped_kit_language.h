#pragma once

#include "app/ui/tr.h"

namespace tramelo::testing
{

// The kit's language for the rest of a test's scope; English again after it,
// whichever way the test leaves.
class ScopedKitLanguage
{
public:
    explicit ScopedKitLanguage(const char* code) { set(code); }
    ~ScopedKitLanguage() { ui::Translation::setLanguage("en"); }
    ScopedKitLanguage(const ScopedKitLanguage&) = delete;
    ScopedKitLanguage& operator=(const ScopedKitLanguage&) = delete;

    void set(const char* code) { ui::Translation::setLanguage(code); }
};

} // namespace tramelo::testing
