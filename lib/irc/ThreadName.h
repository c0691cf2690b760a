#pragma once

#include <pthread.h>

#include <string>

namespace wrenlow::irc {

// Linux keeps 15 bytes of a thread's name.
inline void nameThisThread(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace wrenlow::irc
