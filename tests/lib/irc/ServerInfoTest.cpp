// ISUPPORT facts, mode parsing by type, case mapping and channel tracking.

#include "irc/ChannelState.h"
#include "irc/ModeParser.h"
#include "irc/ServerInfo.h"

#include <gtest/gtest.h>

namespace wrenlow::irc {
namespace {

// PREFIX pairs modes and symbols by position, highest rank first: q with ~, down to v with +.
// CHANMODES lists the types A, B, C and D in that order, separated by commas. The doubled
// backslash puts the four characters \x20 into the token, which the parser must turn into a space.
ServerInfo inspircdLike() {
    return ServerInfo().withTokens({"PREFIX=(qaohv)~&@%+", "CHANMODES=beI,k,l,imnpst", "CHANTYPES=#",
                                    "CASEMAPPING=ascii", "MODES=4", "NETWORK=Test\\x20Net"});
}

// Type A modes edit a list, B takes a parameter both ways, C takes one when set, and D takes none.
// The mode parser depends on this table, so it has to be usable before any token has arrived.
TEST(ServerInfo, DefaultsBeforeTheServerSpeaks) {
    ServerInfo info;
    EXPECT_EQ(info.statusModes(), (std::vector<StatusMode>{{'o', '@'}, {'v', '+'}}));
    EXPECT_EQ(info.channelModeType('b'), ChannelModeType::A);
    EXPECT_EQ(info.channelModeType('k'), ChannelModeType::B);
    EXPECT_EQ(info.channelModeType('l'), ChannelModeType::C);
    EXPECT_EQ(info.channelModeType('m'), ChannelModeType::D);
    EXPECT_EQ(info.caseMapping(), CaseMapping::Rfc1459);
    EXPECT_EQ(info.maxModesPerLine(), 3);
    EXPECT_TRUE(info.isChannelName("&local"));
}

TEST(ServerInfo, AppliesAndWithdrawsTokens) {
    ServerInfo info = inspircdLike();
    EXPECT_EQ(info.statusModes().front(), (StatusMode{'q', '~'}));
    // The rank is the position in PREFIX, so a lower number means a higher status; -1 marks a
    // letter that is no status mode.
    EXPECT_EQ(info.statusRank('q'), 0);
    EXPECT_EQ(info.statusRank('v'), 4);
    EXPECT_EQ(info.statusRank('m'), -1);
    EXPECT_EQ(info.prefixForMode('h'), '%');
    EXPECT_EQ(info.modeForPrefix('&'), 'a');
    EXPECT_EQ(info.network(), "Test Net");
    EXPECT_EQ(info.maxModesPerLine(), 4);
    EXPECT_EQ(info.caseMapping(), CaseMapping::Ascii);
    EXPECT_EQ(info.token("CHANTYPES"), "#");
    EXPECT_FALSE(info.isChannelName("&local"));
    EXPECT_TRUE(info.isChannelName("#ok"));
    // A bare prefix names nothing, and a space or comma inside a name would split it into two
    // parameters or two targets on the wire.
    EXPECT_FALSE(info.isChannelName("#"));
    EXPECT_FALSE(info.isChannelName("#a b"));
    EXPECT_FALSE(info.isChannelName("#a,b"));

    // Withdrawing a token brings the default back rather than leaving nothing: the two status
    // modes are o and v again, and '&' opens a channel name once more.
    ServerInfo back = info.withTokens({"-PREFIX", "-CHANTYPES", "MODES"});
    EXPECT_EQ(back.statusModes().size(), 2u);
    EXPECT_TRUE(back.isChannelName("&local"));
    EXPECT_GE(back.maxModesPerLine(), 12);  // no value: no limit of its own
    EXPECT_FALSE(back.token("PREFIX"));
}

// PREFIX has two modes for one symbol, CHANMODES has two of its four lists, MODES is no number and
// the mapping is unknown. Each token yields one warning, and the values from the fixture stay in
// force. The warnings argument may be left out, as the fixture does.
TEST(ServerInfo, UnusableTokensWarnAndKeepTheOldValue) {
    std::vector<std::string> warnings;
    ServerInfo info = inspircdLike().withTokens({"PREFIX=(ov)@", "CHANMODES=b,k", "MODES=x", "CASEMAPPING=rfc7613"}, &warnings);
    EXPECT_EQ(warnings.size(), 4u);
    EXPECT_EQ(info.statusModes().size(), 5u);
    EXPECT_EQ(info.channelModeType('l'), ChannelModeType::C);
    EXPECT_EQ(info.maxModesPerLine(), 4);
    EXPECT_EQ(info.caseMapping(), CaseMapping::Ascii);  // unknown mappings fold at least A-Z
}

TEST(ModeParser, ParametersFollowTheModeTypes) {
    ServerInfo info = inspircdLike();
    struct Case {
        std::string modes;
        std::vector<std::string> params;
        std::vector<ModeChange> changes;
        std::string ignored;
        std::vector<std::string> leftover;
        // Set when a mode needs a parameter and the list has run out; that change is dropped, so
        // "+o" alone yields no changes.
        bool missing;
    };
    // In "+kl-l" with "key" and "25", k takes "key", l takes "25", and the later -l takes nothing
    // because type C needs a parameter just when set. By contrast -k does consume one. The unknown
    // Z goes to ignored without using up a parameter, which keeps the modes after it aligned with
    // theirs.
    const Case cases[] = {
        {"+ov", {"alice", "bob"}, {{true, 'o', "alice", true}, {true, 'v', "bob", true}}, "", {}, false},
        {"+kl-l", {"key", "25"}, {{true, 'k', "key", true}, {true, 'l', "25", true}, {false, 'l', "", false}}, "", {}, false},
        {"-k+b", {"key", "*!*@x"}, {{false, 'k', "key", true}, {true, 'b', "*!*@x", true}}, "", {}, false},
        {"+mZt", {}, {{true, 'm', "", false}, {true, 't', "", false}}, "Z", {}, false},
        {"+o", {}, {}, "", {}, true},
        {"+n", {"extra"}, {{true, 'n', "", false}}, "", {"extra"}, false},
        {"+q-h", {"a", "b"}, {{true, 'q', "a", true}, {false, 'h', "b", true}}, "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modes);
        ModeParseResult r = parseChannelModes(info, c.modes, c.params);
        EXPECT_EQ(r.changes, c.changes);
        EXPECT_EQ(r.ignored, c.ignored);
        EXPECT_EQ(r.leftover, c.leftover);
        EXPECT_EQ(r.missingParameter, c.missing);
    }
    // User modes take no parameters, so this parser needs neither a parameter list nor the
    // server's tokens.
    EXPECT_EQ(parseUserModes("+iw-x").changes,
              (std::vector<ModeChange>{{true, 'i', "", false}, {true, 'w', "", false}, {false, 'x', "", false}}));
}

// Rfc1459 treats []\~ as the capitals of {}|^, the strict form leaves out the pair ~ and ^, and
// Ascii folds letters alone.
TEST(CaseMapping, FoldsByTheServersRules) {
    EXPECT_TRUE(equalsFolded("Nick[]\\~", "nick{}|^", CaseMapping::Rfc1459));
    EXPECT_FALSE(equalsFolded("Nick~", "nick^", CaseMapping::StrictRfc1459));
    EXPECT_TRUE(equalsFolded("Nick[", "nick{", CaseMapping::StrictRfc1459));
    EXPECT_FALSE(equalsFolded("Nick[", "nick{", CaseMapping::Ascii));
    EXPECT_TRUE(equalsFolded("#Chan", "#chan", CaseMapping::Ascii));
    EXPECT_FALSE(equalsFolded("ab", "abc", CaseMapping::Ascii));
}

TEST(ChannelState, TracksMembersStatusAndModes) {
    ServerInfo info = inspircdLike();
    ChannelState state;
    state.setCaseMapping(info.caseMapping());
    // The channel keeps the spelling of our own JOIN for display, while the lookups below find it
    // as "#room" and "#ROOM" through the case mapping.
    state.selfJoined("#Room", Source{"me", "u", "h"});
    // An entry may carry several status symbols and a full nick!user@host, or just a nickname. The
    // entries count as the whole member list once endNames has been called.
    for (const char* entry : {"@+alice!a@ha", "~@bob", "carol", "+@dave"}) state.addNamesEntry(info, "#room", entry);
    ASSERT_TRUE(state.endNames("#ROOM"));
    auto room = state.snapshot("#room");
    ASSERT_TRUE(room);
    EXPECT_EQ(room->name, "#Room");
    EXPECT_TRUE(room->complete);
    EXPECT_EQ(room->nicknames(), (std::vector<std::string>{"alice", "bob", "carol", "dave"}));  // the 353 list replaced "me"
    EXPECT_EQ(room->member("ALICE")->modes, "ov");
    EXPECT_EQ(room->member("alice")->prefixes, "@+");
    EXPECT_EQ(room->member("alice")->host, "ha");
    EXPECT_EQ(room->member("bob")->modes, "qo");
    // Just the highest symbol is shown, although bob holds both q and o.
    EXPECT_EQ(room->member("bob")->prefixedNick(), "~bob");
    EXPECT_EQ(room->member("dave")->modes, "ov");  // sorted highest first whatever the order received
    EXPECT_EQ(room->member("carol")->prefixedNick(), "carol");

    // The parameters are dealt out in order: -o alice, +h carol, +k sekrit, +l 10, -v dave. The
    // status changes land on the members, and k and l on the channel.
    state.applyModes(info, "#room", parseChannelModes(info, "-o+hkl-v", {"alice", "carol", "sekrit", "10", "dave"}).changes);
    state.renameMember("carol", "Caroline");
    state.removeMember("#room", "bob");
    room = state.snapshot("#room");
    EXPECT_EQ(room->member("alice")->modes, "v");
    // The rename must carry the status along: h was given to "carol" and is found under the new
    // nickname.
    EXPECT_EQ(room->member("caroline")->modes, "h");
    EXPECT_EQ(room->member("Caroline")->nick, "Caroline");
    EXPECT_EQ(room->member("dave")->modes, "o");
    // A nickname that is not in the channel gives a null pointer, so member() may be followed by
    // -> just where the member is known to be present.
    EXPECT_EQ(room->member("bob"), nullptr);
    EXPECT_EQ(room->modes, "kl");
    EXPECT_EQ(room->modeParameters.at('k'), "sekrit");
    // The key is removed by its letter; "x" differs from the stored "sekrit" and still works. -l
    // needs no parameter, which leaves s alone.
    state.applyModes(info, "#room", parseChannelModes(info, "-k+s-l", {"x"}).changes);
    EXPECT_EQ(state.snapshot("#room")->modes, "s");

    state.selfJoined("#other", Source{"me", "u", "h"});
    state.addMember("#other", Source{"alice", "a", "ha"});
    // The result names the channels the member was in, in their display spelling. The channels
    // themselves stay.
    EXPECT_EQ(state.removeEverywhere("Alice"), (std::vector<std::string>{"#Room", "#other"}));
    EXPECT_EQ(state.names(), (std::vector<std::string>{"#Room", "#other"}));

    // Our own JOIN again starts the channel afresh.
    state.selfJoined("#room", Source{"me", "u", "h"});
    // Caroline and dave are gone, and complete is false again until the next list has ended. The
    // display name follows the spelling of the new JOIN.
    EXPECT_EQ(state.snapshot("#room")->nicknames(), std::vector<std::string>{"me"});
    EXPECT_FALSE(state.snapshot("#room")->complete);
    EXPECT_EQ(state.names(), (std::vector<std::string>{"#other", "#room"}));
}

}  // namespace
}  // namespace wrenlow::irc
