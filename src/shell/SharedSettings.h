#pragma once

#include "json/Value.h"

#include <memory>
#include <mutex>
#include <utility>

namespace wrenlow {

// One settings object that several threads read and change: a running bot's
// live settings (read from IRC, HTTP, console and model threads, and saved as
// part of the master settings). Readers get copies or look inside under the
// lock; writers apply whole changes. Nobody iterates an object another thread
// may be changing.
class SharedSettings {
public:
    SharedSettings() : value_(json::Value::object()) {}
    explicit SharedSettings(json::Value initial) : value_(std::move(initial)) {
        if (!value_.isObject()) value_ = json::Value::object();
    }

    // A deep copy of the whole object.
    json::Value snapshot() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Calls reader(const json::Value&) under the lock and returns its result;
    // the reader must not call out of this object.
    template <typename Reader>
    auto read(Reader&& reader) const {
        std::lock_guard lock(mutex_);
        return std::forward<Reader>(reader)(static_cast<const json::Value&>(value_));
    }

    // Calls change(json::Value&) under the lock; it must not call out either.
    template <typename Change>
    auto update(Change&& change) {
        std::lock_guard lock(mutex_);
        return std::forward<Change>(change)(value_);
    }

    void replace(json::Value value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

    // Convenience reads of one key.
    bool has(std::string_view key) const {
        return read([&](const json::Value& v) { return v.has(key); });
    }
    json::Value get(std::string_view key) const {
        return read([&](const json::Value& v) {
            const json::Value* found = v.find(key);
            return found ? *found : json::Value();
        });
    }
    std::string optString(std::string_view key, std::string_view fallback = "") const {
        return read([&](const json::Value& v) { return v.optString(key, fallback); });
    }
    bool optBoolean(std::string_view key, bool fallback = false) const {
        return read([&](const json::Value& v) { return v.optBoolean(key, fallback); });
    }
    std::int64_t optLong(std::string_view key, std::int64_t fallback = 0) const {
        return read([&](const json::Value& v) { return v.optLong(key, fallback); });
    }
    int optInt(std::string_view key, int fallback = 0) const {
        return read([&](const json::Value& v) { return v.optInt(key, fallback); });
    }
    void put(std::string key, json::Value value) {
        update([&](json::Value& v) { v.put(std::move(key), std::move(value)); });
    }
    void remove(std::string_view key) {
        update([&](json::Value& v) { v.remove(key); });
    }

private:
    mutable std::mutex mutex_;
    json::Value value_;
};

using SharedSettingsPtr = std::shared_ptr<SharedSettings>;

}  // namespace wrenlow
