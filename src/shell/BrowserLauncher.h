#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wrenlow {

// Opens an address in the desktop's web browser through the operating
// system's URL opener. Stateless; several threads may open at once, each
// waiting for its own opener.
class BrowserLauncher {
public:
    // "Windows..." -> rundll32 url.dll,FileProtocolHandler <address>;
    // "Mac..." -> open <address>; anything else -> xdg-open <address>.
    static std::vector<std::string> command(std::string_view osName, std::string_view address);

    // The name of this operating system ("Linux", "Mac OS X", "Windows 10").
    static std::string osName();

    // Runs the opener without a shell, its output discarded, and waits for it.
    // IoError "Browser launcher exited with status N" when it fails, or the
    // system's error when it cannot be started.
    static void open(std::string_view address);

    // Runs these words the same way (the first word is the program looked up
    // on PATH) and returns the exit status; IoError when it cannot be started.
    static int run(const std::vector<std::string>& words);
};

}  // namespace wrenlow
