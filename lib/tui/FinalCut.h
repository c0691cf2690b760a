#pragma once

// The one place that includes FINAL CUT, with conversions between our UTF-8
// texts and its wide strings.

// FINAL CUT pulls in <linux/wait.h>, whose P_ALL and friends are macros that
// break a later <sys/wait.h>; with that one first, both get along.
#include <sys/wait.h>

#include <final/final.h>

#include <string>
#include <string_view>

namespace wrenlow::tui {

// Converted by code point, independent of the process's locale.
finalcut::FString toFString(std::string_view utf8);
std::string fromFString(const finalcut::FString& text);

}  // namespace wrenlow::tui
