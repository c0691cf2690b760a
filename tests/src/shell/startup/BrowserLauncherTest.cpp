/*
 * Checks which command opens an address on each system, then runs that command for real against a
 * fake opener. The fixture writes a shell script named xdg-open into a scratch folder and puts
 * that folder first on PATH, so no browser starts. A test has to install the opener before it
 * calls open().
 */
#include "shell/BrowserLauncher.h"

#include "support/ChildProcess.h"
#include "shell/Errors.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace wrenlow {
namespace {

using Words = std::vector<std::string>;

TEST(BrowserLauncherTest, OpenerChosenByTheSystemName) {
    const std::string address = "http://127.0.0.1:6553/";
    EXPECT_EQ(BrowserLauncher::command("Windows 11", address), (Words{"rundll32", "url.dll,FileProtocolHandler", address}));
    EXPECT_EQ(BrowserLauncher::command("Mac OS X", address), (Words{"open", address}));
    // xdg-open is also the fallback: an empty name and a lower-case "windows" both end there.
    for (const std::string name : {"Linux", "windows", ""})
        EXPECT_EQ(BrowserLauncher::command(name, address), (Words{"xdg-open", address})) << name;
    // The tests below replace only xdg-open, so the host's own system name has to select it.
    EXPECT_EQ(BrowserLauncher::command(BrowserLauncher::osName(), address).front(), "xdg-open");
}

class OpenerTest : public ::testing::Test {
protected:
    // A PATH holding only a fake opener that records its arguments.
    void installOpener(const std::string& body) {
        const auto opener = scratch / "xdg-open";
        test::writeFile(opener, "#!/bin/sh\n" + body + "\n");
        // Without the execute permission the script could not be run, and the search could go on
        // to a real opener in /usr/bin.
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        ::setenv("PATH", (scratch.path().string() + ":/usr/bin:/bin").c_str(), 1);
    }
    test::ScratchFolder scratch;
};

TEST_F(OpenerTest, AddressReachesTheOpenerAsOneWordWithoutAShell) {
    // printf repeats its format for each argument, so an address split into two words would leave
    // two bars in the file. Output on either stream must not make open() fail.
    installOpener("printf '%s|' \"$@\" > \"$(dirname \"$0\")/args\"; echo noise; echo noise >&2");
    // A shell would cut this address at the semicolon and the ampersand, run touch and replace
    // $(id).
    const std::string address = "http://127.0.0.1:1/?a=1;touch pwned&b=$(id)";
    BrowserLauncher::open(address);
    EXPECT_EQ(test::readFile(scratch / "args"), address + "|");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(OpenerTest, FailuresAreIoErrors) {
    installOpener("exit 1");
    try {
        BrowserLauncher::open("http://127.0.0.1:1/");
        ADD_FAILURE() << "no error";
    } catch (const IoError& error) {
        EXPECT_STREQ(error.what(), "Browser launcher exited with status 1");
    }
    ::setenv("PATH", scratch.path().string().c_str(), 1);
    // PATH now names the scratch folder alone, so with the script gone the opener cannot be found
    // at all, a different failure from a non-zero exit status.
    std::filesystem::remove(scratch / "xdg-open");
    EXPECT_THROW(BrowserLauncher::open("http://127.0.0.1:1/"), IoError);
}

}  // namespace
}  // namespace wrenlow
