/*
 * Asks an HTTP service for word meanings and renders the reply as text for the system message.
 * definitionsFor posts the body made by requestBody, strips and parses the reply and hands it to
 * render. Nothing is kept between calls, and the send blocks the calling thread.
 */
#include "bot/DefinitionServer.h"

#include "http/HttpClient.h"
#include "shell/TextUtilities.h"

namespace wrenlow {

namespace {

// Removes raw line breaks, which JSON does not allow inside strings. Escaped ones are a backslash
// and a letter here, so they survive and become real breaks on parsing.
std::string withoutLineBreaks(const std::string& text) {
    std::string joined;
    joined.reserve(text.size());
    for (char c : text)
        if (c != '\n' && c != '\r') joined += c;
    return joined;
}

// Keeps later lines of a meaning under its word: "a\nb" becomes "a\n\tb".
std::string indentContinuationLines(const std::string& text) {
    std::string indented;
    for (char c : text) {
        indented += c;
        if (c == '\n') indented += '\t';
    }
    return indented;
}

std::string valueText(const json::Value& value) {
    if (value.isNull()) return {};
    if (value.isString()) return value.asString();
    // Numbers, arrays and objects appear as their JSON text.
    return value.dump();
}

}  // namespace

std::string DefinitionServer::requestBody(const std::string& keywordText) {
    json::Value words = json::Value::array();
    for (const std::string& word : TextUtilities::getUncommonWords(keywordText)) words.push(word);
    return json::Value{{"keywords", std::move(words)}}.dump();
}

std::string DefinitionServer::render(const json::Value& definitions) {
    if (!definitions.isObject() || definitions.asObject().empty()) return {};
    std::string text = "\n\nDefinitions Below this line\n";
    for (const json::Member& member : definitions.asObject())
        text += member.key + ":\n\t" + indentContinuationLines(valueText(member.value)) + "\n\n";
    return text;
}

std::string DefinitionServer::definitionsFor(const std::string& address, const std::string& keywordText) {
    // Any failure means no definitions: the answer must not depend on this service.
    try {
        if (address.empty()) return {};
        http::Request request;
        request.method = "POST";
        request.url = address;
        request.headers = {{"Content-Type", "application/json"}};
        request.body = requestBody(keywordText);
        request.connectTimeout = connectTimeout;
        request.totalTimeout = totalTimeout;
        request.maxBodyBytes = maxReplyBytes;
        http::Response response = http::HttpClient::send(request);
        // An error status ends here, so its body is never parsed as definitions.
        if (response.status >= 400) return {};
        json::Value definitions = json::Value::parse(withoutLineBreaks(response.body));
        return render(definitions);
    } catch (...) {
        return {};
    }
}

}  // namespace wrenlow
