#pragma once
// The one way into a form's records, for every front end: the export run, the Python module's reads and the
// check. A run reads the database's settings once (TRunSettings); each form is then prepared the same way
// (PrepareForm): its column plan under the run's value context, its data file, the slots a scan takes, and
// the facts about it that a user must be told (TFormFindings). The export's warnings and the check are made
// from these facts, so that they can never disagree.

#include "database/DEInfoRec.h"
#include "export/ColumnPlan.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class TByteSource;

// The name of the form that keeps a database's settings.
inline constexpr const char* kConfigurationFormName = "Configuration";

// What a run reads from the data file of the database's "Configuration" form, once, before its first form.
struct TRunSettings {
    char StoredDateOrder = 'B'; // 'B' too when the file could not be read
    std::uint8_t CenturyCutoff = 0;
    bool CenturyCutoffRead = true; // false: six-character dates cannot be given a century
    bool DateOrderRead = true;     // false: the date order is taken as 'B'
    std::string ConfigurationFile; // the data file of the "Configuration" form; empty without that form
    std::string Error;             // why that file could not be read; empty when it could

    // The run's one warning about the settings, without a line end; empty when they were read.
    std::string Warning() const;
};

// Reads the settings of database. storedDateOrder, when given, is used instead of the database's own. Never
// throws for a "Configuration" data file that is missing, unreadable or too short: the date order is then
// 'B' and the century cutoff unread, and Error says why.
TRunSettings ReadRunSettings(TDEInfoRec& database, std::optional<char> storedDateOrder = {});

// Puts settings into context: the stored date order, and a century cutoff that gives the value read or, when
// it could not be read, throws an EInOutError whose text is CenturyCutoffError(settings). The delimited text
// then writes "Error", the typed formats reject the date (TRejectReason::NoCenturyCutoff).
void ApplyRunSettings(TValueContext& context, const TRunSettings& settings);
std::string CenturyCutoffError(const TRunSettings& settings);

// A field whose stored bytes the export cannot read as its definition says.
struct TFieldFinding {
    std::string Field; // its name as stored
    int Position = 0;  // its column, counted from 1
    // "unknown type 6": its bytes are exported as text; "past the record length": the slot ends before it
    // (what lies inside the slot is exported).
    std::string Problem;
    // Bytes of it may be lost (it lies past the record length). A field of unknown type is delivered, as
    // text: it is named, as information.
    bool Finding = false;
};

// Values of one field that a typed format cannot hold.
struct TRejectFinding {
    std::string Field;
    std::string Reason;
    std::int64_t Count = 0;
    std::vector<std::string> Samples; // the first few stored texts, UTF-8
};

// What there is to know about one form before (and, for the check, after) its records are read.
struct TFormFindings {
    std::int64_t Counted = 0;       // the dictionary's record count
    bool DataFileMissing = false;   // no data file (while the count is above 0)
    std::int64_t SlotsHeld = 0;     // whole slots the data file holds
    std::int64_t PastCount = 0;     // whole slots past the count
    std::int64_t PastCountLive = 0; // live records among them
    std::vector<TFieldFinding> Fields;
    // Filled by the check's scan of every slot:
    std::int64_t Live = 0;
    std::int64_t Deleted = 0;
    std::vector<TRejectFinding> Rejected;
    // Texts that hold a byte their code page does not define. Nothing counts them yet: the check's scan
    // (ScanForm in Check.cpp) is where the decoder's count goes, and FindingTexts where its line is worded,
    // so that the export's warning and the check say the same; Any() and the outputs already take it.
    std::int64_t UndefinedByteTexts = 0;

    bool Short() const { return !DataFileMissing && Counted > SlotsHeld; }
    // Anything a user must be told: a file shorter than its count or missing, slots past the count, a field
    // past the record length, a rejected value, a text with an undefined byte (a field of unknown type is
    // information: its bytes are exported as text).
    bool Any() const {
        const bool fields =
            std::any_of(Fields.begin(), Fields.end(), [](const TFieldFinding& f) { return f.Finding; });
        return DataFileMissing || Short() || PastCount > 0 || fields || !Rejected.empty() ||
               UndefinedByteTexts > 0;
    }
};

// The warning lines of findings for the form label (no line ends): slots past the count (which
// beyondCount exported, or left out) and fields of unknown type or past the record length.
std::vector<std::string> FindingWarnings(const std::string& label, const TFormFindings& findings,
                                         bool beyondCount);
// The same lines without their "Warning: form <label>: ".
std::vector<std::string> FindingTexts(const TFormFindings& findings, bool beyondCount);

// A form made ready for a scan.
struct TPreparedForm {
    TColumnPlan Plan;
    std::unique_ptr<TByteSource> Data; // nullptr: no data file
    std::int64_t SlotsToScan = 0;      // the slots a scan reads (see PrepareForm)
    TFormFindings Findings;
};

// Prepares form under context (with ApplyRunSettings): reads its fields (GetFields, which may throw), plans
// its columns, opens its data file (OpenDataFile: nullptr when missing, throws when unreadable) and finds
// what TFormFindings holds before a scan. The scan takes the dictionary's count of slots (every whole slot
// the file holds for a negative count); with beyondCount also the whole slots the file holds past the count.
TPreparedForm PrepareForm(TFormRec& form, const TValueContext& context, bool withDeleted, bool beyondCount);

} // namespace corvane
