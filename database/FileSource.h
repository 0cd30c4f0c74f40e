#pragma once
// Where the readers of a database find its files: the dictionary, the definitions, the Application Objects
// and the data files. By default the platform's files, opened read-only; for tests and fuzzing, named buffers
// in memory, so that a whole database is read without touching the disk.

#include "database/PlatformFile.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class TFileSource {
public:
    virtual ~TFileSource() = default;

    // directory + fileName resolved without regard to ASCII case: the path as given when such a file exists,
    // otherwise the first name (in byte order) of directory whose name equals fileName without regard to
    // case, otherwise directory + fileName unchanged, so that opening it reports the missing file. directory
    // is "" or ends with the separator; fileName holds no separator.
    virtual std::string Resolve(const std::string& directory, const std::string& fileName) = 0;
    // Opens path for reading. Throws EInOutError naming path: "File not found" (kIOFileNotFound) when there
    // is none, and what TReadOnlyFile throws for the platform's files.
    virtual std::unique_ptr<TByteSource> Open(const std::string& path) = 0;
    // The last modification time of path, or nothing when there is no such file.
    virtual std::optional<std::time_t> ModificationTime(const std::string& path) = 0;
    // Forgets what Resolve learnt of the directories, so that the next Resolve looks afresh.
    virtual void Forget() {}
    // Directory listings Resolve has made since the last Forget.
    virtual std::size_t Listings() const { return 0; }
};

// The platform's files, each opened as a TReadOnlyFile. Resolve lists each directory at most once between two
// Forgets (again only when the directory has changed since). Not for use by several threads at once.
class TPlatformFileSource final : public TFileSource {
public:
    std::string Resolve(const std::string& directory, const std::string& fileName) override;
    std::unique_ptr<TByteSource> Open(const std::string& path) override;
    std::optional<std::time_t> ModificationTime(const std::string& path) override;
    void Forget() override { indexes_.clear(); }
    std::size_t Listings() const override;

private:
    std::map<std::string, TDirectoryIndex> indexes_;
};

// Files held in memory under their paths ("db/RDRRAAAA.DBM"). Once filled, it may be opened from several
// threads at once; each opened file shares the bytes and the path rather than copying them.
class TMemoryFileSource final : public TFileSource {
public:
    // Adds the file path (replacing one of the same path), modified at modified.
    void Add(std::string path, std::vector<std::uint8_t> bytes, std::time_t modified = 0);

    std::string Resolve(const std::string& directory, const std::string& fileName) override;
    std::unique_ptr<TByteSource> Open(const std::string& path) override;
    std::optional<std::time_t> ModificationTime(const std::string& path) override;

private:
    struct TFile {
        std::string Path;
        std::vector<std::uint8_t> Bytes;
        std::time_t Modified = 0;
    };
    // Each key views the Path of the file it maps to, so a file is replaced together with its key.
    std::map<std::string_view, std::shared_ptr<const TFile>, std::less<>> files_;
};

} // namespace corvane
