#pragma once
// The text and title of the about dialog.

#include <string>

namespace corvane::ui {

inline constexpr const char* kAboutTitle = "About Corvane";

// Lines separated by "\n": the program's own description, its version, and the formats it writes (every
// format this build has, by the titles of the window's "Format" box).
std::string AboutText();

} // namespace corvane::ui
