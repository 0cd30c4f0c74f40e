#include "text/NameKeys.h"

#include "text/TextUtils.h"

namespace corvane {

namespace {

constexpr std::size_t kFewestSlots = 16;

char UpperByte(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

TNameKeySet::TNameKeySet(std::size_t expected) {
    std::size_t count = kFewestSlots;
    while (count < 2 * expected) {
        count *= 2;
    }
    slots_.resize(count);
}

std::uint64_t TNameKeySet::KeyHash(std::string_view name) {
    // FNV-1a over the bytes of the key. Its low bits depend only on the low bits of the bytes, and names
    // that differ in a digit ("Name_2", "Name_3") differ in only four of them: the bits are mixed, so
    // that the slots the names take are spread.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(UpperByte(c))) * 1099511628211ULL;
    }
    hash = (hash ^ (hash >> 30)) * 0xBF58476D1CE4E5B9ULL;
    hash = (hash ^ (hash >> 27)) * 0x94D049BB133111EBULL;
    return hash ^ (hash >> 31);
}

std::size_t TNameKeySet::SlotOf(std::string_view name, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
        const TSlot& slot = slots_[i];
        if (!slot.Used || (slot.Hash == hash && SameNameKey(slot.Name, name))) {
            return i;
        }
    }
}

bool TNameKeySet::Contains(std::string_view name) const {
    return slots_[SlotOf(name, KeyHash(name))].Used;
}

bool TNameKeySet::Insert(std::string_view name) {
    const std::uint64_t hash = KeyHash(name);
    std::size_t i = SlotOf(name, hash);
    if (slots_[i].Used) {
        return false;
    }
    if (2 * (size_ + 1) > slots_.size()) {
        Grow();
        i = SlotOf(name, hash);
    }
    slots_[i] = {name, hash, true};
    ++size_;
    return true;
}

void TNameKeySet::Grow() {
    std::vector<TSlot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const TSlot& slot : old) {
        if (slot.Used) {
            slots_[SlotOf(slot.Name, slot.Hash)] = slot;
        }
    }
}

} // namespace corvane
