/*
 * Holds the input boxes of a bot's settings and turns them into a JSON change set. The constructor
 * fills the boxes from the options, model and preamble, then records state() as the baseline.
 * Later state() calls read the boxes again, and hasUnsavedChanges() compares the result with that
 * baseline. The static key groups drive both directions: they decide which boxes are built and
 * whether a box's text enters the change set as a number, a list or plain text. A new key
 * therefore has to go into the right group.
 */
#include "console/TerminalBotEditor.h"

#include "model/BuiltInTools.h"
#include "shell/TextRules.h"
#include "shell/TextUtilities.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <unordered_set>

namespace wrenlow {

namespace {

// Preferred sizes of the boxes, columns by rows.
constexpr std::size_t wideColumns = 38;
constexpr std::size_t numberColumns = 12;
constexpr std::size_t preambleColumns = 60;
constexpr std::size_t preambleRows = 12;
constexpr std::size_t listColumns = 48;
constexpr std::size_t listRows = 8;

// A value as the boxes show it: a text as it is, anything else as JSON.
std::string textForm(const json::Value& value) { return value.isString() ? value.asString() : value.dump(); }

// Linear search by exact key. The boxes sit behind unique_ptr, so the reference stays valid even
// if the vector grows.
template <typename Box>
Box& findBox(const std::vector<std::unique_ptr<Box>>& boxes, std::string_view key) {
    for (const auto& box : boxes)
        if (box->key == key) return *box;
    throw std::out_of_range("The bot editor has no box " + std::string(key));
}

bool contains(const std::vector<std::string>& keys, std::string_view key) {
    for (const auto& known : keys)
        if (known == key) return true;
    return false;
}

// Splits at every run of the separators; pieces are trimmed, empty ones and
// repeats dropped, first appearances kept in order.
json::Value splitList(const std::string& text, std::string_view separators) {
    json::Value list = json::Value::array();
    std::unordered_set<std::string> seen;
    std::size_t start = 0;
    // The bound is inclusive: after a trailing separator start equals the size, the last piece is
    // empty and the loop ends at npos. With blanks and commas as separators, "a, b,,a" gives
    // ["a","b"].
    while (start <= text.size()) {
        const auto end = text.find_first_of(separators, start);
        const auto piece = TextRules::trim(std::string_view(text).substr(start, end - start));
        // Repeats are matched exactly, so "Bob" and "bob" both stay.
        if (!piece.empty() && seen.insert(piece).second) list.push(piece);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return list;
}

}  // namespace

const std::vector<std::string>& TerminalBotEditor::textKeys() {
    static const std::vector<std::string> keys{"server",       "nickname",         "user",         "realName",
                                               "operatorName", "definitionServer", "modelsApiUrl", "responsesApiUrl"};
    return keys;
}

const std::vector<std::string>& TerminalBotEditor::numericKeys() {
    static const std::vector<std::string> keys{"port",                 "contextDepth",        "followUpSeconds",
                                               "replyCooldownSeconds", "openQuestionSeconds", "maxToolRounds"};
    return keys;
}

const std::vector<std::string>& TerminalBotEditor::secretKeys() {
    static const std::vector<std::string> keys{"password", "operatorPassword"};
    return keys;
}

const std::vector<std::string>& TerminalBotEditor::listKeys() {
    static const std::vector<std::string> keys{"ignore", "aliases", "botOps"};
    return keys;
}

const std::vector<std::string>& TerminalBotEditor::flagKeys() {
    static const std::vector<std::string> keys{"acceptInvites", "greet",      "privateMessages", "greetPublic",
                                               "secure",        "gptEnabled", "enabled"};
    return keys;
}

std::string TerminalBotEditor::clearKey(std::string_view secretKey) { return "clear" + TextRules::capitalize(secretKey); }

// Box order here is the order of the vectors and of the keys put into the change set. The baseline
// has to be taken last, since state() reads whatever boxes exist at that moment.
TerminalBotEditor::TerminalBotEditor(json::Value options, const std::string& model, const std::string& preamble,
                                     bool launching)
    : options_(std::move(options)), launching_(launching) {
    for (const auto& key : textKeys()) addText(key, options_.getString(key), wideColumns, 1);
    // Numbers are shown as text and parsed back by numberValue(), so a port of 6667 becomes "6667"
    // in the box and 6667 again in the change set.
    for (const auto& key : numericKeys()) addText(key, textForm(options_.get(key)), numberColumns, 1);
    for (const auto& key : flagKeys()) addCheck(key, key, options_.getBoolean(key));
    for (const auto& key : secretKeys()) {
        // A stored secret is never shown: the box starts empty whatever is saved.
        addText(key, "", wideColumns, 1, true);
        // An empty secret box cannot say whether a saved secret exists, so a wish to remove it
        // travels in a flag of its own, such as "clearPassword".
        addCheck(clearKey(key), "Clear saved " + key, false);
    }
    addText("model", model, wideColumns, 1);
    addText("preamble", preamble, preambleColumns, preambleRows);
    // One element per line; the line feed is a separator for every list key, so listValue() can
    // split the text again.
    for (const auto& key : listKeys()) {
        std::string lines;
        for (const auto& element : options_.getArray(key)) {
            if (!lines.empty()) lines += '\n';
            lines += textForm(element);
        }
        addText(key, lines, listColumns, listRows);
    }
    // Only built-in tools get a box. A name in the options that is not built in has none, and so
    // does not appear in the change set.
    const json::Value tools(options_.getArray("gptTools"));
    for (std::string_view name : builtInToolNames) {
        toolBoxes_.push_back(std::make_unique<EditorCheckBox>(std::string(name), std::string(name),
                                                              TextUtilities::inJSONArray(&tools, name)));
    }
    addCheck("reconnect", "Reconnect after saving", false);
    // Taken from the boxes and not from the options, so both sides of the later comparison went
    // through the same conversions.
    initialState_ = state().dump();
}

void TerminalBotEditor::addText(const std::string& key, std::string text, std::size_t columns, std::size_t rows,
                                bool masked) {
    textBoxes_.push_back(std::make_unique<EditorTextBox>(key, std::move(text), columns, rows, masked));
}

void TerminalBotEditor::addCheck(const std::string& key, std::string label, bool checked) {
    checkBoxes_.push_back(std::make_unique<EditorCheckBox>(key, std::move(label), checked));
}

EditorTextBox& TerminalBotEditor::textBox(std::string_view key) const { return findBox(textBoxes_, key); }
EditorCheckBox& TerminalBotEditor::checkBox(std::string_view key) const { return findBox(checkBoxes_, key); }
EditorCheckBox& TerminalBotEditor::toolBox(std::string_view name) const { return findBox(toolBoxes_, name); }

// Examples: " 42 " and "+42" give the number 42, while "12a" and an empty text stay text. The
// fallback returns the original text, not the trimmed one, so typing errors reach the save action
// unchanged instead of failing here.
json::Value TerminalBotEditor::numberValue(const std::string& text) {
    const std::string trimmed = TextRules::trim(text);
    // A signed decimal 64-bit integer, a leading "+" allowed; anything else
    // (empty, not a number, out of range) stays the text as typed.
    std::string_view digits(trimmed);
    // std::from_chars accepts a minus but no plus, so the plus is removed by hand.
    const bool plus = !digits.empty() && digits.front() == '+';
    if (plus) digits.remove_prefix(1);
    // Without the second test "+-5" would lose its plus and be read as -5.
    if (!digits.empty() && !(plus && digits.front() == '-')) {
        std::int64_t number = 0;
        const char* last = digits.data() + digits.size();
        const auto [end, error] = std::from_chars(digits.data(), last, number);
        // from_chars stops at the first character it cannot use; requiring the end rejects "12a",
        // which would otherwise pass as 12.
        if (error == std::errc() && end == last) return json::Value(static_cast<long long>(number));
    }
    return json::Value(text);
}

json::Value TerminalBotEditor::listValue(std::string_view key, const std::string& text) {
    // An alias may hold blanks, so aliases are split at line breaks and commas only.
    if (key == "aliases") return splitList(text, "\r\n,");
    return splitList(text, " \t\n\v\f\r,");
}

// Reads text boxes first, then check boxes, then tools. Secrets enter as typed, and the ticked
// tools are gathered into one "gptTools" array instead of a flag each.
json::Value TerminalBotEditor::state() const {
    json::Value changeSet = json::Value::object();
    for (const auto& box : textBoxes_) {
        const std::string text = box->value();
        if (contains(numericKeys(), box->key)) {
            changeSet.put(box->key, numberValue(text));
        } else if (contains(listKeys(), box->key)) {
            changeSet.put(box->key, listValue(box->key, text));
        } else {
            changeSet.put(box->key, text);
        }
    }
    for (const auto& box : checkBoxes_) changeSet.put(box->key, box->value());
    json::Value tools = json::Value::array();
    for (const auto& box : toolBoxes_)
        if (box->value()) tools.push(box->key);
    changeSet.put("gptTools", std::move(tools));
    return changeSet;
}

// The baseline is parsed again so that values are compared, not spellings: "007" typed over a port
// of 7 is no change. Every box counts, including "reconnect" and the clear flags.
bool TerminalBotEditor::hasUnsavedChanges() const { return !(json::Value::parse(initialState_) == state()); }

// Only names the boxes by key; the boxes themselves stay with the editor.
EditorPanel TerminalBotEditor::fields(const std::vector<std::string>& keys) {
    EditorPanel grid;
    grid.layout = EditorPanel::Layout::Grid;
    grid.sideMargins = true;
    for (const auto& key : keys) grid.label(key).textBox(key);
    return grid;
}

}  // namespace wrenlow
