#pragma once

// The two equaliser layouts as parts of the parameter page: they bind the
// page's edit hooks to the layouts' edits and take every page update in
// place, so the band tabs keep their bar and a drag goes on through it.

namespace tramelo::widgets
{

class EffectPagePartRegistry;

// "EQ Parametric" and "EQ 3-Band".
void registerEqPageLayouts(EffectPagePartRegistry& registry);

} // namespace tramelo::widgets
