#pragma once

#include <functional>
#include <string>
#include <thread>

namespace wrenlow {

// Starts a thread with this name (Linux keeps its first 15 bytes). Whatever
// escapes the body goes to onFailure, or to the process's "exceptions.log" when
// none is given, so no exception ever ends the process from a thread.
std::thread startNamedThread(std::string name, std::function<void()> body,
                             std::function<void(std::exception_ptr)> onFailure = {});

// Names the calling thread.
void nameCurrentThread(const std::string& name);

}  // namespace wrenlow
