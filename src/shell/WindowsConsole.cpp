/*
 * Does nothing, since the standard streams already lead somewhere on this platform.
 */
#include "shell/WindowsConsole.h"

namespace wrenlow {

void WindowsConsole::attachParentConsole() noexcept {}

}  // namespace wrenlow
