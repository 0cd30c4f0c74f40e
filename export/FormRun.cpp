/*
 * Reads a database's run settings once, turns them into a value context, and prepares each form
 * for a scan: its column plan, its data file, how many slots to read, and the findings a user must
 * be told. ReadRunSettings catches read errors, so only the settings are lost and never the run.
 * ApplyRunSettings makes an unread century cutoff throw only at the moment it is asked for.
 * PrepareForm compares the data file's whole slots with the dictionary's count and counts the live
 * records past that count. FindingTexts words these findings, and FindingWarnings adds the form
 * label to each line.
 */
#include "export/FormRun.h"

#include "database/DatabaseSettings.h"
#include "database/Errors.h"
#include "database/PlatformFile.h"
#include "export/DataFile.h"

#include <algorithm>
#include <vector>

namespace corvane {

namespace {

// The live records among the whole slots [first, last) of data, each recordLength bytes: a read of the
// status byte of every slot, a block at a time.
std::int64_t LiveSlots(TByteSource& data, std::uint16_t recordLength, std::int64_t first, std::int64_t last) {
    // Reading 4096 slots at a time keeps the buffer at 4096 × recordLength bytes; with 128-byte
    // records that is 524288 bytes.
    constexpr std::int64_t kBlockSlots = 4096;
    std::vector<std::uint8_t> block;
    std::int64_t live = 0;
    for (std::int64_t slot = first; slot < last;) {
        const std::int64_t slots = std::min(kBlockSlots, last - slot);
        block.resize(static_cast<std::size_t>(slots) * recordLength);
        // ReadSome may return fewer bytes than asked, so only the whole slots in what came back
        // are counted: 1000 bytes at length 128 give 7 slots, and the partial eighth is ignored.
        const std::size_t got = data.ReadSome(slot * recordLength, block.data(), block.size());
        const std::int64_t whole = static_cast<std::int64_t>(got / recordLength);
        for (std::int64_t s = 0; s < whole; ++s) {
            // A slot counts as live when bit 0 of its first byte is clear.
            live += (block[static_cast<std::size_t>(s) * recordLength] & 0x01) == 0 ? 1 : 0;
        }
        // A short read means the file ended, so the loop stops instead of asking again.
        if (whole < slots) {
            break;
        }
        slot += slots;
    }
    return live;
}

// Gives, for example, "1 whole record" or "3 whole records".
std::string Plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

std::string TRunSettings::Warning() const {
    if (Error.empty()) {
        return {};
    }
    std::string warning = "Warning: the \"" + std::string(kConfigurationFormName) + "\" data file " +
                          ConfigurationFile + " could not be read (" + Error + ")";
    // One clause is added for each setting that could not be read, so the warning names exactly
    // what the run lost.
    if (!DateOrderRead) {
        warning += "; dates are read in the order day/month/year";
    }
    if (!CenturyCutoffRead) {
        warning += "; six-character dates cannot be given a century: the delimited text writes \"Error\", "
                   "the typed formats leave them empty and list each in _rejected with its stored characters";
    }
    return warning;
}

TRunSettings ReadRunSettings(TDEInfoRec& database, std::optional<char> storedDateOrder) {
    TRunSettings settings;
    if (const TFormRec* form = database.FindForm(kConfigurationFormName)) {
        settings.ConfigurationFile = form->DataFile;
    }
    // A file that is missing, unreadable, too short or badly named costs the settings, never the export.
    auto attempt = [&settings](auto read, bool& readFlag) {
        try {
            read();
        } catch (const EInOutError& error) {
            readFlag = false;
            settings.Error = settings.Error.empty() ? DescribeError(error) : settings.Error;
        } catch (const EDELibError& error) {
            readFlag = false;
            settings.Error = settings.Error.empty() ? DescribeError(error) : settings.Error;
        }
    };
    // A given storedDateOrder skips the database read, so the date order cannot fail then; the
    // century cutoff is still read.
    attempt([&] { settings.StoredDateOrder = storedDateOrder ? *storedDateOrder : ReadDateOrder(database); },
            settings.DateOrderRead);
    if (!settings.DateOrderRead) {
        // This makes the fallback 'B' explicit after a failed read, matching what Warning tells
        // the user.
        settings.StoredDateOrder = 'B';
    }
    // Read separately from the date order, so one failure does not stop the other attempt.
    attempt([&] { settings.CenturyCutoff = ReadCenturyCutoff(database); }, settings.CenturyCutoffRead);
    return settings;
}

std::string CenturyCutoffError(const TRunSettings& settings) {
    return "the century cutoff could not be read: the \"" + std::string(kConfigurationFormName) +
           "\" data file " + settings.ConfigurationFile + " could not be read (" + settings.Error + ")";
}

void ApplyRunSettings(TValueContext& context, const TRunSettings& settings) {
    context.StoredDateOrder = settings.StoredDateOrder;
    if (settings.CenturyCutoffRead) {
        // Captures the value, so the context does not depend on settings outliving it.
        context.CenturyCutoff = [cutoff = settings.CenturyCutoff]() { return cutoff; };
    } else {
        // Throws only when a conversion calls it, so forms that never need a century export
        // normally.
        context.CenturyCutoff = [error = CenturyCutoffError(settings)]() -> std::uint8_t {
            throw EInOutError(0, error);
        };
    }
}

std::vector<std::string> FindingWarnings(const std::string& label, const TFormFindings& findings,
                                         bool beyondCount) {
    std::vector<std::string> lines = FindingTexts(findings, beyondCount);
    for (std::string& line : lines) {
        line.insert(0, "Warning: form " + label + ": ");
    }
    return lines;
}

std::vector<std::string> FindingTexts(const TFormFindings& findings, bool beyondCount) {
    std::vector<std::string> lines;
    // For count 10 and 13 held slots this gives "the data file holds 3 whole records past the
    // dictionary's count of 10 (2 of them live); …".
    if (findings.PastCount > 0) {
        std::string line = "the data file holds " +
                           Plural(findings.PastCount, "whole record", "whole records") +
                           " past the dictionary's count of " + std::to_string(findings.Counted) + " (" +
                           std::to_string(findings.PastCountLive) + " of them live); ";
        line += beyondCount ? "they were exported (--beyond-count)"
                            : "they were not exported; --beyond-count exports them";
        lines.push_back(std::move(line));
    }
    // Every field finding gets a line, including unknown-type ones whose Finding is false.
    for (const TFieldFinding& field : findings.Fields) {
        lines.push_back("field " + field.Field + " (column " + std::to_string(field.Position) + ") is of " +
                        field.Problem);
    }
    return lines;
}

TPreparedForm PrepareForm(TFormRec& form, const TValueContext& context, bool withDeleted, bool beyondCount) {
    TPreparedForm prepared;
    prepared.Plan = MakeColumnPlan(form.GetFields(), context, withDeleted);
    TFormFindings& findings = prepared.Findings;
    findings.Counted = form.RecordCount;
    for (std::size_t i = 0; i < prepared.Plan.Columns.size(); ++i) {
        const TPlanColumn& column = prepared.Plan.Columns[i];
        const TFieldRec& field = *column.Field;
        std::string problem;
        bool finding = false;
        // Unknown type is checked first, so an unknown-type field that also runs past the record
        // length is reported only as unknown.
        if (column.Kind == TValueKind::Unknown) {
            problem =
                "unknown type " + std::to_string(field.FieldType) + ": its stored bytes are exported as text";
        } else if (static_cast<std::size_t>(field.Offset) + field.Size > form.RecordLength) {
            problem = "a size that lies past the record length (" + std::to_string(field.Offset) + " + " +
                      std::to_string(field.Size) + " > " + std::to_string(form.RecordLength) +
                      "): only the bytes inside the record are exported";
            finding = true;
        }
        if (!problem.empty()) {
            // Position is i + 1, so columns count from 1.
            findings.Fields.push_back({field.Name, static_cast<int>(i + 1), std::move(problem), finding});
        }
    }
    prepared.Data = OpenDataFile(form);
    if (!prepared.Data) {
        // A missing file matters only when the dictionary expects records.
        findings.DataFileMissing = form.RecordCount > 0;
        return prepared;
    }
    const std::int64_t size = prepared.Data->Size();
    // A 1000-byte file with 128-byte records holds 7 whole slots. A zero record length or a
    // non-positive size gives 0, which also keeps LiveSlots from being called with length 0.
    findings.SlotsHeld = form.RecordLength == 0 || size <= 0 ? 0 : size / form.RecordLength;
    prepared.SlotsToScan = SlotsToScan(form, *prepared.Data);
    // A negative count skips this check. Otherwise, count 5 with 7 held slots marks slots 5 and 6
    // as past the count and checks them for live records.
    if (form.RecordCount >= 0 && findings.SlotsHeld > form.RecordCount) {
        findings.PastCount = findings.SlotsHeld - form.RecordCount;
        findings.PastCountLive =
            LiveSlots(*prepared.Data, form.RecordLength, form.RecordCount, findings.SlotsHeld);
        if (beyondCount) {
            // With beyondCount the scan widens to every whole slot in the file.
            prepared.SlotsToScan = findings.SlotsHeld;
        }
    }
    return prepared;
}

} // namespace corvane
