/*
 * Keeps a JSON ledger of token use and cost per bot and per model, and answers reports from it. A
 * response becomes a delta of counts, is priced from the pricing table where possible, and is
 * added to a copy of the current ledger. That copy is published as a new snapshot with its sums,
 * and writing it to disk is a separate step. Writers serialise on the re-entrant mutex_, while
 * reports pick up the snapshot and persist error under snapshotMutex_ and then work unlocked. The
 * constructor must publish the first snapshot, since later calls dereference it without a null
 * check.
 */
#include "model/UsageTracker.h"

#include "model/OpenAIUsage.h"
#include "model/ProviderAddresses.h"
#include "shell/Errors.h"
#include "shell/JsonFiles.h"
#include "shell/ProcessLogs.h"
#include "shell/Resources.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <tuple>

namespace wrenlow {

namespace {

constexpr std::string_view unknownModel = "(unknown)";

// Logs the failure being handled as a UserError with this text, caused by it.
// Must be called while that failure is being handled (inside its catch block).
void logAsCause(const std::string& text) {
    try {
        // Throwing and catching at once is what attaches the failure in flight: throw_with_nested
        // stores the current exception inside the new UserError, and current_exception then hands
        // over both.
        std::throw_with_nested(UserError(text));
    } catch (...) {
        ProcessLogs::log(std::current_exception());
    }
}

// A model name without its trailing release date ("gpt-4o-2024-08-06" -> "gpt-4o").
// The suffix is -\d{4}-\d{2}-\d{2} ending the name.
std::string withoutDateSuffix(const std::string& model) {
    // In the shape a 0 stands for any digit and other characters must match exactly. For
    // "gpt-4o-2024-08-06" (17 characters) the last 11 are compared and the first 6 are kept. Only
    // digits are checked, not the calendar, so "-9999-99-99" is cut off too.
    constexpr std::string_view shape = "-0000-00-00";
    if (model.size() < shape.size()) return model;
    std::string_view tail = std::string_view(model).substr(model.size() - shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
        bool matches = shape[i] == '0' ? tail[i] >= '0' && tail[i] <= '9' : tail[i] == shape[i];
        if (!matches) return model;
    }
    return model.substr(0, model.size() - shape.size());
}

// Treats a missing member and one of another type alike, as null, so callers need a single check
// before descending further.
const json::Value* objectMember(const json::Value& object, std::string_view key) {
    const json::Value* member = object.find(key);
    return member != nullptr && member->isObject() ? member : nullptr;
}

}  // namespace

// Members initialise in declaration order, so pricingPath_ must stay declared before pricingFile_,
// which is built from it. An exception from either step below means no tracker comes into being.
UsageTracker::UsageTracker(const std::filesystem::path& settingsDirectory, const std::filesystem::path& logsFolder)
    : usagePath_(logsFolder / "usage.json"),
      pricingPath_(settingsDirectory / "pricing.json"),
      pricingFile_(pricingPath_) {
    std::lock_guard lock(mutex_);
    seedPricing();
    loadUsage();
}

void UsageTracker::seedPricing() {
    // exists() follows links and reports false for a dangling one; the is_symlink() test keeps
    // such a link from being replaced by the default table.
    std::error_code ignored;
    // An existing file, even a broken one, is the operator's and stays.
    if (std::filesystem::exists(pricingPath_, ignored) || std::filesystem::is_symlink(pricingPath_, ignored)) return;
    auto bundled = resources::find("/wrenlow/default-pricing.json");
    if (!bundled) throw IoError("Bundled default pricing is missing");
    JsonFiles::write(pricingPath_, json::Value::parse(*bundled));
}

void UsageTracker::loadUsage() {
    std::error_code ignored;
    json::Value usage = std::filesystem::exists(usagePath_, ignored)
                            ? JsonFiles::read(usagePath_)
                            : json::Value{{"version", 1}, {"currency", "USD"}, {"bots", json::Value::object()}};
    const json::Value& version = usage.get("version");
    const json::Value& currency = usage.get("currency");
    if (!(version.isNumber() && version == json::Value(1)) || !(currency.isString() && currency.asString() == "USD")) {
        throw IoError("Unsupported usage format in " + usagePath_.string());
    }
    // The whole ledger is checked before the write below, so a file with a bad record raises and
    // stays on disk as it was.
    for (const auto& [botId, entry] : usage.getObject("bots")) {
        validateTotals(entry);
        for (const auto& [model, totals] : entry.getObject("models")) validateTotals(totals);
    }
    // Writing at load makes an unwritable ledger file raise here, during construction, rather than
    // on the first response.
    JsonFiles::write(usagePath_, usage);
    publish(std::move(usage), nullptr, nullptr);
}

// Builds the next snapshot completely before readers can see it. With a previous snapshot and a
// delta the sums are the old ones plus the delta; this holds only if usage differs from the
// previous ledger by exactly that delta. Otherwise they are added up again over the bots.
void UsageTracker::publish(json::Value usage, const Snapshot* previous, const json::Value* delta) {
    auto next = std::make_shared<Snapshot>();
    next->usage = std::move(usage);
    try {
        // After a failed sum the old totals are no usable base, so the next publish starts again
        // from the entries.
        if (previous != nullptr && delta != nullptr && !previous->totalsFailure) {
            next->totals = previous->totals;
            OpenAIUsage::add(next->totals, *delta);
        } else {
            next->totals = OpenAIUsage::emptyTotals();
            next->totals.put("currency", "USD");
            if (const json::Value* bots = objectMember(next->usage, "bots"))
                for (const auto& [botId, entry] : bots->asObject()) OpenAIUsage::add(next->totals, entry);
        }
    } catch (...) {
        // A sum that fails does not stop the ledger from being published: the exception is kept
        // for totals(), and per-bot reports go on working.
        next->totalsFailure = std::current_exception();
    }
    std::shared_ptr<const Snapshot> published = std::move(next);
    std::lock_guard lock(snapshotMutex_);
    snapshot_.swap(published);
    // The old snapshot goes when `published` does, after the lock is released.
}

std::shared_ptr<const UsageTracker::Snapshot> UsageTracker::snapshot() const {
    std::lock_guard lock(snapshotMutex_);
    return snapshot_;
}

void UsageTracker::validateTotals(const json::Value& record) {
    // The values returned are dropped; these calls are made for the exceptions they raise on a bad
    // member.
    for (std::string_view key : OpenAIUsage::tokenKeys) OpenAIUsage::integer(record, key);
    OpenAIUsage::integer(record, "requests");
    OpenAIUsage::integer(record, "untrackedRequests");
    if (OpenAIUsage::number(record, "costEstimate").signum() < 0) {
        throw UserError("Negative historical cost estimate");
    }
}

void UsageTracker::record(const std::string& botId, const std::string& url, const json::Value& response) {
    // Held across both calls, which lock again themselves, so no other writer can come between
    // counting the response and saving it.
    std::lock_guard lock(mutex_);
    recordUnsaved(botId, url, response);
    saveLedger();
}

void UsageTracker::saveLedger() {
    // Without this lock a response counted during the write would be marked as saved when
    // persist() clears ledgerUnsaved_.
    std::lock_guard lock(mutex_);
    if (!ledgerUnsaved_) return;
    // The full ledger is written, so one save covers several recordUnsaved() calls. The temporary
    // shared_ptr lives until persist() returns, which keeps the reference valid.
    persist(snapshot()->usage);
}

// Works on a copy of the ledger, so an exception at any point before publish() leaves the snapshot
// and ledgerUnsaved_ unchanged.
void UsageTracker::recordUnsaved(const std::string& botId, const std::string& url, const json::Value& response) {
    std::lock_guard lock(mutex_);

    json::Value delta;
    std::optional<std::string> trackingError;
    // Must run inside a catch block, because logAsCause() nests the failure being handled. It
    // replaces the delta with zero tokens, one request and one untracked request, so the response
    // still counts.
    auto untracked = [&](const std::exception& failure) {
        trackingError = "Missing or invalid token usage for bot " + botId + ": " + failure.what();
        logAsCause(*trackingError);
        delta = OpenAIUsage::emptyTotals();
        delta.put("requests", 1);
        delta.put("untrackedRequests", 1);
    };
    try {
        delta = OpenAIUsage::tokens(response);
    } catch (const JsonError& failure) {
        untracked(failure);
    } catch (const UserError& failure) {
        untracked(failure);
    } catch (const ArithmeticError& failure) {
        untracked(failure);
    }
    std::string model = response.optString("model");
    if (!trackingError) priceDelta(delta, botId, url, response);

    // Holding this pointer keeps the previous snapshot alive while publish() reads its totals and
    // swaps it out.
    std::shared_ptr<const Snapshot> current = snapshot();
    json::Value updated = current->usage;
    json::Value& bots = updated["bots"];
    json::Value* entry = bots.find(botId);
    if (entry == nullptr || !entry->isObject()) {
        json::Value fresh = OpenAIUsage::emptyTotals();
        fresh.put("models", json::Value::object());
        entry = &bots.asObject().set(botId, std::move(fresh));
    }
    // The same delta goes into the bot's totals and into its model's totals, so both rise by equal
    // amounts.
    OpenAIUsage::add(*entry, delta);
    json::Value& models = (*entry)["models"];
    std::string modelKey = model.empty() ? std::string(unknownModel) : model;
    json::Value* modelTotals = models.find(modelKey);
    if (modelTotals == nullptr) modelTotals = &models.asObject().set(modelKey, OpenAIUsage::emptyTotals());
    OpenAIUsage::add(*modelTotals, delta);
    entry->put("lastResponseAt", formatInstant(std::chrono::system_clock::now()));
    // A later response with good usage does not remove this text; it stays beside the newer
    // lastResponseAt.
    if (trackingError) entry->put("lastTrackingError", *trackingError);

    // Memory keeps the response even when the ledger write then fails.
    publish(std::move(updated), current.get(), &delta);
    ledgerUnsaved_ = true;
}

// Handles the listed failures itself, so a response without a price is still counted by the
// caller. Other exceptions pass through and end recordUnsaved() before anything is published.
void UsageTracker::priceDelta(json::Value& delta, const std::string& botId, const std::string& url,
                              const json::Value& response) const {
    auto unpriced = [&](const std::exception& failure) {
        logAsCause("Usage recorded without a price for bot " + botId + ": " + failure.what());
    };
    try {
        json::Value rates = ratesFor(*readPricing(), url, response);
        OpenAIUsage::price(delta, rates);
    } catch (const IoError& failure) {
        unpriced(failure);
    } catch (const JsonError& failure) {
        unpriced(failure);
    } catch (const UserError& failure) {
        unpriced(failure);
    } catch (const ArithmeticError& failure) {
        unpriced(failure);
    }
}

// A write that fails with IoError leaves ledgerUnsaved_ set, so the next saveLedger() tries again
// even if no response has arrived since.
void UsageTracker::persist(const json::Value& updated) {
    std::optional<std::string> failed;
    try {
        JsonFiles::write(usagePath_, updated);
        ledgerUnsaved_ = false;
    } catch (const IoError& failure) {
        failed = "Unable to persist usage: " + std::string(failure.what());
        ProcessLogs::log(failure);
        std::cerr << exceptionReport(failure) << std::endl;
    }
    // Taken only after the file work, so readers do not wait for the disk. On success the empty
    // optional clears the error of an earlier attempt.
    std::lock_guard lock(snapshotMutex_);
    persistError_ = std::move(failed);
}

std::pair<std::shared_ptr<const UsageTracker::Snapshot>, std::optional<std::string>> UsageTracker::current() const {
    std::lock_guard lock(snapshotMutex_);
    return {snapshot_, persistError_};
}

json::Value UsageTracker::totals() const {
    const auto [current, persistError] = this->current();
    // The same stored exception is raised on each call until a later publish manages to add up the
    // sums.
    if (current->totalsFailure) std::rethrow_exception(current->totalsFailure);
    json::Value sums = current->totals;
    addTrackingError(sums, persistError);
    return sums;
}

json::Value UsageTracker::report(const json::Value* entry) {
    // The bots list asks for every bot on each request, and most bots have no
    // entry yet: their report is one fixed value, built once.
    static const json::Value unused = [] {
        json::Value report = OpenAIUsage::emptyTotals();
        report.put("models", json::Value::object());
        report.put("currency", "USD");
        return report;
    }();
    if (entry == nullptr) return unused;
    // Published snapshots are shared between threads, so the currency goes into a copy and not
    // into the entry itself.
    json::Value copy = *entry;
    copy.put("currency", "USD");
    return copy;
}

json::Value UsageTracker::forBot(const std::string& botId) const {
    const auto [current, persistError] = this->current();
    const json::Value* bots = objectMember(current->usage, "bots");
    json::Value copy = report(bots != nullptr ? objectMember(*bots, botId) : nullptr);
    addTrackingError(copy, persistError);
    return copy;
}

UsageTracker::PrintedReports UsageTracker::printedReports() const {
    PrintedReports reports;
    std::tie(reports.snapshot_, reports.persistError_) = current();
    return reports;
}

const std::string& UsageTracker::PrintedReports::of(const std::string& botId) const {
    const json::Value* bots = objectMember(snapshot_->usage, "bots");
    if (persistError_) {
        // References into an unordered_map survive rehashing, so text handed out earlier for one
        // bot stays valid when another is added.
        auto [printed, added] = withError_.try_emplace(botId);
        if (added) {
            json::Value copy = report(bots != nullptr ? objectMember(*bots, botId) : nullptr);
            addTrackingError(copy, persistError_);
            printed->second = copy.dump();
        }
        return printed->second;
    }
    // The flag and the map belong to the snapshot, so views of the same snapshot share one
    // printing and concurrent callers wait for it. Afterwards the map is only read, which is why
    // the lookup below needs no lock.
    std::call_once(snapshot_->printedOnce, [&] {
        if (bots != nullptr)
            for (const auto& [id, entry] : bots->asObject()) snapshot_->printed.emplace(id, report(&entry).dump());
    });
    const auto found = snapshot_->printed.find(botId);
    if (found != snapshot_->printed.end()) return found->second;
    static const std::string unused = report(nullptr).dump();
    return unused;
}

void UsageTracker::addTrackingError(json::Value& report, const std::optional<std::string>& persistError) {
    if (persistError) report.put("trackingError", *persistError);
}

std::optional<std::string> UsageTracker::persistError() const {
    std::lock_guard lock(snapshotMutex_);
    return persistError_;
}

std::shared_ptr<const json::Value> UsageTracker::readPricing() const { return pricingFile_.read(); }

// Takes mutex_ because readPricing() expects its caller to hold it.
json::Value UsageTracker::pricingStatus() const {
    std::lock_guard lock(mutex_);
    return pricingStatus(*readPricing());
}

json::Value UsageTracker::pricingStatus(const json::Value& pricing) {
    // A null member counts as missing: {"source": null} yields "Manually configured".
    auto textOr = [&](std::string_view key, std::string_view fallback) {
        const json::Value* member = pricing.find(key);
        return member != nullptr && !member->isNull() ? pricing.optString(key) : std::string(fallback);
    };
    json::Value status{{"currency", pricing.getString("currency")}};
    status.put("source", textOr("source", "Manually configured"));
    status.put("verifiedAt", textOr("verifiedAt", "Not recorded"));
    status.put("modelCount", static_cast<long long>(pricing.getObject("models").size()));
    return status;
}

json::Value UsageTracker::ratesFor(const json::Value& pricing, const std::string& url, const json::Value& response) {
    const json::Value* currency = pricing.find("currency");
    if (currency == nullptr || !currency->isString() || currency->asString() != "USD") {
        throw UserError("pricing.json currency must be USD");
    }
    const json::Value* table = nullptr;
    if (url == ProviderAddresses::defaultResponsesApiUrl) {
        // The result is dropped; the call is there to raise when "models" is unusable. A missing
        // "endpoints" table, by contrast, ends in the "No standard pricing" error below.
        pricing.getObject("models");
        table = &pricing.get("models");
    } else if (const json::Value* endpoints = objectMember(pricing, "endpoints")) {
        table = objectMember(*endpoints, url);
    }
    std::string model = response.optString("model");
    const json::Value* rates = nullptr;
    if (table != nullptr) {
        // The exact name is tried first, so a dated model with its own entry keeps its own rates
        // and the undated entry serves only as a fallback.
        rates = objectMember(*table, model);
        if (rates == nullptr) rates = objectMember(*table, withoutDateSuffix(model));
    }
    // A response that names no tier counts as "default"; with "flex", for example, it is refused
    // even when rates were found.
    std::string tier = response.optString("service_tier", "default");
    if (rates == nullptr || model.empty() || tier != "default") {
        throw UserError("No standard pricing for " + model + " at " + url + " (tier " + tier + ")");
    }
    return *rates;
}

std::string UsageTracker::formatInstant(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    auto nanos = duration_cast<nanoseconds>(instant.time_since_epoch()).count();
    auto seconds = nanos / 1'000'000'000;
    auto fraction = nanos % 1'000'000'000;
    // Division truncates toward zero, so instants before 1970 leave a negative remainder. For -1
    // ns, seconds 0 and fraction -1 become -1 and 999999999, giving
    // 1969-12-31T23:59:59.999999999Z.
    if (fraction < 0) {
        fraction += 1'000'000'000;
        --seconds;
    }
    std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string result(text, length);
    if (fraction != 0) {
        char digits[16];
        // The padding to nine digits keeps leading zeros. A fraction of 120000000 becomes
        // ".120000000" and is cut in threes to ".120"; 5000 becomes ".000005000" and ends as
        // ".000005".
        std::snprintf(digits, sizeof digits, ".%09lld", static_cast<long long>(fraction));
        std::string part(digits);
        // The fraction shows 3, 6 or 9 digits (milli-, micro- or nanoseconds),
        // as few as keep the value.
        while (part.size() > 4 && part.compare(part.size() - 3, 3, "000") == 0) part.resize(part.size() - 3);
        result += part;
    }
    return result + "Z";
}

}  // namespace wrenlow
