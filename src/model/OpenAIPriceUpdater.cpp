/*
 * Turns the published pricing document into a JSON proposal of model rates, without storing it
 * anywhere. fetch downloads the document and passes parse a callback for further pages, which
 * share its deadline. parse cuts out the standard section and feeds it line by line to a
 * SectionParser, which follows the table headers, checks each row and files the model under
 * "models" or "skipped". A layout it does not recognise raises IoError and no proposal is
 * returned. The addresses are shared state behind a mutex.
 */
#include "model/OpenAIPriceUpdater.h"

#include "http/HttpClient.h"
#include "shell/Errors.h"
#include "shell/TextRules.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace wrenlow {

namespace {

constexpr std::string_view standardHeading = "### Standard pricing data";
constexpr std::string_view batchHeading = "### Batch pricing data";
// Both headers are compared as whole lines, so a renamed or reordered column stops the update
// instead of letting prices be read from the wrong cells.
constexpr std::string_view shortTableHeader = "| Model | Input | Output | Cached input |";
constexpr std::string_view longTableHeader =
    "| Model | Short context input | Short context output | Short context cached input | Short context 30m write "
    "| Short context 12h write | Long context input | Long context output | Long context cached input "
    "| Long context 30m write | Long context 12h write |";
// The leading blank belongs to the note: "gpt-x (<272K context length)" becomes "gpt-x" with
// nothing left to trim.
constexpr std::string_view shortContextNote = " (<272K context length)";

std::mutex addressesMutex;
// Hands out a reference without locking; callers hold addressesMutex for as long as they use it.
OpenAIPriceUpdater::Addresses& currentAddresses() {
    static OpenAIPriceUpdater::Addresses addresses = OpenAIPriceUpdater::defaultAddresses();
    return addresses;
}

[[noreturn]] void formatChanged(std::string_view what) {
    throw IoError("OpenAI pricing format changed: " + std::string(what));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// (gpt|o)[a-z0-9.-]*, lower case only.
bool isModelName(std::string_view name) {
    std::string_view rest;
    if (name.starts_with("gpt")) rest = name.substr(3);
    else if (name.starts_with("o")) rest = name.substr(1);
    else return false;
    for (char c : rest) {
        if (!((c >= 'a' && c <= 'z') || isDigit(c) || c == '.' || c == '-')) return false;
    }
    return true;
}

std::string withoutShortContextNote(std::string name) {
    for (std::size_t at = name.find(shortContextNote); at != std::string::npos; at = name.find(shortContextNote, at))
        name.erase(at, shortContextNote.size());
    return name;
}

// The cells of a table row "| a | b |": the text between the first and the
// last character split at every "|", empty cells kept, each trimmed.
std::vector<std::string> rowCells(std::string_view row) {
    // The outer bars are cut off unchecked, so the caller first makes sure that the row starts and
    // ends with one. A lone "|" gives a single empty cell, which then fails the column count.
    std::string_view inner = row.size() >= 2 ? row.substr(1, row.size() - 2) : std::string_view();
    std::vector<std::string> cells;
    for (;;) {
        const std::size_t bar = inner.find('|');
        cells.push_back(TextRules::trim(inner.substr(0, bar)));
        if (bar == std::string_view::npos) return cells;
        inner.remove_prefix(bar + 1);
    }
}

// The threshold in thousands of input tokens that a model page states, if any.
std::optional<std::string> thresholdThousands(const std::string& page) {
    // "Prompts with more than 272K input tokens" gives "272"; the first match on the page counts.
    // The &gt; form covers pages that carry the sign as an HTML entity.
    static const icu::UnicodeString pattern(
        "prompts with (?:more than\\s+|over\\s+|>\\s*|&gt;\\s*)([0-9]+)K input tokens", -1, US_INV);
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(pattern, UREGEX_CASE_INSENSITIVE, parseError, status));
    // The matcher refers to this string and to the compiled pattern without copying them, so both
    // are declared before it and destroyed after it.
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(page);
    std::unique_ptr<icu::RegexMatcher> matcher(U_SUCCESS(status) ? compiled->matcher(subject, status) : nullptr);
    // A failing search engine is an error of its own; an empty result is kept for a page that
    // states no threshold.
    if (U_FAILURE(status) || !matcher) throw IoError("Unable to search the model page");
    if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    std::string digits;
    matcher->group(1, status).toUTF8String(digits);
    if (U_FAILURE(status)) return std::nullopt;
    return digits;
}

// The threshold in tokens from its thousands; ArithmeticError "Overflow"
// beyond 64 bits, also for more digits than a decimal holds.
std::int64_t thresholdTokens(const std::string& thousands) {
    try {
        // "272" becomes 272000. The product is formed as a decimal and converted afterwards, so a
        // huge number is reported rather than wrapped.
        return (json::Decimal::parse(thousands) * json::Decimal(1000)).toInt64Exact();
    } catch (const json::NumberTooLong&) {
        // Translated so that row, which catches ArithmeticError, skips this model instead of
        // giving up the whole update.
        throw ArithmeticError("Overflow");
    }
}

// Reads the rows of the standard section one by one into the proposal.
class SectionParser {
public:
    SectionParser(const OpenAIPriceUpdater::Documents& documents, const OpenAIPriceUpdater::Addresses& addresses)
        : documents_(documents), addresses_(addresses) {}

    void line(std::string_view raw) {
        const std::string text = TextRules::trim(raw);
        if (!text.starts_with("|")) return;   // prose, headings, blank lines
        // The known headers must be tested before the "| Model" check below, which rejects every
        // other header.
        if (text == shortTableHeader) return switchTable(4, false);
        if (text == longTableHeader) return switchTable(11, true);
        if (text.starts_with("| ---")) return;
        // Also reached by a data row that comes before the first header, when the number of
        // columns is still unknown.
        if (columns_ == 0 || text.starts_with("| Model")) formatChanged("unsupported table header");
        if (!text.ends_with("|")) formatChanged("unterminated row");
        const std::vector<std::string> cells = rowCells(text);
        if (cells.size() != columns_) formatChanged("unexpected columns");
        row(cells);
    }

    json::Value proposal() {
        // A section in which every model was skipped fails here too, so a proposal names at least
        // one priced model. The members are moved out below, so this is called once, after the
        // last line.
        if (models_.size() == 0) formatChanged("no supported models");
        return json::Value{{"currency", "USD"},
                           {"source", addresses_.pricingDocument},
                           {"models", std::move(models_)},
                           {"skipped", std::move(skipped_)}};
    }

private:
    void switchTable(std::size_t columns, bool longTable) {
        columns_ = columns;
        longTable_ = longTable;
    }

    void row(const std::vector<std::string>& cells) {
        // The note goes before the duplicate check, so "gpt-x" and "gpt-x (<272K context length)"
        // count as the same model, even when they stand in different tables.
        const std::string model = withoutShortContextNote(cells[0]);
        // Every row counts, skipped ones too, so the section names at most maxModels.
        const bool fresh = seen_.insert(model).second;
        if (!isModelName(model) || !fresh || seen_.size() > OpenAIPriceUpdater::maxModels)
            throw IoError("Unexpected, duplicate or excessive models in OpenAI pricing: " + model);
        // Cells 0 to 3 mean the same in both tables. This test comes before the prices are read,
        // so the other cells of a skipped row are not checked.
        if (cells[3] == "-") return skip(model, "no cached-input price published");

        const json::Decimal input = OpenAIPriceUpdater::dollars(cells[1]);
        const json::Decimal output = OpenAIPriceUpdater::dollars(cells[2]);
        const json::Decimal cached = OpenAIPriceUpdater::dollars(cells[3]);
        json::Value rates{{"inputPerMillion", input}, {"cachedInputPerMillion", cached}, {"outputPerMillion", output}};
        if (longTable_) {
            try {
                // Only arithmetic that does not work out skips the model. A malformed price or a
                // page without a threshold raises IoError, which is not caught here and ends the
                // update.
                addLongContext(rates, model, cells, input, output, cached);
            } catch (const ArithmeticError&) {
                return skip(model, "unsupported long-context rates");
            }
        }
        models_.put(model, std::move(rates));
    }

    // The long-context prices as multipliers of the short ones, and the
    // threshold from the model's page. ArithmeticError when the prices are
    // not exact multiples or the cached price does not scale with the input.
    void addLongContext(json::Value& rates, const std::string& model, const std::vector<std::string>& cells,
                        const json::Decimal& input, const json::Decimal& output, const json::Decimal& cached) {
        // Cells 4, 5, 9 and 10 hold the write prices of the long table and are not used.
        const json::Decimal longInput = OpenAIPriceUpdater::dollars(cells[6]);
        const json::Decimal longOutput = OpenAIPriceUpdater::dollars(cells[7]);
        const json::Decimal longCached = OpenAIPriceUpdater::dollars(cells[8]);
        const json::Decimal inputMultiplier = longInput.divideExact(input);
        const json::Decimal outputMultiplier = longOutput.divideExact(output);
        // One input multiplier is stored for both plain and cached input. With input going from $2
        // to $4 the multiplier is 2, so a cached price of $0.20 must become $0.40.
        if (!(cached * inputMultiplier == longCached)) throw ArithmeticError("Cached-input multiplier differs");

        // The page is requested only after the prices have passed, so a row with unsupported rates
        // costs no download.
        const std::optional<std::string> thousands =
            thresholdThousands(documents_(addresses_.modelPagePrefix + model));
        if (!thousands) throw IoError("No explicit long-context threshold published for " + model);
        const std::int64_t threshold = thresholdTokens(*thousands);
        // A page that says "0K" parses well but would put every prompt into the long context.
        if (threshold == 0) throw IoError("Invalid long-context threshold for " + model);
        // The rates are extended only after the last check, so a failure above leaves them
        // unchanged.
        rates.put("longContextThreshold", threshold);
        rates.put("longContextInputMultiplier", inputMultiplier);
        rates.put("longContextOutputMultiplier", outputMultiplier);
    }

    void skip(const std::string& model, std::string_view reason) {
        skipped_.push(json::Value(model + ": " + std::string(reason)));
    }

    // Both references belong to the caller of parse and must outlive the parser.
    const OpenAIPriceUpdater::Documents& documents_;
    const OpenAIPriceUpdater::Addresses& addresses_;
    std::size_t columns_ = 0;   // no table header seen yet
    bool longTable_ = false;
    json::Value models_ = json::Value::object();
    json::Value skipped_ = json::Value::array();
    // Holds the names of accepted and skipped rows from both tables, for the duplicate check and
    // the limit.
    std::set<std::string> seen_;
};

}  // namespace

OpenAIPriceUpdater::Addresses OpenAIPriceUpdater::defaultAddresses() {
    // The second address ends in a slash because the model name is appended to it directly.
    return {"https://platform.openai.com/docs/pricing.md", "https://platform.openai.com/docs/models/"};
}

OpenAIPriceUpdater::Addresses OpenAIPriceUpdater::addresses() {
    std::lock_guard lock(addressesMutex);
    // Returns a copy made under the lock, so a running fetch keeps its addresses when setAddresses
    // is called meanwhile.
    return currentAddresses();
}

void OpenAIPriceUpdater::setAddresses(Addresses addresses) {
    std::lock_guard lock(addressesMutex);
    currentAddresses() = std::move(addresses);
}

json::Value OpenAIPriceUpdater::fetch() { return fetch(addresses()); }

json::Value OpenAIPriceUpdater::fetch(const Addresses& addresses, std::chrono::steady_clock::duration budget) {
    // One deadline covers the pricing document and all model pages. It is tested before a request
    // starts; a request already under way is bounded by its own timeouts.
    const auto deadline = std::chrono::steady_clock::now() + budget;
    const Documents documents = [deadline](const std::string& url) {
        if (std::chrono::steady_clock::now() > deadline)
            throw IoError("Pricing update timed out; existing prices are unchanged.");
        return fetchDocument(url);
    };
    return parse(documents(addresses.pricingDocument), documents, addresses);
}

std::string OpenAIPriceUpdater::fetchDocument(const std::string& url) {
    http::Request request;
    request.url = url;
    request.headers = {{"Accept", "text/markdown, text/plain"}};
    request.connectTimeout = std::chrono::milliseconds(15000);
    request.readTimeout = std::chrono::milliseconds(15000);
    // A redirect therefore arrives as its own status and is refused below like anything other than
    // 200.
    request.followRedirects = false;   // a moved document is not the one we know
    request.maxBodyBytes = maxDocumentBytes;
    http::Response response;
    try {
        response = http::HttpClient::send(request);
    } catch (const http::BodyTooLargeError& failure) {
        // An oversized error page is reported by its status, which says more than its size.
        if (failure.status() != 200)
            throw IoError("OpenAI documentation returned HTTP " + std::to_string(failure.status()));
        throw IoError("OpenAI pricing document is too large");
    } catch (const http::HttpError& failure) {
        throw IoError(failure.what());
    }
    if (response.status != 200) throw IoError("OpenAI documentation returned HTTP " + std::to_string(response.status));
    return json::sanitizeUtf8(response.body);
}

json::Value OpenAIPriceUpdater::parse(std::string_view text, const Documents& documents) {
    return parse(text, documents, addresses());
}

json::Value OpenAIPriceUpdater::parse(std::string_view text, const Documents& documents, const Addresses& addresses) {
    const std::size_t start = text.find(standardHeading);
    // The batch heading is searched only behind the standard one. A missing standard heading
    // passes its npos on, so the check below covers both.
    const std::size_t end = start == std::string_view::npos ? start : text.find(batchHeading, start);
    if (end == std::string_view::npos) formatChanged("standard section not found");

    SectionParser parser(documents, addresses);
    std::string_view section = text.substr(start + standardHeading.size(), end - start - standardHeading.size());
    for (;;) {
        const std::size_t feed = section.find('\n');
        std::string_view line = section.substr(0, feed);
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        parser.line(line);
        // The text behind the last line feed is still handed over; when it is empty, the parser
        // ignores it.
        if (feed == std::string_view::npos) break;
        section.remove_prefix(feed + 1);
    }
    return parser.proposal();
}

json::Decimal OpenAIPriceUpdater::dollars(std::string_view cell) {
    auto invalid = [&] { return IoError("Invalid OpenAI price: " + std::string(cell)); };
    if (cell.size() < 2 || cell.front() != '$') throw invalid();
    const std::string_view number = cell.substr(1);
    const std::size_t point = number.find('.');
    const std::string_view whole = number.substr(0, point);
    // A price without a point gets "0" only to satisfy the digit check; the number parsed below is
    // the original. "$3" and "$2.50" pass, while "$3.", "$.5", "$1,000" and "$1.2.3" are refused.
    const std::string_view fraction = point == std::string_view::npos ? "0" : number.substr(point + 1);
    auto digitsOnly = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digitsOnly(whole) || !digitsOnly(fraction)) throw invalid();
    try {
        return json::Decimal::parse(number);
    } catch (const json::NumberTooLong&) {
        // An overlong number becomes the same IoError as a malformed one, with the whole cell in
        // its text.
        throw invalid();
    }
}

}  // namespace wrenlow
