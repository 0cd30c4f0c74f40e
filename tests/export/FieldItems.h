#pragma once
// Fields described by their definition items, for tests that need a field without a definition file.

#include "database/FieldRec.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane::testing {

// The definition items of a field (TFieldRec itself is not copyable).
struct FieldItems {
    std::uint8_t FieldType = 0;
    std::uint16_t Offset = 0;
    std::uint8_t Size = 0;
    std::uint8_t SubType = 0;
    std::uint8_t Length = 0;
    std::uint8_t IntDigits = 0;
    std::string Name;
};

inline FieldItems Field(std::uint8_t type, std::uint16_t offset, std::uint8_t size, std::uint8_t subType = 0,
                        std::uint8_t length = 0, std::uint8_t intDigits = 0) {
    return {type, offset, size, subType, length, intDigits, {}};
}

inline FieldItems Named(FieldItems items, std::string name) {
    items.Name = std::move(name);
    return items;
}

inline void Fill(TFieldRec& f, const FieldItems& items) {
    f.FieldType = items.FieldType;
    f.Offset = items.Offset;
    f.Size = items.Size;
    f.SubType = items.SubType;
    f.Length = items.Length;
    f.IntDigits = items.IntDigits;
    f.Name = items.Name;
}

// A field list of items, in that order, none flagged.
inline std::unique_ptr<TFieldRec> FieldList(const std::vector<FieldItems>& items) {
    std::unique_ptr<TFieldRec> first;
    std::unique_ptr<TFieldRec>* next = &first;
    for (const FieldItems& item : items) {
        *next = std::make_unique<TFieldRec>();
        Fill(**next, item);
        next = &(*next)->Next;
    }
    return first;
}

} // namespace corvane::testing
