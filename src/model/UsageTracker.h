#pragma once

#include "json/Value.h"
#include "model/CachedJsonFile.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace wrenlow {

// The process-wide usage ledger ("usage.json" in the logs folder): per bot and
// per model, the responses received, their tokens and their estimated cost in
// USD, priced from "pricing.json" in the settings directory. The pricing table
// is read again whenever its file changed, so a hand edit takes effect with the
// next response.
//
// Thread-safety: the operations that change the ledger or touch its files
// (record, the pricing operations) take the tracker's own lock (re-entrant)
// for their whole run, file reads and writes included; the lock is taken
// before the process-wide log lock. Each change publishes an immutable
// snapshot of the ledger and its sums; totals, forBot and persistError only
// take a second, short lock to pick up the current snapshot, so readers never
// wait for a file or add up figures under a lock. Returned objects are copies
// the caller owns.
class UsageTracker {
public:
    // Seeds "pricing.json" from the built-in default table when no file is
    // there, then loads, checks and rewrites "usage.json" (creating it when
    // missing). Raises IoError ("Unsupported usage format in <path>",
    // "Bundled default pricing is missing", or a file error), JsonError,
    // UserError or ArithmeticError.
    UsageTracker(const std::filesystem::path& settingsDirectory, const std::filesystem::path& logsFolder);

    // Counts one response of the Responses endpoint, posted to exactly url,
    // for this bot. Missing or invalid usage counts it untracked; a missing
    // price leaves its tokens unpriced; a failed ledger write keeps the figures
    // in memory and sets persistError. Each of these is logged to
    // "exceptions.log". Only a failure of the bookkeeping itself (a counter
    // past 64 bits) raises, and the ledger then stays as it was.
    void record(const std::string& botId, const std::string& url, const json::Value& response);

    // record() without the ledger write, which saveLedger() does later: the
    // model client's worker counts a response at once and writes the file
    // before the tools the response asked for run, or, for the last response
    // of a request, once the bot has its answer; a shutdown writes whatever
    // is still pending. Readers see the figures at once.
    void recordUnsaved(const std::string& botId, const std::string& url, const json::Value& response);
    // Writes the ledger when it holds responses not yet written (or the last
    // write failed), as record() does.
    void saveLedger();

    // The sums over every bot plus "currency" "USD" and, while the ledger
    // cannot be saved, "trackingError".
    json::Value totals() const;

    // A copy of the bot's ledger entry (or zero totals with "models" {} when it
    // has none; nothing is created) plus "currency" and maybe "trackingError".
    json::Value forBot(const std::string& botId) const;
    class PrintedReports;
    // Every bot's forBot report as compact JSON text, as of now. While the
    // ledger is unchanged (and can be saved) each report is printed once and
    // handed out again: the bots list prints every bot's report on each
    // request, and takes this view once for all of them.
    PrintedReports printedReports() const;

    // Checks one stored usage totals record; raises on its first bad member
    // (the messages of OpenAIUsage::integer and number, or UserError
    // "Negative historical cost estimate").
    static void validateTotals(const json::Value& record);

    // The summary of "pricing.json": "currency", "source" (default "Manually
    // configured"), "verifiedAt" (default "Not recorded") and "modelCount".
    // Raises the IoError of reading it or JsonError for a missing "currency"
    // or "models".
    json::Value pricingStatus() const;
    static json::Value pricingStatus(const json::Value& pricing);

    // The rates that price a response posted to url: from "models" only for
    // the provider's default address, from "endpoints"[url] for any other; a
    // dated model name ("-2024-08-06") falls back to its undated entry; only
    // the "default" service tier is priced. Raises UserError ("pricing.json
    // currency must be USD", "No standard pricing for <model> at <url> (tier
    // <tier>)") or JsonError.
    static json::Value ratesFor(const json::Value& pricing, const std::string& url, const json::Value& response);

    // ---- Pricing import (UsageTrackerPreview.cpp) ----
    // The process keeps one pending preview: a newer one, from the console or
    // a browser alike, replaces the older, whose token then no longer works.

    // Compares a proposal (OpenAIPriceUpdater::fetch) with "pricing.json" and
    // makes it the pending preview: {"source", "changes": [{"model",
    // "before" (null for a new model), "after"}] by model name, "skipped",
    // "modelCount", "expiresAt" (ms since 1970, ten minutes on), "token" (a
    // random UUID)}. Returns a copy. Raises UserError ("Pricing currency must
    // be USD", "Invalid pricing model count", or the pricing's messages for
    // unusable rates), JsonError, ArithmeticError or the IoError of reading
    // the table. Nothing is written.
    json::Value previewPrices(const json::Value& proposal);

    // Writes the pending preview's changes into "pricing.json" (models it does
    // not name stay) with its "source" and a new "verifiedAt", clears it, and
    // returns the new table's pricingStatus plus "updated" (the number of
    // changes). UserError "Pricing preview expired or was replaced; fetch a
    // new preview." or "pricing.json changed since preview; fetch a new
    // preview.", or the IoError of reading or writing the table; a failed
    // apply keeps the preview.
    json::Value applyPrices(const std::string& token);

    // How long a preview can be applied.
    static constexpr std::chrono::milliseconds previewLifetime{600000};

    // The clock that stamps and expires previews (tests move it).
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    void setClock(Clock clock);

    // "Unable to persist usage: <message>" while the last ledger write failed.
    std::optional<std::string> persistError() const;

    const std::filesystem::path& usagePath() const { return usagePath_; }
    const std::filesystem::path& pricingPath() const { return pricingPath_; }

    // An instant as ISO-8601 UTC with a trailing Z and 0, 3, 6 or 9 fraction
    // digits, as few as show it exactly ("2026-11-08T10:15:30.120Z").
    static std::string formatInstant(std::chrono::system_clock::time_point instant);

private:
    // What readers get: the ledger as of one change and its sums over all bots
    // ("currency" included). Never changed once published.
    struct Snapshot {
        json::Value usage;
        json::Value totals;
        std::exception_ptr totalsFailure;   // the sums passed 64 bits; totals() raises it
        // Every bot's report as text, printed by the first reader that asks.
        mutable std::once_flag printedOnce;
        mutable std::unordered_map<std::string, std::string> printed;
    };

    // The pricing table as on disk; the caller holds mutex_.
    std::shared_ptr<const json::Value> readPricing() const;
    void seedPricing();
    void loadUsage();
    // The priced delta of a response, or the delta left unpriced with the failure logged.
    void priceDelta(json::Value& delta, const std::string& botId, const std::string& url,
                    const json::Value& response) const;
    void persist(const json::Value& updated);
    std::shared_ptr<const Snapshot> snapshot() const;
    // The snapshot and the persist error of this moment, under one lock.
    std::pair<std::shared_ptr<const Snapshot>, std::optional<std::string>> current() const;
    // The ledger entry's report without "trackingError" (the fixed report of a
    // bot without entry when entry is null).
    static json::Value report(const json::Value* entry);
    void publish(json::Value usage, const Snapshot* previous, const json::Value* delta);
    static void addTrackingError(json::Value& report, const std::optional<std::string>& persistError);

    std::chrono::system_clock::time_point now() const;

    mutable std::recursive_mutex mutex_;
    std::filesystem::path usagePath_;
    std::filesystem::path pricingPath_;
    mutable CachedJsonFile pricingFile_;
    bool ledgerUnsaved_ = false;
    // Guards only the two members below, and is never held while anything else is done.
    mutable std::mutex snapshotMutex_;
    std::shared_ptr<const Snapshot> snapshot_;
    std::optional<std::string> persistError_;
    // Memory only: a restart forgets the preview.
    std::optional<json::Value> pendingPreview_;
    json::Value previewBase_;   // "pricing.json" as read when the preview was made
    Clock clock_;

public:
    // One view of the ledger, for one thread; keeps its snapshot alive.
    class PrintedReports {
    public:
        // forBot(botId) printed compactly; valid while this view lives.
        const std::string& of(const std::string& botId) const;

    private:
        friend class UsageTracker;
        std::shared_ptr<const Snapshot> snapshot_;
        std::optional<std::string> persistError_;
        // While the ledger cannot be saved the reports carry the error and
        // are printed for this view alone.
        mutable std::unordered_map<std::string, std::string> withError_;
    };
};

}  // namespace wrenlow
