#pragma once

namespace tramelo_engine::testing
{

// The folder holding the generated sampled-instrument assets.
const char* instrumentAssetsPath();
// The recording child program the capture's kill test starts.
const char* captureChildPath();

} // namespace tramelo_engine::testing
