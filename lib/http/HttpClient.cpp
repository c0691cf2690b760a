/*
 * Sends blocking HTTP requests through libcurl and turns the outcome into a Response or an
 * exception. A send resets the session's curl handle, builds the header list, sets the options and
 * runs curl, which calls back into this code on the same thread. The callbacks share one Transfer
 * on the sender's stack: they collect headers and body, note activity and leave flags saying why
 * they stopped a transfer. Once curl returns, those flags choose between a result and the kind of
 * error. Global curl set-up has to precede the first handle or parsed address.
 */
#include "http/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <mutex>

namespace wrenlow::http {

namespace {

using Clock = std::chrono::steady_clock;

// Concurrent first callers wait until one of them has finished the set-up. If it throws, the flag
// stays unset and the next call tries again.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw HttpError("Unable to initialise the HTTP client library");
        }
    });
}

// The size test comes first because std::equal takes its length from a alone and would read past a
// shorter b. The casts matter too: tolower is undefined for negative char values.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns a view into the caller's text, so it lives no longer than that text. Line endings are
// cut at the back only, where curl's header lines carry them.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// State shared with curl's callbacks for one transfer.
struct Transfer {
    const Request* request = nullptr;
    CURL* handle = nullptr;
    Response response;
    // This flag and the next two record why a callback stopped the transfer; curl's own code would
    // tell no more than a write error or an abort.
    bool bodyCapExceeded = false;
    bool readTimedOut = false;
    bool wasCancelled = false;
    bool connected = false;
    // Start of the current silence, measured against the read time limit; received headers,
    // received body, upload progress and the connect move it forward.
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastUploaded = 0;
    bool sentNotified = false;
    std::exception_ptr sentFailure;   // thrown by Request::onSent inside a callback

    void touch() { lastActivity = Clock::now(); }

    void notifySent() {
        if (sentNotified) return;
        // Set before the call, so an onSent that throws is not run a second time.
        sentNotified = true;
        if (request->onSent) request->onSent();
    }
};

// "HTTP/1.1 200 OK": a new response starts (after a redirect or a 100
// Continue), so only the final one's headers are kept.
void startResponse(Transfer& transfer, std::string_view statusLine) {
    transfer.response.headers.clear();
    transfer.response.reason.clear();
    auto firstSpace = statusLine.find(' ');
    if (firstSpace == std::string_view::npos) return;
    auto rest = statusLine.substr(firstSpace + 1);
    // "HTTP/1.1 200 OK" leaves "200 OK" here and gives the reason "OK"; "HTTP/2 200" has no second
    // space, so its reason stays empty. The status number is read from curl after the transfer.
    auto secondSpace = rest.find(' ');
    if (secondSpace != std::string_view::npos) {
        transfer.response.reason = std::string(trim(rest.substr(secondSpace + 1)));
    }
}

// curl calls this once per header line, line ending included. Returning anything but the byte
// count would end the transfer, so lines that cannot be used are skipped by returning the full
// count.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t bytes = size * count;
    transfer.touch();
    std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        startResponse(transfer, trim(line));
        return bytes;
    }
    auto& headers = transfer.response.headers;
    if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
        // An obsolete folded continuation of the previous header.
        auto more = trim(line);
        if (!more.empty()) headers.back().second.append(" ").append(more);
        return bytes;
    }
    // Splits at the first colon, so a value may hold more of them: "Host: a:80" gives "Host" and
    // "a:80".
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return bytes;   // the blank line ending the block
    headers.emplace_back(std::string(trim(line.substr(0, colon))),
                         std::string(trim(line.substr(colon + 1))));
    return bytes;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    size_t bytes = size * count;
    transfer.touch();
    auto cap = transfer.request->maxBodyBytes;
    // A cap of 0 means no limit, and a body of exactly the cap still fits. With a cap of 10, 8
    // bytes held and 5 arriving, 13 > 10: truncating keeps 2 more bytes, otherwise none of the
    // chunk is kept.
    if (cap != 0 && transfer.response.body.size() + bytes > cap) {
        if (transfer.request->truncateAtCap) {
            transfer.response.body.append(data, cap - transfer.response.body.size());
            transfer.response.truncated = true;
        } else {
            transfer.bodyCapExceeded = true;
        }
        return 0;   // curl ends the transfer with a write error
    }
    transfer.response.body.append(data, bytes);
    return bytes;
}

// Called by curl about once a second while idle and after every chunk; the
// read time limit is ours because curl's low-speed limit has whole-second
// granularity and averages over its window.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto& transfer = *static_cast<Transfer*>(user);
    const Request& request = *transfer.request;
    if (request.cancelled && request.cancelled()) {
        transfer.wasCancelled = true;
        return 1;
    }
    // Without uploaded > 0 an empty body would count as sent on the first call, before anything
    // left. Such requests are notified by send() after curl returns.
    if (!transfer.sentNotified && uploaded > 0 && uploaded >= static_cast<curl_off_t>(request.body.size())) {
        // No exception may cross curl.
        try {
            transfer.notifySent();
        } catch (...) {
            transfer.sentFailure = std::current_exception();
            return 1;
        }
    }
    if (uploaded != transfer.lastUploaded) {
        transfer.lastUploaded = uploaded;
        transfer.touch();
    }
    // Until a connection is seen the read limit does not apply, as curl's connect limit covers
    // that phase. The touch() gives the server a full read time from here.
    if (!transfer.connected) {
        // A reused connection has no connect time, only the moment the transfer began.
        curl_off_t connectTime = 0;
        curl_off_t transferStart = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_CONNECT_TIME_T, &connectTime);
        curl_easy_getinfo(transfer.handle, CURLINFO_PRETRANSFER_TIME_T, &transferStart);
        if (connectTime > 0 || transferStart > 0) {
            transfer.connected = true;
            transfer.touch();
        }
        return 0;
    }
    // Zero turns the limit off. It is tested only when curl calls in, so it can fire late: with
    // 1500 ms and idle calls at 1000 and 2000 ms, the transfer ends at about 2000 ms.
    if (request.readTimeout.count() > 0 && Clock::now() - transfer.lastActivity >= request.readTimeout) {
        transfer.readTimedOut = true;
        return 1;
    }
    return 0;
}

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Takes over the list: the result replaces the old pointer, and on failure the whole list is freed
// before the throw, since curl leaves it untouched then.
curl_slist* appendHeader(curl_slist* list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) {
        curl_slist_free_all(list);
        throw HttpError("Out of memory building an HTTP request");
    }
    return grown;
}

std::unique_ptr<curl_slist, ListDeleter> headerList(const Request& request) {
    curl_slist* list = nullptr;
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers) {
        // A line break would let a value begin a header of its own, and a colon in a name would
        // shift where the name ends. The list is still a raw pointer here, so it is freed by hand.
        if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
            curl_slist_free_all(list);
            throw HttpError("Invalid HTTP header name or value for " + HttpClient::redactedUrl(request.url));
        }
        if (equalsIgnoreCase(name, "Expect")) hasExpect = true;
        // "Name;" is curl's way to send a header with an empty value.
        list = appendHeader(list, value.empty() ? name + ";" : name + ": " + value);
    }
    // A 100-continue round trip only adds latency for the small bodies we send.
    if (!hasExpect) list = appendHeader(list, "Expect:");
    return std::unique_ptr<curl_slist, ListDeleter>(list);
}

void check(CURLcode code) {
    if (code != CURLE_OK) throw HttpError(std::string("HTTP client set-up failed: ") + curl_easy_strerror(code));
}

// Sets the options afresh for one send, since the reset dropped the earlier ones. curl keeps
// pointers to the body, headers, error buffer and transfer, so they must outlive the perform call.
void configure(CURL* handle, const Request& request, Transfer& transfer, curl_slist* headers, char* errors) {
    check(curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()));
    // curl speaks other schemes as well, such as file and ftp; both the first address and redirect
    // targets are held to these two.
    check(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
    check(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    check(curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L));
    check(curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L));
    check(curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errors));
    // The environment's proxy settings are not ours to follow.
    check(curl_easy_setopt(handle, CURLOPT_PROXY, ""));
    check(curl_easy_setopt(handle, CURLOPT_NOPROXY, "*"));
    check(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
    check(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
    check(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L));
    check(curl_easy_setopt(handle, CURLOPT_MAXREDIRS, request.maxRedirects));
    check(curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count())));
    // Zero means no overall limit to curl, whereas a zero connect limit above selects curl's
    // built-in default.
    check(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeout.count())));
    check(curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers));

    if (request.method == "GET") {
        check(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L));
    } else if (request.method == "HEAD") {
        check(curl_easy_setopt(handle, CURLOPT_NOBODY, 1L));
    } else {
        check(curl_easy_setopt(handle, CURLOPT_POST, 1L));
        check(curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data()));
        // The explicit size lets a body contain zero bytes; curl would otherwise stop at the first
        // one.
        check(curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())));
        // Other methods, such as PUT, travel as a POST with only the verb replaced, so their body
        // is sent the same way.
        if (request.method != "POST") check(curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
    }

    check(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader));
    check(curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer));
    check(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody));
    check(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer));
    check(curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress));
    check(curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer));
    // curl leaves progress calls off by default; without this line cancelling and the read time
    // limit would do nothing.
    check(curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L));
}

// The flags are tested before curl's code because a stop by our own callbacks would otherwise read
// as a vague curl failure. The error buffer is preferred to the generic text when curl filled it.
std::string describeFailure(CURLcode code, const Transfer& transfer, const char* errors) {
    const Request& request = *transfer.request;
    std::string where = HttpClient::redactedUrl(request.url);
    if (transfer.bodyCapExceeded) {
        return "Response body exceeds " + std::to_string(request.maxBodyBytes) + " bytes from " + where;
    }
    if (transfer.readTimedOut) {
        return "Read timed out after " + std::to_string(request.readTimeout.count()) + " ms from " + where;
    }
    if (transfer.wasCancelled) return "Request cancelled: " + where;
    std::string detail = errors[0] != '\0' ? std::string(errors) : std::string(curl_easy_strerror(code));
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return (transfer.connected ? "Request timed out for " : "Connect timed out for ") + where + ": " + detail;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
            return "Unable to connect to " + where + ": " + detail;
        case CURLE_TOO_MANY_REDIRECTS:
            return "Too many redirects from " + where;
        default:
            return "HTTP request to " + where + " failed: " + detail;
    }
}

}  // namespace

// Returns the first match in order of arrival, so later headers of the same name are reachable
// only through the headers list.
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoreCase(key, name)) return value;
    }
    return std::nullopt;
}

HttpSession::HttpSession() {
    initialiseCurlOnce();
    handle_ = curl_easy_init();
    if (handle_ == nullptr) throw HttpError("Unable to start the HTTP client library");
}

HttpSession::~HttpSession() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

// Uses the one handle of the session, which curl does not allow two threads to use at once.
Response HttpSession::send(const Request& request) {
    CURL* handle = static_cast<CURL*>(handle_);
    // Forgets every option of the previous request but keeps the open connections.
    curl_easy_reset(handle);
    auto headers = headerList(request);

    Transfer transfer;
    transfer.request = &request;
    transfer.handle = handle;
    char errors[CURL_ERROR_SIZE] = {};
    configure(handle, request, transfer, headers.get(), errors);

    CURLcode code = curl_easy_perform(handle);
    if (transfer.sentFailure) std::rethrow_exception(transfer.sentFailure);
    // Covers requests whose upload no progress call saw completed, such as those without a body.
    // An exception may go straight to the caller here, as curl is no longer on the stack.
    transfer.notifySent();
    // Truncation reaches us as a write error because onBody refused the chunk; here it is a
    // success with a shortened body.
    bool stoppedAtCap = code == CURLE_WRITE_ERROR && transfer.response.truncated;
    if (code != CURLE_OK && transfer.bodyCapExceeded) {
        long status = 0;
        // The status line came before the refused body, so the error can still carry the status.
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        throw BodyTooLargeError(describeFailure(code, transfer, errors), status);
    }
    if (code != CURLE_OK && !stoppedAtCap) throw HttpError(describeFailure(code, transfer, errors));
    check(curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.response.status));
    return std::move(transfer.response);
}

// The session ends with the call, so its connection is not reused; callers wanting that keep an
// HttpSession.
Response HttpClient::send(const Request& request) {
    HttpSession session;
    return session.send(request);
}

Response HttpClient::get(const std::string& url, Headers headers) {
    Request request;
    request.url = url;
    request.headers = std::move(headers);
    return send(request);
}

Response HttpClient::post(const std::string& url, std::string body, Headers headers) {
    Request request;
    request.method = "POST";
    request.url = url;
    request.headers = std::move(headers);
    request.body = std::move(body);
    return send(request);
}

// Makes an address fit for error texts by dropping user, password, query and fragment; setting a
// part to null removes it. Text that does not parse is replaced by a placeholder, never echoed.
std::string HttpClient::redactedUrl(const std::string& url) {
    initialiseCurlOnce();
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return "(address)";
    std::unique_ptr<CURLU, void (*)(CURLU*)> guard(parsed, curl_url_cleanup);
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "(invalid address)";
    curl_url_set(parsed, CURLUPART_USER, nullptr, 0);
    curl_url_set(parsed, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(parsed, CURLUPART_QUERY, nullptr, 0);
    curl_url_set(parsed, CURLUPART_FRAGMENT, nullptr, 0);
    char* text = nullptr;
    if (curl_url_get(parsed, CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) return "(address)";
    std::string result(text);
    // curl allocated the text, so it goes back through curl_free once copied.
    curl_free(text);
    return result;
}

}  // namespace wrenlow::http
