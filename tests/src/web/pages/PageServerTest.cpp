// The page server: stored files by exact name with their content types, through
// a real HTTP client against the running control server.
#include "../RawHttp.h"
#include "../WebTestSupport.h"

#include "shell/Resources.h"
#include "web/InterfaceServlet.h"

#include <gmock/gmock.h>

namespace wrenlow::test {
namespace {

using ::testing::HasSubstr;

// This checks the plain lookup, with no request sent. The last suffix decides, so "archive.tar.gz"
// gives application/gzip although ".tar" has a type of its own. An unknown suffix and a missing
// one both fall back to application/octet-stream. The charset seen in served headers is not part
// of this result.
TEST(InterfaceServlet, ContentTypesBySuffix) {
    struct Case {
        const char* name;
        const char* type;
    };
    const Case cases[] = {
        {"/wrenlow/index.html", "text/html"},
        {"/wrenlow/old.HTM", "text/html"},
        {"/wrenlow/editor.JS", "text/javascript"},  // suffixes ignore case
        {"/wrenlow/theme.css", "text/css"},
        {"/wrenlow/CONNECTED.svg", "image/svg+xml"},
        {"/wrenlow/favicon.ico", "image/x-icon"},
        {"/wrenlow/icon-32.png", "image/png"},
        {"/wrenlow/a.jpe", "image/jpeg"},
        {"/wrenlow/a.midi", "audio/midi"},
        {"/wrenlow/a.3gp", "video/3gpp"},
        {"/wrenlow/x.tar", "application/x-tar"},
        {"/wrenlow/default-pricing.json", "application/json"},  // beyond the page table
        {"/wrenlow/font.WOFF2", "font/woff2"},
        {"/wrenlow/archive.tar.gz", "application/gzip"},
        {"/wrenlow/blob.xyz", "application/octet-stream"},
        {"/wrenlow/noextension", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(InterfaceServlet::getContentTypeFor(c.name), c.type) << c.name;
}

class PageServerTest : public ::testing::Test {
protected:
    PageServerTest() : process(WebProcess::get()) {}

    // Sends neither a password nor other headers, which is why the API answers these requests with
    // its password error. The path may carry a query. The total timeout bounds how long a stalled
    // server can hold up a test.
    http::Response send(const std::string& method, const std::string& path) {
        http::Request request;
        request.method = method;
        request.url = process.url(path);
        request.totalTimeout = std::chrono::seconds(30);
        return http::HttpClient::send(request);
    }

    WebProcess& process;
};

// Compares a served page with the resource stored under the same name. The rows also show that "/"
// stands for index.html, that a query such as "?x=1" plays no part in the name, and that text, SVG
// and JSON get a charset while PNG and ICO do not.
TEST_F(PageServerTest, ServesStoredFilesWithTheirTypes) {
    struct Case {
        const char* path;
        const char* resource;
        const char* type;
    };
    const Case cases[] = {
        {"/", "/wrenlow/index.html", "text/html;charset=utf-8"},
        {"/index.html", "/wrenlow/index.html", "text/html;charset=utf-8"},
        {"/index.js", "/wrenlow/index.js", "text/javascript;charset=utf-8"},
        {"/theme.css", "/wrenlow/theme.css", "text/css;charset=utf-8"},
        {"/ERROR.svg", "/wrenlow/ERROR.svg", "image/svg+xml;charset=utf-8"},
        {"/icon-32.png", "/wrenlow/icon-32.png", "image/png"},
        {"/favicon.ico", "/wrenlow/favicon.ico", "image/x-icon"},
        {"/jquery.min.js", "/wrenlow/jquery.min.js", "text/javascript;charset=utf-8"},
        {"/default-pricing.json?x=1", "/wrenlow/default-pricing.json", "application/json;charset=utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const http::Response response = send("GET", c.path);
        EXPECT_EQ(response.status, 200);
        // A missing header becomes "" here, so it fails as a mismatch instead of reading an empty
        // optional.
        EXPECT_EQ(response.header("Content-Type").value_or(""), c.type);
        EXPECT_EQ(response.header("X-Content-Type-Options").value_or(""), "nosniff");
        const auto stored = resources::find(c.resource);
        // Must stay an assert, as the next line dereferences the result. A missing resource ends
        // the whole test, leaving later rows untried.
        ASSERT_TRUE(stored);
        EXPECT_EQ(response.body, std::string(*stored));
    }
}

// Unlike suffixes, names keep their case, so "/INDEX.HTML" is not found. Several paths would reach
// a stored page if dots, doubled slashes or a trailing slash were tidied away.
TEST_F(PageServerTest, OnlyStoredFilesByExactName) {
    for (const char* path : {"/missing.html", "/index.htm", "/INDEX.HTML", "/%2e%2e/wrenlow/index.html", "//index.html",
                             "/index.html/", "/etc/passwd", "/src/web/wrenlow/index.js"}) {
        SCOPED_TRACE(path);
        const http::Response response = send("GET", path);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.body, "");
    }
    // Dot segments as sent, which HTTP clients would clean up first.
    for (const char* path : {"/./index.html", "/../wrenlow/index.html", "/x/../index.html"}) {
        SCOPED_TRACE(path);
        const std::string answer =
            rawExchange(process.port(), std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(firstStatus(answer), 404);
        // The raw answer includes the head, so the empty body is checked through its length
        // header.
        EXPECT_THAT(answer, HasSubstr("Content-Length: 0\r\n"));
    }
}

// The page server answers unknown names with 404, so a 405 shows that another mount took the
// request. The API reports its refusal with status 200 and an error in the JSON body.
TEST_F(PageServerTest, OtherMountsNeverReachThePages) {
    // "/wrenlow/" belongs to the event WebSocket, "/wrenlow/api/" to the API.
    EXPECT_EQ(send("GET", "/wrenlow/index.html").status, 405);
    EXPECT_EQ(send("GET", "/wrenlow/").status, 405);
    const http::Response api = send("GET", "/wrenlow/api/index.html");
    EXPECT_EQ(api.status, 200);
    EXPECT_EQ(json::Value::parse(api.body), json::Value({{"error", "Invalid apiPassword!"}}));
}

// HEAD goes over a raw socket so that body bytes sent by mistake would show up in the answer.
TEST_F(PageServerTest, HeadAnswersWithoutBodyAndOtherMethodsAreRefused) {
    const std::string answer = rawExchange(process.port(), "HEAD /theme.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(firstStatus(answer), 200);
    // The length is that of the stored file, although no body follows.
    EXPECT_THAT(answer, HasSubstr("Content-Length: " + std::to_string(resources::find("/wrenlow/theme.css")->size())));
    // The 4 skips the blank line that ends the head. Without a blank line, npos + 4 wraps around
    // to 3 and the remaining text fails the comparison.
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), "");

    // The page exists, so the 405 comes from the method and not from the name.
    EXPECT_EQ(send("POST", "/index.html").status, 405);
    EXPECT_EQ(send("DELETE", "/index.html").status, 405);
}

}  // namespace
}  // namespace wrenlow::test
