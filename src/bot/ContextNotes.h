#pragma once

#include "bot/ChatMessage.h"

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace wrenlow {

class Wrenlow;

// The memory part of the system message of a model request: guidance on
// taking notes, a description of the automatic memories, and the notes named
// "nickname.<nick>" or "token.<word>" (optionally with "." and a suffix) that
// the triggering message matches. Static operations only. The folder's
// listing and the notes read are kept between requests and used again only
// while the folder and each file still carry the same identity, size and
// times (NotesFolderCache), so every request sees the notes as they are on
// disk. Runs on the caller's thread (the bot's reply thread) and takes no
// lock of the bot.
struct ContextNotes {
    // Matching files that join one request; the next one ends the scan.
    static constexpr std::size_t maxMatchingFiles = 64;
    // A larger memory file is refused; it is never read beyond one byte more.
    static constexpr std::size_t maxMemoryFileBytes = 65536;
    // UTF-16 code units of note content per request; the note that crosses it is cut.
    static constexpr std::size_t contextBudget = 65536;

    // The memory text for the system message. Failures of single notes and of
    // the folder are recorded in the bot's "exceptions.log" and shown to the
    // model only as error entries or fixed texts.
    static std::string forMessage(Wrenlow& bot, const ChatMessage& trigger);
    // The same; an absent trigger gives the guidance and the description only.
    static std::string forMessage(Wrenlow& bot, const ChatMessage* trigger);
    // The note-taking guidance, empty when "gptTools" leaves out write_note.
    static std::string memoryGuidance(Wrenlow& bot);
    // True when the file is an automatic memory for a message from nick
    // (lower-cased, empty when absent) holding these lower-cased words.
    static bool matches(std::string_view fileName, std::string_view nick, const std::set<std::string>& words);
    // The lower-cased runs of letters, numbers and underscores of the text.
    static std::set<std::string> wordsOf(std::string_view text);
};

}  // namespace wrenlow
