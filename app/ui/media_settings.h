#pragma once

#include "app/ui/change_notifier.h"
#include "app/ui/edge_insets.h"

namespace tramelo::ui
{

// What the platform tells views about the screen: whether animations are
// disabled (reduced motion), the on-screen keyboard's inset, the parts of
// the window covered by system chrome and the user's text scaling. One
// process-wide value that the shell updates and tests replace with
// ScopedMediaSettings.
struct MediaSettings
{
    bool disableAnimations = false;
    float keyboardBottomInset = 0.0f;
    EdgeInsets viewPadding;
    float devicePixelRatio = 1.0f;
    // The user's text scaling: text of size f is drawn at f times this (1: none).
    float textScaleFactor = 1.0f;

    // Default settings, with animations disabled or not.
    static MediaSettings withReducedMotion(bool disabled) noexcept
    {
        MediaSettings m;
        m.disableAnimations = disabled;
        return m;
    }

    static MediaSettings& current() noexcept
    {
        static MediaSettings settings;
        return settings;
    }

    static bool animationsDisabled() noexcept { return current().disableAnimations; }

    // Told when the platform changes a setting that views lay out by (the
    // text scale arrives after the first frames). Message thread only.
    static ChangeNotifier& changes() noexcept
    {
        static ChangeNotifier notifier;
        return notifier;
    }
};

// Replaces the media settings for a scope; restores them after.
class ScopedMediaSettings
{
public:
    explicit ScopedMediaSettings(MediaSettings replacement) : saved(MediaSettings::current()) { MediaSettings::current() = replacement; }
    ~ScopedMediaSettings() { MediaSettings::current() = saved; }
    ScopedMediaSettings(const ScopedMediaSettings&) = delete;
    ScopedMediaSettings& operator=(const ScopedMediaSettings&) = delete;

private:
    MediaSettings saved;
};

} // namespace tramelo::ui
