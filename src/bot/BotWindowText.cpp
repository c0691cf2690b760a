/*
 * Turns the status values of a bot into label texts and colours. The functions share no state and
 * do not call one another, and each result depends on its arguments alone, except that clock also
 * follows the system's time zone.
 */
#include "bot/BotWindowText.h"

#include <ctime>

namespace wrenlow::BotWindowText {

std::string connectionText(ConnectionLabel label) {
    switch (label) {
        case ConnectionLabel::Launching: return " LAUNCHING ";
        // Padded to 14 characters like the two texts below, so the coloured strip keeps its width
        // when the state changes.
        case ConnectionLabel::Connected: return "  CONNECTED   ";
        case ConnectionLabel::Disconnected: return " DISCONNECTED ";
        case ConnectionLabel::Error: return "  * ERROR *   ";
    }
    // Reached only by a value outside the enum.
    return " LAUNCHING ";
}

LabelColour connectionColour(ConnectionLabel label) {
    switch (label) {
        case ConnectionLabel::Connected: return LabelColour::GreenBright;
        case ConnectionLabel::Error: return LabelColour::YellowBright;
        case ConnectionLabel::Launching:
        case ConnectionLabel::Disconnected: break;
    }
    return LabelColour::RedBright;
}

std::string clock(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // Fills the caller's own struct, where localtime would share one static buffer between
    // threads.
    localtime_r(&seconds, &local);
    char text[32];
    // The result has 19 characters for a four-digit year, as in "14:05:09 2024-03-07", and the
    // returned length leaves out the terminator.
    const std::size_t length = std::strftime(text, sizeof text, "%H:%M:%S %Y-%m-%d", &local);
    return std::string(text, length);
}

std::string joinedChannels(std::size_t count) { return "Joined Channels: " + std::to_string(count); }

std::string messages(std::int64_t handled, std::int64_t seen) {
    return "Messages Handled: " + std::to_string(handled) + " / " + std::to_string(seen);
}

std::string errors(std::int64_t count) { return "Errors: " + std::to_string(count); }

std::string usage(const json::Value& record) {
    std::string text = "AI Tokens: " + std::to_string(record.getLong("tokensSpent")) +
                       " | Est. USD: $" + record.getDecimal("costEstimate").toPlainString() +
                       " | Unpriced: " + std::to_string(record.getLong("unpricedTokensSpent")) +
                       " | Untracked: " + std::to_string(record.getLong("untrackedRequests"));
    // The presence of the member is what counts; its value is not shown.
    if (record.has("trackingError")) text += " | USAGE SAVE ERROR";
    return text;
}

}  // namespace wrenlow::BotWindowText
