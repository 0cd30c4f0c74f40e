/*
 * Runs the export's preparation and a full typed scan over each form without producing output, to
 * gather what an export would meet. It records forms left out and why, each form's preparation
 * findings, live and deleted record counts, undefined byte texts, and rejected values grouped by
 * field and reason with a few sample texts. An error in one form is recorded on that form, and the
 * check goes on with the next. Findings counts one for a settings error, one for each left-out
 * form with a finding, and one for each form with any finding.
 */
#include "export/Check.h"

#include "database/Errors.h"
#include "export/DataFile.h"
#include "export/ParallelExport.h"
#include "export/TypedScan.h"

#include <functional>

namespace corvane {

namespace {

// Scans every slot the export takes of prepared's data file: live and deleted records, and the values of
// live records that a typed format rejects, by field and reason.
void ScanForm(const TFormRec& form, TPreparedForm& prepared, const TValueContext& context,
              TFormFindings& findings) {
    // The reader stops after prepared.SlotsToScan slots.
    TSlotReader reader(*prepared.Data, form.RecordLength, prepared.SlotsToScan);
    TTypedScanSetup setup;
    setup.Columns = &prepared.Plan.Columns;
    setup.Context = context;
    // All slots are decoded, including deleted ones, so that they can be counted.
    setup.Selection = kSelectAll;
    setup.Plan = DefaultScanPlan(prepared.SlotsToScan);
    auto take = [&](TDecodedRows& rows) {
        for (std::size_t r = 0; r < rows.Rows; ++r) {
            // Each decoded row counts as Deleted or Live by its deleted flag.
            ++(rows.Deleted[r] != 0 ? findings.Deleted : findings.Live);
        }
        findings.UndefinedByteTexts += rows.UndefinedTexts;
        for (std::size_t i = 0; i < rows.Rejected.size(); ++i) {
            // Rejections in deleted records are skipped; only values of live records are reported.
            if (rows.Deleted[rows.RejectedRows[i]] != 0) {
                continue;
            }
            const TRejectedValue& value = rows.Rejected[i];
            const std::string& field = prepared.Plan.Columns[value.Column].Field->Name;
            const std::string reason = ReasonText(value.Reason, setup.Limits.MaxTextChars, value.Detail);
            TRejectFinding* finding = nullptr;
            for (TRejectFinding& known : findings.Rejected) {
                if (known.Field == field && known.Reason == reason) {
                    finding = &known;
                }
            }
            if (finding == nullptr) {
                finding = &findings.Rejected.emplace_back();
                finding->Field = field;
                finding->Reason = reason;
            }
            // Every rejection is counted, but only the first kCheckSamples of each field and
            // reason keep a sample text.
            if (finding->Count++ < static_cast<std::int64_t>(kCheckSamples)) {
                finding->Samples.push_back(value.StoredText);
            }
        }
    };
    // std::ref passes the lambda by reference rather than as a copy. Progress is ignored.
    ScanTypedRows(reader, form.RecordLength, setup, std::ref(take), [](std::int64_t) {});
    // Each form's data file is closed as soon as its scan ends. A close failure raises
    // EInOutError, which CheckDatabase records on the form.
    prepared.Data->Close();
}

} // namespace

std::size_t TDatabaseCheck::Findings() const {
    std::size_t found = Settings.Error.empty() ? 0 : 1;
    for (const TLeftOutCheck& form : LeftOut) {
        found += form.Finding ? 1 : 0;
    }
    for (const TFormCheck& form : Forms) {
        found += form.AnyFinding() ? 1 : 0;
    }
    return found;
}

TDatabaseCheck CheckDatabase(TDEInfoRec& database, std::optional<TCodePage> codePage) {
    TDatabaseCheck check;
    check.Version = database.GetVersion();
    // The given code page, or the version's default, is taken through UnicodeCodePage before use.
    check.CodePage = UnicodeCodePage(codePage.value_or(DefaultCodePage(check.Version)));
    check.Settings = ReadRunSettings(database);
    TValueContext context;
    context.Version = check.Version;
    context.CodePage = check.CodePage;
    // The run settings are applied to the context, so values are decoded as an export would decode
    // them.
    ApplyRunSettings(context, check.Settings);

    std::vector<TLeftOutForm> leftOut;
    const TExportPlan plan = PlanOfEveryForm(database, kSelectLive, &leftOut);
    for (const TLeftOutForm& form : leftOut) {
        check.LeftOut.push_back({form.Form->Name, form.Reason, form.Finding});
    }
    for (const TPlanItem& item : plan) {
        TFormCheck& form = check.Forms.emplace_back();
        form.Name = item.Form->Name;
        form.DataFile = item.Form->DataFile;
        try {
            TPreparedForm prepared = PrepareForm(*item.Form, context, false, false);
            // Preparation findings are kept before the scan, so a scan error still leaves them on
            // the form. A PrepareForm error leaves them empty.
            form.Findings = std::move(prepared.Findings);
            // A form without a data file reports only its preparation findings.
            if (prepared.Data) {
                ScanForm(*item.Form, prepared, context, form.Findings);
            }
        } catch (const EInOutError& error) {
            // Only these three error kinds are recorded on the form; any other exception ends the
            // whole check.
            form.Error = DescribeError(error);
        } catch (const EDELibError& error) {
            form.Error = DescribeError(error);
        } catch (const ERangeError& error) {
            form.Error = DescribeError(error);
        }
    }
    return check;
}

} // namespace corvane
