#include "json/Value.h"

#include "json/Utf8.h"

#include <limits>

#include <functional>

namespace wrenlow::json {

// Members live in a vector in insertion order. Small objects (nearly all
// settings objects) are searched linearly; past `indexThreshold` members an
// open-addressing table of member positions keeps lookups, and so the
// parser's duplicate check, constant-time on objects with many keys.
struct Object::Impl {
    static constexpr std::size_t indexThreshold = 8;
    static constexpr std::uint32_t emptySlot = 0;

    std::vector<Member> members;
    // Position + 1 of a member, or emptySlot; the size is a power of two.
    std::vector<std::uint32_t> slots;

    static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

    std::size_t indexOf(std::string_view key) const {
        if (slots.empty()) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (members[i].key == key) return i;
            }
            return npos;
        }
        std::size_t mask = slots.size() - 1;
        for (std::size_t slot = hashOf(key) & mask;; slot = (slot + 1) & mask) {
            std::uint32_t entry = slots[slot];
            if (entry == emptySlot) return npos;
            if (members[entry - 1].key == key) return entry - 1;
        }
    }

    void addToIndex(std::size_t position) {
        std::size_t mask = slots.size() - 1;
        std::size_t slot = hashOf(members[position].key) & mask;
        while (slots[slot] != emptySlot) slot = (slot + 1) & mask;
        slots[slot] = static_cast<std::uint32_t>(position + 1);
    }

    void rebuildIndex() {
        slots.clear();
        if (members.size() <= indexThreshold) return;
        std::size_t capacity = 16;
        while (capacity < members.size() * 2) capacity *= 2;
        slots.assign(capacity, emptySlot);
        for (std::size_t i = 0; i < members.size(); ++i) addToIndex(i);
    }

    // Called after a member was appended.
    void indexAppended() {
        if (members.size() <= indexThreshold) return;
        // Keep the table at most half full so probe runs stay short.
        if (slots.size() < members.size() * 2) {
            rebuildIndex();
        } else {
            addToIndex(members.size() - 1);
        }
    }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

namespace {

const std::vector<Member>& emptyMembers() {
    static const std::vector<Member> empty;
    return empty;
}

}  // namespace

// An empty object, as made or copied, allocates nothing until its first
// member: summaries and ledgers hold many empty "models" objects.
Object::Object() = default;

Object::Object(const Object& other)
    : impl_(other.impl_ && !other.impl_->members.empty() ? std::make_unique<Impl>(*other.impl_) : nullptr) {}

Object::Object(Object&& other) noexcept = default;

Object& Object::operator=(const Object& other) {
    if (this != &other) {
        Object copy(other);
        impl_ = std::move(copy.impl_);
    }
    return *this;
}

Object& Object::operator=(Object&& other) noexcept = default;

Object::~Object() = default;

std::size_t Object::size() const { return impl_ ? impl_->members.size() : 0; }

bool Object::contains(std::string_view key) const { return find(key) != nullptr; }

const Value* Object::find(std::string_view key) const {
    if (!impl_) return nullptr;
    std::size_t index = impl_->indexOf(key);
    return index == Impl::npos ? nullptr : &impl_->members[index].value;
}

Value* Object::find(std::string_view key) {
    return const_cast<Value*>(std::as_const(*this).find(key));
}

Value& Object::set(std::string key, Value value) {
    auto [slot, inserted] = insert(std::move(key), Value());
    *slot = std::move(value);
    return *slot;
}

std::pair<Value*, bool> Object::insert(std::string key, Value value) {
    if (!impl_) impl_ = std::make_unique<Impl>();
    // Keys may come from outside text too (channel names, nicknames); they
    // get the same treatment as string values.
    if (!isValidUtf8(key)) key = sanitizeUtf8(key);
    if (Value* existing = find(key)) return {existing, false};
    if (impl_->members.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
        throw JsonError("Too many members in one JSONObject.");
    }
    impl_->members.push_back(Member{std::move(key), std::move(value)});
    impl_->indexAppended();
    return {&impl_->members.back().value, true};
}

bool Object::erase(std::string_view key) {
    if (!impl_) return false;
    std::size_t index = impl_->indexOf(key);
    if (index == Impl::npos) return false;
    impl_->members.erase(impl_->members.begin() + static_cast<std::ptrdiff_t>(index));
    // Later members moved down one place, so their slots are stale.
    if (!impl_->slots.empty()) impl_->rebuildIndex();
    return true;
}

void Object::reserve(std::size_t members) {
    if (!impl_) impl_ = std::make_unique<Impl>();
    impl_->members.reserve(members);
}

void Object::clear() {
    if (!impl_) return;
    impl_->members.clear();
    impl_->slots.clear();
}

Object::iterator Object::begin() {
    if (!impl_) impl_ = std::make_unique<Impl>();
    return impl_->members.begin();
}

Object::iterator Object::end() {
    if (!impl_) impl_ = std::make_unique<Impl>();
    return impl_->members.end();
}

Object::const_iterator Object::begin() const { return impl_ ? impl_->members.cbegin() : emptyMembers().cbegin(); }

Object::const_iterator Object::end() const { return impl_ ? impl_->members.cend() : emptyMembers().cend(); }

bool Object::operator==(const Object& other) const {
    if (size() != other.size()) return false;
    // Keys are unique on both sides, so equal sizes and every key found
    // means the same key set.
    for (const Member& member : *this) {
        const Value* match = other.find(member.key);
        if (match == nullptr || !(*match == member.value)) return false;
    }
    return true;
}

}  // namespace wrenlow::json
