#pragma once
// The check: a database read as the export reads it, every record scanned, nothing written, and the facts a
// user needs to trust a migration: per form the counts, the slots past the count, what a typed format would
// reject, fields of unknown type; per database its settings and the forms that "every form" leaves out. The
// forms are prepared by PrepareForm and decoded by the typed scan, as the export does, so that the two can
// never disagree.

#include "database/DEInfoRec.h"
#include "export/ExportPlan.h"
#include "export/FormRun.h"
#include "text/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The exit status of "corvane-cli check" when something was found (0: nothing; 1: a failure; 2: a usage
// error).
inline constexpr int kCheckFoundStatus = 4;
// Stored texts kept as samples of a field's rejected values.
inline constexpr std::size_t kCheckSamples = 3;

struct TFormCheck {
    std::string Name; // as stored
    std::string DataFile;
    TFormFindings Findings;
    std::string Error; // the form could not be read (its definition, its data file); a finding

    bool AnyFinding() const { return !Error.empty() || Findings.Any(); }
};

struct TLeftOutCheck {
    std::string Name;
    std::string Reason;
    bool Finding = false; // see TLeftOutForm
};

struct TDatabaseCheck {
    std::uint8_t Version = 0;
    TCodePage CodePage = TCodePage::Cp437; // that of the typed formats' texts
    TRunSettings Settings;
    std::vector<TLeftOutCheck> LeftOut;
    std::vector<TFormCheck> Forms; // the forms of "every form", in its order

    // The things found: the settings that could not be read, forms left out that may hold the user's
    // records, forms with findings.
    std::size_t Findings() const;
};

// Checks database: every form that "every form" exports, its records scanned as a typed export of its live
// records decodes them (texts from codePage, the version's own when unset). Throws only what listing the
// forms throws; a form that cannot be read is its TFormCheck's Error.
TDatabaseCheck CheckDatabase(TDEInfoRec& database, std::optional<TCodePage> codePage = {});

} // namespace corvane
