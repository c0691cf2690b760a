#pragma once

#include <functional>
#include <string>
#include <thread>

namespace wrenlow::tui {

// Starts a thread under a name. The system passes its own starter, which also
// catches what escapes the body; the default only names the thread.
using ThreadStarter = std::function<std::thread(std::string name, std::function<void()> body)>;

std::thread startPlainThread(std::string name, std::function<void()> body);

}  // namespace wrenlow::tui
