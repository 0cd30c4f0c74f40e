#pragma once
// Where an export run writes: outputs created by a target, each committed under its final name or left.
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

// One output file being written. Destroyed without Commit, it leaves nothing and no older file is touched.
class IOutput {
public:
    virtual ~IOutput() = default;
    // Throws EOutputWriteError when the bytes cannot be written.
    virtual void Write(std::string_view bytes) = 0;
    // Completes the file under its final name. Throws EInOutError.
    virtual void Commit() = 0;
};

// Where outputs are created: the file system (default), standard output, or memory (tests, fuzzing).
class IOutputTarget {
public:
    virtual ~IOutputTarget() = default;
    // Creates the output of finalName. Throws EInOutError when it cannot be created.
    virtual std::unique_ptr<IOutput> Create(const std::string& finalName) = 0;
    // True when outputs are files on disk: writers that need a real file (SQLite, the workbook) may build
    // one, and the run guards the database's own directory.
    virtual bool WritesFiles() const { return true; }
};

} // namespace corvane
