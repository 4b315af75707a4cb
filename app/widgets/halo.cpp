/*
 * Gives MultiHalo a one-key list and takes strength from that key's text.
 */
#include "app/widgets/halo.h"

namespace tramelo::widgets
{

Halo::Halo(HaloHighlighter& h, HaloKey key, std::unique_ptr<juce::Component> child, std::optional<float> radius)
    : MultiHalo(h, { key }, std::move(child), radius, isStrongHaloKey(key))
{
}

} // namespace tramelo::widgets
