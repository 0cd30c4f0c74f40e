#include "export/TypedExport.h"

#include "database/Errors.h"
#include "database/PlatformFile.h"
#include "export/DataFile.h"
#include "text/TextUtils.h"

#include <memory>

namespace corvane {

namespace {

constexpr std::int64_t kProgressEvery = 4096;

} // namespace

std::vector<TTypedColumn> TypedColumns(const TFieldRec* firstField, TCodePage codePage, bool withDeleted) {
    TValueContext context;
    context.CodePage = codePage;
    return MakeColumnPlan(firstField, context, withDeleted).Columns;
}

TTypedScanResult ScanTypedForm(const std::string& formEntry, TDEInfoRec& database, TCodePage codePage,
                               char storedDateOrder, std::ostream& messages, TTypedSink& sink,
                               const TExportHost& host) {
    TTypedScanResult result;
    TTypedForm typed;
    typed.Entry = SplitFormEntry(formEntry);
    TFormRec* form = database.FindFormExactFirst(typed.Entry.FormName);
    if (form == nullptr) {
        messages << "Table " << formEntry << " doesn't exist." << '\n';
        return result;
    }
    result.FormFound = true;
    const TCodePage textCodePage = UnicodeCodePage(codePage);
    typed.Form = form;
    typed.Name = ToUtf8(form->Name, textCodePage);
    typed.DataFile = ToUtf8(form->DataFile, textCodePage);
    typed.WithDeleted = TakesDeleted(typed.Entry.Selection);
    typed.Columns = TypedColumns(form->GetFields(), codePage, typed.WithDeleted);
    sink.BeginForm(typed);

    std::unique_ptr<TReadOnlyFile> data;
    try {
        data = std::make_unique<TReadOnlyFile>(DataFilePath(*form));
        result.DataFileOpened = true;
    } catch (const EInOutError&) {
        // A form whose data file cannot be opened has no rows, as its delimited file has the heading alone.
        return result;
    }

    TTypedContext context;
    context.Version = database.GetVersion();
    context.StoredDateOrder = storedDateOrder;
    context.CodePage = codePage;
    context.CenturyCutoff = [&database]() { return ReadCenturyCutoff(database); };

    std::vector<TTypedValue> values(typed.Columns.size());
    const TTypedLimits limits = sink.Limits();
    TRejectedValue rejected;
    const std::int64_t total = SlotsToScan(*form, *data);
    TSlotReader reader(*data, form->RecordLength, total);
    for (ByteSpan slot = reader.Next(); !slot.empty(); slot = reader.Next()) {
        if (SlotSelected(slot[0], typed.Entry.Selection)) {
            for (std::size_t i = 0; i < typed.Columns.size(); ++i) {
                DecodeTypedValue(slot, *typed.Columns[i].Field, context, values[i]);
                const TRejectReason reason = RejectUnholdable(slot, *typed.Columns[i].Field, context, limits,
                                                              values[i], rejected.StoredText);
                if (reason != TRejectReason::None) {
                    rejected.Record = reader.SlotsRead();
                    rejected.Column = i;
                    rejected.Reason = reason;
                    sink.Rejected(typed, rejected);
                    ++result.Rejected;
                }
            }
            sink.Row(typed, values, !SlotSelected(slot[0], kSelectLive));
            ++result.RecordsWritten;
        }
        if (host.Progress && reader.SlotsRead() % kProgressEvery == 0) {
            host.Progress(reader.SlotsRead(), total);
        }
    }
    result.SlotsRead = reader.SlotsRead();
    if (host.Progress) {
        host.Progress(reader.SlotsRead(), total);
    }
    result.DataFileShort = WarnIfDataFileShort(messages, *form, reader);
    data->Close();
    return result;
}

} // namespace corvane
