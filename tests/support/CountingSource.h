#pragma once
// Bytes held in memory that count the reads made of them, for the tests of how readers read (in large blocks,
// not once a slot).

#include "database/PlatformFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::test {

class TCountingSource final : public TByteSource {
public:
    explicit TCountingSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    std::int64_t Size() const override { return bytes_.Size(); }
    std::size_t ReadSome(std::int64_t pos, void* buf, std::size_t count) override {
        ++readCalls_;
        return bytes_.ReadSome(pos, buf, count);
    }
    const std::string& Name() const override { return bytes_.Name(); }
    // The calls of ReadSome so far.
    std::size_t ReadCalls() const { return readCalls_; }

private:
    TBufferSource bytes_;
    std::size_t readCalls_ = 0;
};

} // namespace corvane::test
