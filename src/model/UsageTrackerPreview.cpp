// The pricing import's preview and apply steps of the usage tracker: one
// pending preview per process, identified by an unguessable token, applied
// only while it is fresh and "pricing.json" is still what it was compared with.
#include "model/UsageTracker.h"

#include "model/OpenAIUsage.h"
#include "shell/Errors.h"
#include "shell/JsonFiles.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <openssl/crypto.h>

#include <algorithm>
#include <vector>

namespace wrenlow {

namespace {

constexpr const char* staleText = "Pricing preview expired or was replaced; fetch a new preview.";

// Whole milliseconds since 1970, with any finer fraction dropped. The expiry stored in a preview
// and the time it is later compared with both go through here, so they share one unit.
std::int64_t epochMillis(std::chrono::system_clock::time_point instant) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
}

// A version 4 UUID from the operating system's random source, so nobody can
// guess the token of a preview they did not ask for.
std::string newToken() {
    boost::uuids::random_generator_pure generate;
    return boost::uuids::to_string(generate());
}

// The length test comes first because CRYPTO_memcmp reads a.size() bytes from both buffers. That
// call takes the same time wherever the first difference lies, so response times do not reveal how
// much of a guessed token was right.
bool tokensEqual(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

void UsageTracker::setClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

// Reads clock_ without taking a lock, so callers in this file hold mutex_ first. An empty Clock
// means system time.
std::chrono::system_clock::time_point UsageTracker::now() const {
    return clock_ ? clock_() : std::chrono::system_clock::now();
}

json::Value UsageTracker::previewPrices(const json::Value& proposal) {
    std::lock_guard lock(mutex_);
    // A private copy, since it later becomes previewBase_. The table reference below points into
    // it, so it must not be moved before the loop is done.
    json::Value current = *readPricing();
    const json::Value* currency = current.find("currency");
    const json::Value* proposedCurrency = proposal.find("currency");
    auto isUsd = [](const json::Value* value) { return value && value->isString() && value->asString() == "USD"; };
    if (!isUsd(currency) || !isUsd(proposedCurrency)) throw UserError("Pricing currency must be USD");

    const json::Object& proposed = proposal.getObject("models");
    if (proposed.empty() || proposed.size() > 100) throw UserError("Invalid pricing model count");
    const json::Object& table = current.getObject("models");

    std::vector<std::string> names;
    for (const auto& member : proposed) names.push_back(member.key);
    std::sort(names.begin(), names.end());
    json::Value changes = json::Value::array();
    for (const std::string& name : names) {
        const json::Value& after = proposal.get("models").get(name);
        if (!after.isObject()) proposal.get("models").getObject(name);   // the JSON library's error
        // Rates the ledger could not use are refused now, not at the next response.
        json::Value probe = OpenAIUsage::emptyTotals();
        // The probe is thrown away; the call matters only for the exception it raises on unusable
        // rates.
        OpenAIUsage::price(probe, after);
        const json::Value* before = table.find(name);
        // An unchanged entry is left out, so three proposed models with one identical to the table
        // give two changes but a modelCount of 3. A table entry that is no object counts as
        // absent.
        if (before && before->isObject() && *before == after) continue;
        changes.push(json::Value{{"model", name},
                                 {"before", before && before->isObject() ? *before : json::Value()},
                                 {"after", after}});
    }

    // Assigned only after every check has passed, so a refused proposal leaves the earlier preview
    // and its token in force.
    pendingPreview_ = json::Value{{"source", proposal.getString("source")},
                                  {"changes", std::move(changes)},
                                  {"skipped", json::Value(proposal.getArray("skipped"))},
                                  {"modelCount", static_cast<long long>(proposed.size())},
                                  {"expiresAt", epochMillis(now() + previewLifetime)},
                                  {"token", newToken()}};
    previewBase_ = std::move(current);
    return *pendingPreview_;
}

json::Value UsageTracker::applyPrices(const std::string& token) {
    std::lock_guard lock(mutex_);
    // The existence test must stay first, as the other two read the preview. A preview is still
    // accepted in the exact millisecond of its expiresAt.
    if (!pendingPreview_ || !tokensEqual(token, pendingPreview_->getString("token")) ||
        epochMillis(now()) > pendingPreview_->getLong("expiresAt")) {
        throw UserError(staleText);
    }
    json::Value current = *readPricing();
    // Compares parsed values rather than file bytes, so a change of whitespace alone does not void
    // the preview.
    if (!(current == previewBase_)) throw UserError("pricing.json changed since preview; fetch a new preview.");

    const json::Array& changes = pendingPreview_->getArray("changes");
    const auto updated = static_cast<long long>(changes.size());
    json::Value& models = current.get("models");
    // Each entry is replaced whole, not merged rate by rate.
    for (const json::Value& change : changes) models.put(change.getString("model"), change.get("after"));
    current.put("source", pendingPreview_->getString("source"));
    current.put("verifiedAt", formatInstant(now()));

    // Must come before the reset: if the write throws, the same token can be used for another try
    // until it expires. After a success the token is spent.
    JsonFiles::write(pricingPath_, current);
    pendingPreview_.reset();
    previewBase_ = json::Value();

    json::Value status = pricingStatus(current);
    status.put("updated", updated);
    return status;
}

}  // namespace wrenlow
