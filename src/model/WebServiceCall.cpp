#include "model/WebServiceCall.h"

#include "http/HttpClient.h"
#include "model/ToolUrlAddress.h"
#include "model/ToolUrls.h"
#include "shell/Errors.h"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/url.hpp>

#include <utility>
#include <vector>

namespace wrenlow {

namespace {

namespace urls = boost::urls;

constexpr urls::grammar::lut_chars formSafeChars(
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-*_");

// A UTF-8 character takes at most four bytes, so this many bytes always hold
// more characters than the model gets: enough to tell that a reply was cut,
// without reading the rest of a large one.
constexpr std::size_t maxResponseBytes = (WebServiceCall::MAX_RESPONSE_CHARS + 1) * 4;

// Services that move their address keep working for reads; a POST is never
// redirected, since a 307 or 308 would carry the operator's fixed values to
// wherever the reply points.
constexpr long maxRedirects = 5;

const std::string truncationMark = "...(truncated)";

// One value sent to the service; fixed values come from the operator.
struct ParamValue {
    std::string name;
    std::string value;
    bool fixed;
};

struct PreparedCall {
    http::Request request;
    // The request as "tools.log" shows it, fixed values hidden.
    std::string description;
};

// The model's argument as text: strings as they are, other values in their
// JSON text form, nothing when it was not given.
std::string argumentText(const json::Value& arguments, const std::string& name) {
    const json::Value* argument = arguments.isObject() ? arguments.find(name) : nullptr;
    if (!argument || argument->isNull()) return {};
    return argument->isString() ? argument->asString() : argument->dump();
}

std::vector<ParamValue> valuesOf(const json::Value& entry, const json::Value& arguments) {
    std::vector<ParamValue> values;
    const json::Value* params = entry.find("params");
    if (!params || !params->isObject()) return values;
    for (const auto& param : params->asObject()) {
        if (ToolUrls::isExactParam(param.value))
            values.push_back({param.key, param.value.optString("value"), true});
        else
            values.push_back({param.key, argumentText(arguments, param.key), false});
    }
    return values;
}

std::string shownValue(const ParamValue& value, bool hideFixed) {
    return value.fixed && hideFixed ? std::string(WebServiceCall::HIDDEN_VALUE) : value.value;
}

// name=value&name=value, form-encoded ("*" is form-safe, so a hidden value reads as it is).
std::string queryOf(const std::vector<ParamValue>& values, bool hideFixed) {
    std::string query;
    for (const ParamValue& value : values) {
        if (!query.empty()) query += '&';
        query += WebServiceCall::formEncode(value.name) + "=" +
                 WebServiceCall::formEncode(shownValue(value, hideFixed));
    }
    return query;
}

std::string bodyOf(const std::vector<ParamValue>& values, bool hideFixed) {
    json::Value body = json::Value::object();
    for (const ParamValue& value : values) body.put(value.name, shownValue(value, hideFixed));
    return body.dump();
}

// The address with the query appended after the one it already has.
std::string withQuery(urls::url address, const std::string& query) {
    if (query.empty()) return std::string(address.buffer());
    if (address.has_query())
        address.set_encoded_query(std::string(address.encoded_query()) + "&" + query);
    else
        address.set_encoded_query(query);
    return std::string(address.buffer());
}

// A password in the address's user information is a secret as well.
urls::url loggableAddress(urls::url address) {
    if (address.has_password()) address.set_password(WebServiceCall::HIDDEN_VALUE);
    return address;
}

PreparedCall prepare(const std::string& method, const std::string& url, const std::vector<ParamValue>& values,
                     const WebServiceCall::Limits& limits) {
    const urls::url address = ToolUrlAddress::parse(url);
    PreparedCall call;
    http::Request& request = call.request;
    request.method = method;
    request.headers = {{"Accept", "application/json, text/plain, */*"}, {"User-Agent", "wrenlow"}};
    request.connectTimeout = limits.connectTimeout;
    request.readTimeout = limits.readTimeout;
    request.totalTimeout = limits.totalTimeout;
    request.maxBodyBytes = maxResponseBytes;
    request.truncateAtCap = true;
    if (method == "GET") {
        request.url = withQuery(address, queryOf(values, false));
        request.followRedirects = true;
        request.maxRedirects = maxRedirects;
        call.description = "GET " + withQuery(loggableAddress(address), queryOf(values, true));
    } else {
        request.url = std::string(address.buffer());
        request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        request.body = bodyOf(values, false);
        call.description = method + " " + std::string(loggableAddress(address).buffer()) + " body=" +
                           bodyOf(values, true);
    }
    return call;
}

std::string responseHead(const http::Response& response) {
    std::string head = "HTTP " + std::to_string(response.status);
    if (!response.reason.empty()) head += " " + response.reason;
    return head;
}

std::string indented(const std::string& text) {
    std::string result;
    for (char c : text) {
        result += c;
        if (c == '\n') result += "    ";
    }
    return result;
}

// The bytes of the longest prefix of a valid UTF-8 text that has at most
// limit UTF-16 units; a character outside the BMP is never split.
std::size_t prefixBytes(std::string_view text, std::size_t limit) {
    std::size_t bytes = 0;
    std::size_t units = 0;
    while (bytes < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[bytes]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        std::size_t width = length == 4 ? 2 : 1;
        if (units + width > limit) break;
        units += width;
        bytes += length;
    }
    return bytes;
}

}  // namespace

std::string WebServiceCall::formEncode(std::string_view text) {
    return urls::encode(text, formSafeChars, urls::encoding_opts(true, false, false));
}

std::string WebServiceCall::responseText(std::string_view body) {
    const std::string text = json::sanitizeUtf8(body);
    const std::size_t kept = prefixBytes(text, MAX_RESPONSE_CHARS);
    if (kept == text.size()) return text;
    return text.substr(0, kept) + truncationMark;
}

std::string WebServiceCall::execute(const json::Value& entry, const json::Value& arguments, const LogSink& log) {
    return execute(entry, arguments, log, Limits{});
}

std::string WebServiceCall::execute(const json::Value& entry, const json::Value& arguments, const LogSink& log,
                                    const Limits& limits) {
    const std::string purpose = "\"" + entry.optString("purpose") + "\" ";
    const std::string method = ToolUrls::effectiveMethod(entry);
    const std::string url = entry.optString("url");
    const std::vector<ParamValue> values = valuesOf(entry, arguments);
    std::string description = method + " " + http::HttpClient::redactedUrl(url);
    try {
        PreparedCall call = prepare(method, url, values, limits);
        description = call.description;
        const http::Response response = http::HttpClient::send(call.request);
        const std::string head = responseHead(response);
        const std::string text = responseText(response.body);
        log(purpose + description + "\n    -> " + head + " (" + response.header("Content-Type").value_or("null") +
            ")\n    " + indented(text));
        return head + "\n" + text;
    } catch (const std::exception& failure) {
        log(purpose + description + "\n    -> FAILED: " + exceptionMessage(failure));
        throw;
    }
}

}  // namespace wrenlow
