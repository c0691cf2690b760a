#pragma once

#include "json/Decimal.h"
#include "json/Value.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace wrenlow {

// Reads the provider's published pricing document (Markdown) into a pricing
// proposal: {"currency": "USD", "source", "models": name to rates, "skipped":
// ["<model>: <reason>", ...]}. Only the standard-rates section is read; a
// model with long-context rates also needs its documentation page, which
// states the threshold. Nothing here touches "pricing.json": the proposal goes
// to UsageTracker::previewPrices and, once confirmed, applyPrices.
//
// Stateless apart from the process-wide addresses; any thread, no lock, and
// two fetches may run at once. Every failure is an IoError whose message says
// what went wrong; a parse never half-succeeds.
class OpenAIPriceUpdater {
public:
    // Where the documents are. The provider's by default; tests point them at
    // a local server.
    struct Addresses {
        std::string pricingDocument;
        // A model's page is this prefix followed by the model name.
        std::string modelPagePrefix;
    };
    static Addresses defaultAddresses();
    static Addresses addresses();
    static void setAddresses(Addresses addresses);

    // The text of the document at an address, or IoError.
    using Documents = std::function<std::string(const std::string& address)>;

    // The whole import may take this long; the limit is checked before each
    // download, and a download that has started runs to its own time limits.
    static constexpr std::chrono::seconds fetchBudget{90};

    // Downloads and parses the pricing document and the model pages it needs,
    // on the caller's thread. IoError "Pricing update timed out; existing
    // prices are unchanged." once the budget is spent, or any download or
    // parse failure.
    static json::Value fetch();
    static json::Value fetch(const Addresses& addresses,
                             std::chrono::steady_clock::duration budget = fetchBudget);

    // One GET: 15 s to connect, 15 s of silence at most, no redirects, at most
    // 1,000,000 bytes, UTF-8 (malformed bytes become U+FFFD). IoError "OpenAI
    // documentation returned HTTP <status>", "OpenAI pricing document is too
    // large", or the transport's message.
    static std::string fetchDocument(const std::string& url);

    // The proposal for a pricing document's text; model pages come from
    // documents. The "source" is the pricing document's address.
    static json::Value parse(std::string_view text, const Documents& documents);
    static json::Value parse(std::string_view text, const Documents& documents, const Addresses& addresses);

    // "$2.50" as the exact decimal 2.50; IoError "Invalid OpenAI price: <cell>"
    // for anything but a dollar sign, digits and optionally a point and digits.
    static json::Decimal dollars(std::string_view cell);

    static constexpr std::size_t maxDocumentBytes = 1'000'000;
    // A section naming more models than this is not the document we know.
    static constexpr std::size_t maxModels = 100;
};

}  // namespace wrenlow
