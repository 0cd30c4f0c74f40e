/*
 * Reads the date order and the two-digit-year cutoff from single bytes of the Configuration form's
 * data file, and caches them for one run. The data file is found through the database's
 * case-insensitive path resolution. ReadDateOrder and ReadCenturyCutoff look the form up with
 * FindForm and read one byte at an offset that depends on the version. TDatabaseSettings::Get runs
 * each reader at most once under its mutex, and keeps either the value or the exception it threw.
 */
#include "database/DatabaseSettings.h"

#include "database/Errors.h"
#include "database/PlatformFile.h"

namespace corvane {

namespace {

// Looked up with FindForm, which compares name keys rather than the exact stored bytes.
constexpr const char* kConfigurationForm = "Configuration";

// The byte at position of the Configuration data file; throws EInOutError when it is missing or too short.
std::uint8_t ReadConfigurationByte(const TFormRec& form, std::int64_t position) {
    const std::unique_ptr<TByteSource> file = form.OpenFile(DataFilePath(form));
    std::uint8_t b = 0;
    file->ReadExact(position, &b, 1);
    file->Close();
    return b;
}

} // namespace

std::string DataFilePath(const TFormRec& form) {
    // The name check runs before anything else, so a DataFile holding a separator throws even for
    // a form without a database.
    RequirePlainFileName(form, "data file", form.DataFile);
    if (form.Database == nullptr) {
        return ResolveExistingPath(form.DataFile);
    }
    return form.Database->ResolvePath(form.Database->GetDirectory(), form.DataFile);
}

char ReadDateOrder(TDEInfoRec& database) {
    const TFormRec* form = database.FindForm(kConfigurationForm);
    if (form == nullptr) {
        return 'B';
    }
    if (database.GetVersion() != kVersion4x) {
        // Only the 4.x layout keeps the order; the file is still opened, so a missing one is reported alike.
        form->OpenFile(DataFilePath(*form))->Close();
        return 'B';
    }
    switch (ReadConfigurationByte(*form, kDateOrderOffset4x)) {
    case 1:
        return 'A';
    case 3:
        return 'M';
    default:
        return 'B';
    }
}

std::uint8_t ReadCenturyCutoff(TDEInfoRec& database) {
    // Only a nonzero value counts as cached, so a cutoff byte that reads as 0 makes every later
    // call open the file again.
    if (database.CenturyCutoff != 0) {
        return database.CenturyCutoff;
    }
    const TFormRec* form = database.FindForm(kConfigurationForm);
    if (form == nullptr) {
        return 0;
    }
    database.CenturyCutoff = ReadConfigurationByte(
        *form, database.GetVersion() == kVersion4x ? kCenturyCutoffOffset4x : kCenturyCutoffOffset);
    return database.CenturyCutoff;
}

template <class T, class Read> T TDatabaseSettings::Get(TOnce<T>& once, Read read) {
    const std::lock_guard hold(lock_);
    // Either slot being set means the read already ran; a stored error is rethrown rather than
    // retried, and the lock is held across the read.
    if (!once.Value && !once.Error) {
        try {
            once.Value = read(database_);
        } catch (...) {
            once.Error = std::current_exception();
        }
    }
    if (once.Error) {
        std::rethrow_exception(once.Error);
    }
    return *once.Value;
}

char TDatabaseSettings::StoredDateOrder() {
    return Get(dateOrder_, ReadDateOrder);
}

std::uint8_t TDatabaseSettings::CenturyCutoff() {
    return Get(cutoff_, ReadCenturyCutoff);
}

} // namespace corvane
