#pragma once
// A set of names told apart without regard to ASCII case (the UpperCaseAscii key), as SQLite compares
// identifiers: for giving each column of a table a name that no other column takes. One block of slots
// whatever the count of names, so that a form of thousands of fields costs no allocation per field.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane {

// Holds views of the names added, not copies: each must stay in place while the set is used.
class TNameKeySet {
public:
    // Room for expected names before the slots grow.
    explicit TNameKeySet(std::size_t expected = 0);

    // True when a name of the same key as name has been added.
    bool Contains(std::string_view name) const;
    // Adds name unless a name of its key is there; true when it was added.
    bool Insert(std::string_view name);
    std::size_t Size() const { return size_; }

private:
    struct TSlot {
        std::string_view Name;
        std::uint64_t Hash = 0;
        bool Used = false;
    };

    static std::uint64_t KeyHash(std::string_view name);
    // The slot that holds name's key, or the free slot where it would go.
    std::size_t SlotOf(std::string_view name, std::uint64_t hash) const;
    void Grow();

    std::vector<TSlot> slots_; // open addressing; the count is a power of two, at most half of them used
    std::size_t size_ = 0;
};

} // namespace corvane
