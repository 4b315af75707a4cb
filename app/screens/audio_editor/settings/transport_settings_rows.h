#pragma once

// The project settings popup's transport and engine rows: the metronome
// switch and volume, the two follow-playhead switches, and the sample rate,
// buffer size and MIDI input channel fields. Each row shows the project's
// value and hands a change to the transport bar; the popup rebuilds the
// rows from the project after every change. Texts go through the context.

#include "app/l10n/l10n_context.h"
#include "app/ui/preferred_height.h"
#include "app/ui/primary_presses_only.h"
#include "app/widgets/card_texts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace tramelo
{

class EditorTransportBar;
struct EditorProjectSettings;

// The five buffer sizes, in menu order.
inline constexpr std::int64_t dawBufferSizes[] = { 64, 128, 256, 512, 1024 };

// A labelled switch with an optional description; its component ID is its
// key. The texts wrap, and the row grows to show them whole.
class SettingsSwitchRow : public ui::PrimaryClickButton, public ui::PreferredHeight
{
public:
    SettingsSwitchRow(const juce::String& key, const juce::String& label, const juce::String& description, bool on,
                      std::function<void(bool)> onChange);
    static constexpr float height = 56.0f; // at the least
    float getPreferredHeight(float width) const override;
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    void resized() override;

private:
    widgets::CardTexts texts;
};

std::unique_ptr<juce::Component> buildMetronomeToggle(EditorTransportBar& bar, const EditorProjectSettings& settings,
                                                      const L10nContext& context);
std::unique_ptr<juce::Component> buildMetronomeVolumeSlider(EditorTransportBar& bar, const EditorProjectSettings& settings,
                                                            const L10nContext& context);
std::unique_ptr<juce::Component> buildDesktopFollowPlayheadToggle(EditorTransportBar& bar,
                                                                  const EditorProjectSettings& settings,
                                                                  const L10nContext& context);
std::unique_ptr<juce::Component> buildDesktopFollowPlayheadContinuousToggle(EditorTransportBar& bar,
                                                                            const EditorProjectSettings& settings,
                                                                            const L10nContext& context);

// The three engine rows in one column, each keyed by its prefix and value
// ("macos-daw-sample-rate:", "daw-buffer-size:", "daw-midi-input-channel:").
// The sample rate shows "Unavailable": this platform does not report it.
std::unique_ptr<juce::Component> buildDawAudioEngineSettingsControls(EditorTransportBar& bar,
                                                                     const EditorProjectSettings& settings,
                                                                     const L10nContext& context);

} // namespace tramelo
