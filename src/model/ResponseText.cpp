// The answer text of a Responses reply and its clean-up before the bot says it.
#include "model/ChatGPT.h"

#include "bot/BotText.h"

#include <algorithm>
#include <cctype>

namespace wrenlow {

namespace {

// One pass from left to right: text that only forms the phrase once an
// occurrence is gone stays.
void removeAll(std::string& text, std::string_view what) {
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos;) text.erase(at, what.size());
}

// The search resumes behind the inserted text. cleanResponseText() replaces "OpenAI" with text
// that itself contains "OpenAI", so resuming at the match would never end.
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    // The casts matter: std::toupper is undefined for negative char values, which UTF-8 bytes can
    // be.
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
}

}  // namespace

std::string ChatGPT::extractOutputText(const json::Value& output) {
    std::string text;
    if (!output.isArray()) return text;
    for (const json::Value& item : output.asArray()) {
        // Items of other types are skipped, as are parts below that are not "output_text"; the
        // texts that remain are joined with one space.
        if (!item.isObject() || item.optString("type") != "message") continue;
        const json::Value* content = item.find("content");
        if (!content || !content->isArray()) continue;
        for (const json::Value& part : content->asArray()) {
            if (!part.isObject() || part.optString("type") != "output_text") continue;
            if (!text.empty()) text += ' ';
            text += part.optString("text", "");
        }
    }
    return text;
}

std::string ChatGPT::cleanResponseText(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (char c : raw) {
        if (c == '\n')
            text += ' ';
        else if (c != '\r' && c != '\0')
            text += c;
    }
    // Trimmed first because the prefix and quote checks look at the very ends of the text.
    text = std::string(BotText::trim(text));

    if (startsWithIgnoringCase(text, "GREETING: ")) {
        // 10 is the length of "GREETING: ", with its space.
        text.erase(0, 10);
        log("Removed GREETING:");
    }
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
        log("Removed Silly Quotes!");
    }
    // The longer phrases go first; removing the short one first would leave "As ," behind.
    removeAll(text, "As an AI language model,");
    removeAll(text, "as an AI language model,");
    removeAll(text, "an AI language model");
    replaceAll(text, "OpenAI", "OpenAI (bot available at " + std::string(homePageUrl) + ")");
    // Removing a leading phrase leaves the space that followed it, hence the second trim.
    return std::string(BotText::trim(text));
}

}  // namespace wrenlow
