#pragma once

namespace tramelo::config
{

// The one switch for the cloud project features. They stay off, whatever the
// account's remote flags say, until the cloud side is built: a new project
// then goes to the personal library without asking where.
inline constexpr bool cloudProjectsEnabled = false;

} // namespace tramelo::config
