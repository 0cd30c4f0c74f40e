#include "database/FileSource.h"

#include "database/Errors.h"
#include "text/TextUtils.h"

#include <algorithm>
#include <cerrno>

namespace corvane {

std::string TPlatformFileSource::Resolve(const std::string& directory, const std::string& fileName) {
    auto found = indexes_.find(directory);
    if (found == indexes_.end()) {
        found = indexes_.emplace(directory, TDirectoryIndex(directory)).first;
    }
    return found->second.Resolve(fileName);
}

std::unique_ptr<TByteSource> TPlatformFileSource::Open(const std::string& path) {
    return std::make_unique<TReadOnlyFile>(path);
}

std::optional<std::time_t> TPlatformFileSource::ModificationTime(const std::string& path) {
    return FileModificationTime(path);
}

std::size_t TPlatformFileSource::Listings() const {
    std::size_t listings = 0;
    for (const auto& [directory, index] : indexes_) {
        listings += index.Listings();
    }
    return listings;
}

namespace {

// Bytes shared with the memory source that holds them.
class TSharedBytes final : public TByteSource {
public:
    TSharedBytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::string name)
        : bytes_(std::move(bytes)), name_(std::move(name)) {}
    std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_->size()); }
    std::size_t ReadSome(std::int64_t pos, void* buf, std::size_t count) override {
        if (pos < 0 || static_cast<std::uint64_t>(pos) >= bytes_->size()) {
            return 0;
        }
        const auto start = static_cast<std::size_t>(pos);
        const std::size_t n = std::min(count, bytes_->size() - start);
        std::copy_n(bytes_->data() + start, n, static_cast<std::uint8_t*>(buf));
        return n;
    }
    const std::string& Name() const override { return name_; }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    std::string name_;
};

} // namespace

void TMemoryFileSource::Add(const std::string& path, std::vector<std::uint8_t> bytes, std::time_t modified) {
    files_[path] = TFile{std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), modified};
}

std::string TMemoryFileSource::Resolve(const std::string& directory, const std::string& fileName) {
    const std::string path = directory + fileName;
    if (fileName.empty() || files_.count(path) != 0) {
        return path;
    }
    // The map is in byte order, so the first path of the directory with an equal name key is the one taken.
    const std::string key = UpperCaseAscii(fileName);
    for (auto it = files_.lower_bound(directory); it != files_.end(); ++it) {
        const std::string& candidate = it->first;
        if (candidate.compare(0, directory.size(), directory) != 0) {
            break;
        }
        const std::string name = candidate.substr(directory.size());
        if (name.find_first_of("/\\") == std::string::npos && UpperCaseAscii(name) == key) {
            return candidate;
        }
    }
    return path;
}

std::unique_ptr<TByteSource> TMemoryFileSource::Open(const std::string& path) {
    const auto found = files_.find(path);
    if (found == files_.end()) {
        throw MakeIOError(ENOENT, path);
    }
    return std::make_unique<TSharedBytes>(found->second.Bytes, path);
}

std::optional<std::time_t> TMemoryFileSource::ModificationTime(const std::string& path) {
    const auto found = files_.find(path);
    if (found == files_.end()) {
        return std::nullopt;
    }
    return found->second.Modified;
}

} // namespace corvane
