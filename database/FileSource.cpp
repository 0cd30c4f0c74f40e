/*
 * Implements the two file sources. The platform source resolves names through one cached
 * TDirectoryIndex per directory and opens each path as a TReadOnlyFile. The memory source keeps
 * each file in a shared TFile, keyed by a view of that file's own Path. Opening a memory file
 * returns a TSharedBytes that holds the TFile, so its bytes and name outlive a later Add that
 * replaces the same path.
 */
#include "database/FileSource.h"

#include "database/ByteReader.h"
#include "database/Errors.h"
#include "text/TextUtils.h"

#include <algorithm>
#include <cerrno>

namespace corvane {

std::string TPlatformFileSource::Resolve(const std::string& directory, const std::string& fileName) {
    auto found = indexes_.find(directory);
    if (found == indexes_.end()) {
        // The first Resolve in a directory builds its index; later calls reuse it until Forget
        // clears indexes_.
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

// Bytes and a name that owner keeps alive: a file of the memory source, shared with it.
class TSharedBytes final : public TByteSource {
public:
    TSharedBytes(std::shared_ptr<const void> owner, ByteSpan bytes, const std::string& name)
        : owner_(std::move(owner)), bytes_(bytes), name_(name) {}
    std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    std::size_t ReadSome(std::int64_t pos, void* buf, std::size_t count) override {
        // Positions before the start, or at or after the end, read nothing; returning 0 marks the
        // end.
        if (pos < 0 || static_cast<std::uint64_t>(pos) >= bytes_.size()) {
            return 0;
        }
        const auto start = static_cast<std::size_t>(pos);
        // With 10 bytes, pos 8 and count 5, n is min(5, 2) = 2.
        const std::size_t n = std::min(count, bytes_.size() - start);
        std::copy_n(bytes_.data() + start, n, static_cast<std::uint8_t*>(buf));
        return n;
    }
    const std::string& Name() const override { return name_; }

private:
    std::shared_ptr<const void> owner_;
    ByteSpan bytes_;
    // Refers to the TFile's Path; owner_ keeps that TFile alive as long as this object.
    const std::string& name_;
};

} // namespace

void TMemoryFileSource::Add(std::string path, std::vector<std::uint8_t> bytes, std::time_t modified) {
    auto file = std::make_shared<const TFile>(TFile{std::move(path), std::move(bytes), modified});
    // The old entry must go first: emplace keeps an existing key, and that key views the old
    // file's Path rather than the new one.
    files_.erase(file->Path);
    const std::string_view key = file->Path;
    files_.emplace(key, std::move(file));
}

std::string TMemoryFileSource::Resolve(const std::string& directory, const std::string& fileName) {
    std::string path;
    path.reserve(directory.size() + fileName.size());
    path.append(directory).append(fileName);
    // An empty fileName yields the directory itself.
    if (fileName.empty() || files_.contains(path)) {
        return path;
    }
    // The map is in byte order, so the first path of the directory with an equal name key is the one taken.
    for (auto it = files_.lower_bound(directory); it != files_.end(); ++it) {
        const std::string_view candidate = it->first;
        if (!candidate.starts_with(directory)) {
            break;
        }
        const std::string_view name = candidate.substr(directory.size());
        // Names that hold a separator lie in a subdirectory and are skipped. With directory "db/",
        // the entry "db/rdrraaaa.dbm" matches the fileName "RDRRAAAA.DBM".
        if (name.find_first_of("/\\") == std::string_view::npos && SameNameKey(name, fileName)) {
            return std::string(candidate);
        }
    }
    // With no match, the path is returned unchanged so that Open reports the missing file.
    return path;
}

std::unique_ptr<TByteSource> TMemoryFileSource::Open(const std::string& path) {
    const auto found = files_.find(path);
    if (found == files_.end()) {
        throw MakeIOError(ENOENT, path);
    }
    const std::shared_ptr<const TFile>& file = found->second;
    return std::make_unique<TSharedBytes>(file, file->Bytes, file->Path);
}

std::optional<std::time_t> TMemoryFileSource::ModificationTime(const std::string& path) {
    const auto found = files_.find(path);
    if (found == files_.end()) {
        return std::nullopt;
    }
    return found->second->Modified;
}

} // namespace corvane
