#include "python/FormReader.h"

#include "database/DatabaseList.h"
#include "database/DatabaseSettings.h"
#include "database/Errors.h"
#include "export/TypedScan.h"
#include "text/Calendar.h"
#include "text/TextUtils.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvane::python {

namespace {

// The typed scan's text of a raw code page is latin1 in UTF-8; this gives back the stored bytes.
void AppendLatin1Bytes(std::string& out, std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80 || i + 1 == utf8.size()) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        }
    }
}

// Appends one value to column: every kind keeps its arrays one entry per row (Integer: Integers and Reals;
// Real: Reals; Date, Time: Integers and the texts; Text: the texts).
void AddCell(TColumnBuffer& column, const TTypedValue& value, bool raw) {
    TCellState state = TCellState::Null;
    std::int64_t n = 0;
    double real = 0;
    switch (value.Type) {
    case TValueType::Null:
        column.AnyNull = true;
        break;
    case TValueType::Integer:
        state = TCellState::Value;
        n = value.Integer;
        break;
    case TValueType::Real:
        state = column.Kind == TColumnKind::Integer ? TCellState::WholeReal : TCellState::Value;
        column.AnyWholeReal = column.AnyWholeReal || state == TCellState::WholeReal;
        real = value.Real;
        break;
    case TValueType::Text:
        if (column.Kind == TColumnKind::Text) {
            state = TCellState::Value;
            if (raw) {
                AppendLatin1Bytes(column.TextBytes, value.Text);
            } else {
                column.TextBytes += value.Text;
            }
        } else {
            // Stored characters that make no date or time are kept as the text rather than lost.
            state = TCellState::Text;
            column.AnyText = true;
            column.TextBytes += value.Text;
        }
        break;
    case TValueType::Date:
        state = TCellState::Value;
        n = DaysFromCivil(value.Integer, value.Month, value.Day);
        break;
    case TValueType::Time:
        state = TCellState::Value;
        n = value.Integer;
        break;
    }
    column.States.push_back(state);
    switch (column.Kind) {
    case TColumnKind::Integer:
        column.Integers.push_back(state == TCellState::WholeReal ? std::bit_cast<std::int64_t>(real) : n);
        break;
    case TColumnKind::Real:
        column.Reals.push_back(real);
        break;
    case TColumnKind::Date:
    case TColumnKind::Time:
        column.Integers.push_back(n);
        column.TextEnds.push_back(column.TextBytes.size());
        break;
    case TColumnKind::Text:
        column.TextEnds.push_back(column.TextBytes.size());
        break;
    }
}

void ClearColumn(TColumnBuffer& column) {
    column.States.clear();
    column.Integers.clear();
    column.Reals.clear();
    column.TextBytes.clear();
    column.TextEnds.clear();
    column.AnyWholeReal = column.AnyText = column.AnyNull = false;
    column.Rejected.clear();
}

// Appends the cells of part, whose rows follow row firstRow of column, to column. records, when not empty,
// gives the file's slot number of each slot that a rejected value's Record counts.
void AppendColumn(TColumnBuffer& column, const TColumnBuffer& part, std::size_t firstRow,
                  const std::vector<std::int64_t>& records) {
    column.States.insert(column.States.end(), part.States.begin(), part.States.end());
    column.Integers.insert(column.Integers.end(), part.Integers.begin(), part.Integers.end());
    column.Reals.insert(column.Reals.end(), part.Reals.begin(), part.Reals.end());
    const std::size_t textBase = column.TextBytes.size();
    column.TextBytes += part.TextBytes;
    for (const std::size_t end : part.TextEnds) {
        column.TextEnds.push_back(textBase + end);
    }
    column.AnyWholeReal = column.AnyWholeReal || part.AnyWholeReal;
    column.AnyText = column.AnyText || part.AnyText;
    column.AnyNull = column.AnyNull || part.AnyNull;
    for (TRejectedCell cell : part.Rejected) {
        cell.Row += firstRow;
        if (!records.empty()) {
            cell.Record = records[static_cast<std::size_t>(cell.Record - 1)];
        }
        column.Rejected.push_back(std::move(cell));
    }
}

} // namespace

TFormReader::TFormReader(TDEInfoRec& database, TFormRec& form, char selection, TCodePage codePage, bool raw)
    : database_(database), form_(form), selection_(selection), raw_(raw) {
    // The fields first: a definition that cannot be read is the error to report, whatever else fails.
    const TFieldRec* fields = form.GetFields();
    const TCodePage textCodePage = raw ? TCodePage::Raw : codePage;
    context_.Version = database.GetVersion();
    TDatabaseSettings settings(database);
    context_.StoredDateOrder = settings.StoredDateOrder();
    context_.CodePage = textCodePage;
    // Read once here, so that decoding threads never touch the database: a cutoff that cannot be read
    // makes each six-character date NULL, as it would when read at the first such date.
    try {
        cutoff_ = settings.CenturyCutoff();
    } catch (const EInOutError&) {
        cutoffError_ = std::current_exception();
    }
    context_.CenturyCutoff = [this]() {
        if (cutoffError_) {
            std::rethrow_exception(cutoffError_);
        }
        return cutoff_;
    };
    columns_ = MakeColumnPlan(fields, context_, TakesDeleted(selection)).Columns;
    for (const TTypedColumn& column : columns_) {
        kinds_.push_back(column.Type.Class);
    }

    const std::string path = DataFilePath(form);
    try {
        data_ = form.OpenFile(path);
    } catch (const EInOutError& e) {
        if (e.ErrorCode() != ENOENT || form.RecordCount > 0) {
            throw;
        }
        return;
    }
    reader_ = std::make_unique<TSlotReader>(*data_, form.RecordLength, SlotsToScan(form, *data_));
}

TRecordBatch TFormReader::NewBatch() const {
    TRecordBatch batch;
    batch.WithDeleted = TakesDeleted(selection_);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        TColumnBuffer column;
        column.Name = columns_[i].Name;
        column.Kind = kinds_[i];
        column.Field = columns_[i].Field;
        column.ValueKind = columns_[i].Kind;
        batch.Columns.push_back(std::move(column));
    }
    return batch;
}

std::size_t TFormReader::ReadBatch(TRecordBatch& batch, std::size_t maxRows) {
    for (TColumnBuffer& column : batch.Columns) {
        ClearColumn(column);
    }
    batch.Deleted.clear();
    if (!reader_) {
        return 0;
    }
    if (maxRows == 0) {
        // Every record left, straight from the data file.
        const std::int64_t left = SlotsToScan(form_, *data_) - reader_->SlotsRead();
        Reserve(batch, static_cast<std::size_t>(std::clamp<std::int64_t>(left, 0, kReserveRowsMost)));
        Scan(*reader_, selection_, DefaultScanPlan(left), batch, {});
        return batch.Rows();
    }
    // At most maxRows records: the selected slots of the file side by side, then scanned from memory, so
    // that the file is read no further than the records handed out.
    std::vector<std::uint8_t> chunk;
    std::vector<std::int64_t> records; // the slot number of each slot of chunk, from 1
    chunk.reserve(std::min(maxRows, kChunkRows) * form_.RecordLength);
    while (records.size() < maxRows) {
        const ByteSpan slot = reader_->Next();
        if (slot.empty()) {
            break;
        }
        if (SlotSelected(slot[0], selection_)) {
            chunk.insert(chunk.end(), slot.begin(), slot.end());
            records.push_back(reader_->SlotsRead());
        }
    }
    if (records.empty()) {
        return 0;
    }
    TScanPlan plan;
    if (records.size() * std::max<std::size_t>(1, columns_.size()) >= kValuesPerThread) {
        plan.Threads = std::clamp(std::thread::hardware_concurrency(), 1U, kMaxScanThreads);
    }
    Reserve(batch, records.size());
    TBufferSource source(std::move(chunk), data_->Name());
    TSlotReader chunkReader(source, form_.RecordLength, static_cast<std::int64_t>(records.size()));
    Scan(chunkReader, kSelectAll, plan, batch, records);
    return batch.Rows();
}

void TFormReader::Reserve(TRecordBatch& batch, std::size_t rows) const {
    for (TColumnBuffer& column : batch.Columns) {
        column.States.reserve(rows);
        switch (column.Kind) {
        case TColumnKind::Integer:
            column.Integers.reserve(rows);
            break;
        case TColumnKind::Real:
            column.Reals.reserve(rows);
            break;
        case TColumnKind::Date:
        case TColumnKind::Time:
            column.Integers.reserve(rows);
            column.TextEnds.reserve(rows);
            break;
        case TColumnKind::Text:
            column.TextEnds.reserve(rows);
            if (column.Field != nullptr && column.Field->Length > 0) {
                // Room for every text at its stored length (most are shorter), so that the texts are not
                // copied each time the buffer grows; only the pages written to are taken.
                column.TextBytes.reserve(
                    std::min(rows * static_cast<std::size_t>(column.Field->Length), kReserveTextBytesMost));
            }
            break;
        }
    }
    if (batch.WithDeleted) {
        batch.Deleted.reserve(rows);
    }
}

void TFormReader::Scan(TSlotReader& reader, char selection, const TScanPlan& plan, TRecordBatch& batch,
                       const std::vector<std::int64_t>& records) {
    TTypedScanSetup setup;
    setup.Columns = &columns_;
    setup.Context = context_;
    // datetime.time ends at 23:59:59: the end of a day (24:00:00) is not one of its values.
    setup.Limits = TTypedLimits{false, 0};
    setup.Selection = selection;
    setup.Plan = plan;
    // Each worker turns its batch's rows into columns of their own; this thread appends them to batch.
    setup.MakeFinisher = [this]() -> std::function<void(TDecodedRows&)> {
        return [this](TDecodedRows& rows) {
            if (!rows.Extra) {
                auto part = std::make_unique<TColumnChunk>();
                part->Batch = NewBatch();
                rows.Extra = std::move(part);
            }
            TRecordBatch& part = static_cast<TColumnChunk&>(*rows.Extra).Batch;
            for (std::size_t c = 0; c < part.Columns.size(); ++c) {
                TColumnBuffer& column = part.Columns[c];
                ClearColumn(column);
                for (std::size_t r = 0; r < rows.Rows; ++r) {
                    AddCell(column, rows.Values[r][c], raw_);
                }
            }
            for (std::size_t i = 0; i < rows.Rejected.size(); ++i) {
                const TRejectedValue& value = rows.Rejected[i];
                part.Columns[value.Column].Rejected.push_back(
                    {value.Record, rows.RejectedRows[i], value.StoredText, value.Reason});
            }
            part.Deleted.assign(rows.Deleted.begin(),
                                rows.Deleted.begin() + static_cast<std::ptrdiff_t>(rows.Rows));
        };
    };
    auto take = [&batch, &records](TDecodedRows& rows) {
        const TRecordBatch& part = static_cast<const TColumnChunk&>(*rows.Extra).Batch;
        const std::size_t firstRow = batch.Rows();
        for (std::size_t c = 0; c < part.Columns.size(); ++c) {
            AppendColumn(batch.Columns[c], part.Columns[c], firstRow, records);
        }
        if (batch.WithDeleted) {
            batch.Deleted.insert(batch.Deleted.end(), part.Deleted.begin(), part.Deleted.end());
        }
    };
    ScanTypedRows(reader, form_.RecordLength, setup, take, [](std::int64_t) {});
}

std::string TFormReader::ShortFileWarning() const {
    if (!reader_) {
        return {};
    }
    std::ostringstream messages;
    WarnIfDataFileShort(messages, form_, *reader_);
    std::string line = messages.str();
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

TFormRec* FindFormByName(const TDEInfoRec& database, const std::string& name, bool utf8, TCodePage codePage) {
    if (!utf8) {
        return database.FindFormExactFirst(name);
    }
    // The name as the user wrote it wins over one that matches it only without regard to case.
    for (TFormRec* form = database.FirstForm(); form != nullptr; form = form->Next.get()) {
        if (ToUtf8(form->Name, codePage) == name) {
            return form;
        }
    }
    const std::string key = UpperCaseAscii(name);
    for (TFormRec* form = database.FirstForm(); form != nullptr; form = form->Next.get()) {
        if (UpperCaseAscii(ToUtf8(form->Name, codePage)) == key) {
            return form;
        }
    }
    return nullptr;
}

} // namespace corvane::python
