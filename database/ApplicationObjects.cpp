/*
 * Reads the Application Objects form's data file of fixed 213-byte entries and folds them into the
 * loaded forms. Each kept entry names a base form and marks it as not a system form. It then
 * either sets the base's object file or adds a variant that copies the base's dictionary value,
 * record length, record count and data file. The DOS date helpers give each variant a file date at
 * the precision of packed dates.
 */
#include "database/ByteReader.h"
#include "database/DEInfoRec.h"
#include "database/PlatformFile.h"
#include "platform/Platform.h"
#include "text/Calendar.h"
#include "text/TextUtils.h"

#include <ctime>
#include <vector>

namespace corvane {

namespace {

// One entry of the Application Objects form's data file.
constexpr std::size_t kEntrySize = 213;
// The fields lie end to end: the variant name runs from 5 to 69, the object file to 83 and the
// base name to 147, and the two-byte object type at 211 ends the entry at 213.
constexpr std::size_t kStatusOffset = 0;
constexpr std::size_t kKindOffset = 3;
constexpr std::size_t kVariantNameOffset = 5;
constexpr std::size_t kNameWidth = 64;
constexpr std::size_t kObjectFileOffset = 69;
constexpr std::size_t kObjectFileWidth = 14;
constexpr std::size_t kBaseNameOffset = 83;
constexpr std::size_t kObjectTypeOffset = 211;
// Entries are read in blocks of this many, so a large file costs few reads.
constexpr std::size_t kEntriesPerRead = 256;

std::string EntryText(ByteSpan entry, std::size_t offset, std::size_t width) {
    return BytesToString(entry.subspan(offset, width));
}

// 1 January 1970 is day 25569 of the epoch of 30 December 1899 that file dates count from.
constexpr long kDaysFrom1899To1970 = 25569;

} // namespace

TDateTime DosFileDateToDateTime(std::uint32_t packed) {
    // The packed fields, low bits first, are seconds in 2-second units (5 bits), minute (6), hour
    // (5), day (5), month (4) and years from 1980 (7).
    const unsigned seconds = (packed & 0x1FU) * 2;
    const unsigned minute = (packed >> 5) & 0x3FU;
    const unsigned hour = (packed >> 11) & 0x1FU;
    const unsigned day = (packed >> 16) & 0x1FU;
    const unsigned month = (packed >> 21) & 0x0FU;
    const int year = 1980 + static_cast<int>((packed >> 25) & 0x7FU);
    // Fields that form no date or time (a file dated before 1980 packs to such values) give "no date".
    if (!IsCalendarDay(year, static_cast<int>(month), static_cast<int>(day)) || hour > 23 || minute > 59 ||
        seconds > 59) {
        // Zero means no date. A seconds field of 31 gives 62 seconds and lands here, as does
        // packed 0, whose day 0 is no calendar day.
        return 0;
    }
    const double timeOfDay = (hour * 3600.0 + minute * 60.0 + seconds) / 86400.0;
    const std::int64_t days = DaysFromCivil(year, static_cast<int>(month), static_cast<int>(day));
    return static_cast<double>(days + kDaysFrom1899To1970) + timeOfDay;
}

std::uint32_t DateTimeToDosFileDate(std::time_t t) {
    std::tm local{};
    if (!platform::LocalTime(t, local)) {
        return 0;
    }
    const int year = local.tm_year + 1900;
    // Seven bits of year reach 1980 + 127. Years outside that range, or a failed LocalTime, give
    // 0, which DosFileDateToDateTime turns back into no date.
    if (year < 1980 || year > 1980 + 127) {
        return 0;
    }
    // Odd seconds are dropped: 37 seconds pack as 18 and read back as 36.
    return (static_cast<std::uint32_t>(year - 1980) << 25) |
           (static_cast<std::uint32_t>(local.tm_mon + 1) << 21) |
           (static_cast<std::uint32_t>(local.tm_mday) << 16) |
           (static_cast<std::uint32_t>(local.tm_hour) << 11) |
           (static_cast<std::uint32_t>(local.tm_min) << 5) | static_cast<std::uint32_t>(local.tm_sec / 2);
}

void TDEInfoRec::ReadApplicationObjects() {
    const TFormRec* objects = FindForm("Application Objects");
    if (objects == nullptr) {
        return;
    }
    // The data file name must stay inside the database directory, or loading throws.
    RequirePlainFileName(*objects, "data file", objects->DataFile);
    const std::unique_ptr<TByteSource> file = Files().Open(ResolvePath(Directory, objects->DataFile));
    ReadApplicationObjectsFrom(*file);
    file->Close();
}

void TDEInfoRec::ReadApplicationObjectsFrom(TByteSource& source) {
    const std::int64_t size = source.Size();
    // Only whole entries are read, so a 1000-byte file holds 4 entries and its last 148 bytes are
    // ignored. 600 entries are read in blocks of 256, 256 and 88.
    const std::int64_t entries = size / static_cast<std::int64_t>(kEntrySize);
    std::vector<std::uint8_t> block(kEntrySize * kEntriesPerRead);
    for (std::int64_t first = 0; first < entries; first += static_cast<std::int64_t>(kEntriesPerRead)) {
        const std::int64_t count =
            std::min<std::int64_t>(static_cast<std::int64_t>(kEntriesPerRead), entries - first);
        const std::size_t bytes = static_cast<std::size_t>(count) * kEntrySize;
        source.ReadExact(first * static_cast<std::int64_t>(kEntrySize), block.data(), bytes);
        for (std::int64_t i = 0; i < count; ++i) {
            const ByteSpan entry(block.data() + static_cast<std::size_t>(i) * kEntrySize, kEntrySize);
            // Entries are skipped when bit 0 of the status word is set, when the object type is
            // not 1, or when the base form is not found.
            if ((ReadLE<std::uint16_t>(entry, kStatusOffset) & 1U) != 0 ||
                ReadLE<std::uint16_t>(entry, kObjectTypeOffset) != 1) {
                continue;
            }
            TFormRec* base = FindForm(TrimBlanks(EntryText(entry, kBaseNameOffset, kNameWidth)));
            if (base == nullptr) {
                continue;
            }
            base->SystemForm = false;
            const std::string rawObjectFile = EntryText(entry, kObjectFileOffset, kObjectFileWidth);
            // The object file kept on forms is trimmed and cut to 12 characters, while the file
            // looked up below uses the raw field up to its first NUL.
            const std::string objectFile = TrimBlanks(rawObjectFile).substr(0, 12);
            // Kind 1 only gives the base form its object file and adds no form.
            if (ReadLE<std::uint16_t>(entry, kKindOffset) == 1) {
                base->ObjectFile = objectFile;
                continue;
            }
            auto variant = std::make_unique<TFormRec>(this);
            variant->Name = TrimBlanks(EntryText(entry, kVariantNameOffset, kNameWidth));
            variant->DictValue = base->DictValue;
            variant->RecordLength = base->RecordLength;
            variant->RecordCount = base->RecordCount;
            variant->DataFile = base->DataFile;
            // The variant's own file, named by the object file field as stored up to its first NUL. A name
            // that would lead out of the database directory is not looked up: the variant has no file date.
            const std::string storedName = rawObjectFile.substr(0, rawObjectFile.find('\0'));
            if (!storedName.empty() && IsPlainFileName(storedName)) {
                if (const auto modified = Files().ModificationTime(ResolvePath(Directory, storedName))) {
                    variant->FileDate = DosFileDateToDateTime(DateTimeToDosFileDate(*modified));
                }
            }
            variant->SystemForm = false;
            variant->VariantLevel = 1;
            variant->ObjectFile = objectFile;
            // AddForm puts the variant after every form with the same name key, so FindForm still
            // returns the first form added under that key.
            AddForm(std::move(variant));
        }
    }
}

} // namespace corvane
