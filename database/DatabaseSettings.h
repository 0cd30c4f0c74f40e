#pragma once
// The two settings a database keeps in the data file of its "Configuration" form: the stored date order and
// the two-digit-year cutoff.

#include "database/DEInfoRec.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

namespace corvane {

// The path of a form's data file: Directory + DataFile, resolved without regard to case. Throws EDELibError
// when DataFile is not a plain file name (it holds a separator or NUL, or is "." or "..").
std::string DataFilePath(const TFormRec& form);

// The stored date order of the database: 'A', 'B' or 'M' (version 3 reads byte 128 of the Configuration data
// file; every other version answers 'B'). Throws EInOutError when that file is missing or too short.
char ReadDateOrder(TDEInfoRec& database);

// The two-digit-year cutoff, cached in CenturyCutoff; 0 without a Configuration form. Throws EInOutError.
std::uint8_t ReadCenturyCutoff(TDEInfoRec& database);

// Settings bytes of the Configuration data file.
inline constexpr std::int64_t kDateOrderOffset4x = 128;
inline constexpr std::int64_t kCenturyCutoffOffset4x = 143;
inline constexpr std::int64_t kCenturyCutoffOffset = 324;

// The settings of one database for one run (an export, a read): each is read from the database at most once,
// when first asked for, and a read that failed fails again at every later call with the same error, without
// reading again. Safe to call from several threads.
class TDatabaseSettings {
public:
    explicit TDatabaseSettings(TDEInfoRec& database) : database_(database) {}
    TDatabaseSettings(const TDatabaseSettings&) = delete;
    TDatabaseSettings& operator=(const TDatabaseSettings&) = delete;

    // ReadDateOrder of the database; throws its error.
    char StoredDateOrder();
    // ReadCenturyCutoff of the database; throws its error.
    std::uint8_t CenturyCutoff();

private:
    template <class T> struct TOnce {
        std::optional<T> Value;
        std::exception_ptr Error;
    };
    template <class T, class Read> T Get(TOnce<T>& once, Read read);

    TDEInfoRec& database_;
    std::mutex lock_;
    TOnce<char> dateOrder_;
    TOnce<std::uint8_t> cutoff_;
};

} // namespace corvane
