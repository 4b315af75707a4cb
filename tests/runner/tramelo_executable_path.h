#pragma once

namespace tramelo::testing
{

// The program the build makes.
const char* trameloExecutablePath();

} // namespace tramelo::testing
