#pragma once
// What the server advertised in RPL_ISUPPORT (005); an immutable value that is
// replaced whole when another 005 arrives.

#include "irc/CaseMapping.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wrenlow::irc {

// The four kinds of CHANMODES: A list modes (b, e, I) always take a parameter,
// B (k) always, C (l) only when set, D (m, n, t ...) never.
enum class ChannelModeType { A, B, C, D };

// A channel status mode from PREFIX, e.g. {'o', '@'}.
struct StatusMode {
    char mode;
    char prefix;
    bool operator==(const StatusMode&) const = default;
};

class ServerInfo {
public:
    // Defaults until the server says otherwise: PREFIX=(ov)@+,
    // CHANMODES=beI,k,l,imnpst, CHANTYPES=#&, CASEMAPPING=rfc1459, MODES=3.
    ServerInfo();

    // This value with the tokens of one 005 line applied ("KEY", "KEY=value",
    // "-KEY" to withdraw). `warnings` receives tokens that could not be used.
    ServerInfo withTokens(const std::vector<std::string>& tokens,
                          std::vector<std::string>* warnings = nullptr) const;

    // Status modes highest first, in the server's PREFIX order.
    const std::vector<StatusMode>& statusModes() const { return statusModes_; }
    bool isStatusMode(char mode) const;
    std::optional<char> prefixForMode(char mode) const;
    std::optional<char> modeForPrefix(char prefix) const;
    // Position in PREFIX (0 = highest), or -1 for a letter that is no status mode.
    int statusRank(char mode) const;

    // The CHANMODES type of a non-status channel mode letter.
    std::optional<ChannelModeType> channelModeType(char mode) const;
    const std::string& channelModes(ChannelModeType type) const;

    const std::string& channelTypes() const { return channelTypes_; }
    bool isChannelName(std::string_view name) const;
    CaseMapping caseMapping() const { return caseMapping_; }
    // Most parameterised mode changes the server accepts in one MODE line.
    int maxModesPerLine() const { return maxModes_; }
    const std::string& network() const { return network_; }
    // Any advertised token by name ("" for a token without value).
    std::optional<std::string> token(std::string_view name) const;

private:
    bool applyToken(const std::string& name, const std::optional<std::string>& value);

    std::map<std::string, std::string, std::less<>> tokens_;
    std::vector<StatusMode> statusModes_;
    std::string chanModes_[4];
    std::string channelTypes_;
    CaseMapping caseMapping_ = CaseMapping::Rfc1459;
    int maxModes_ = 3;
    std::string network_;
};

}  // namespace wrenlow::irc
