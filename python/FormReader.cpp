#include "python/FormReader.h"

#include "database/DatabaseList.h"
#include "database/DatabaseSettings.h"
#include "database/Errors.h"
#include "export/FormRun.h"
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

// Writes the states and numbers of part into column from row at on (room that Size made), on the worker
// that decoded them: the read's memory is written once, in place.
void PlaceColumn(TColumnBuffer& column, const TColumnBuffer& part, std::size_t at) {
    std::copy(part.States.begin(), part.States.end(),
              column.States.begin() + static_cast<std::ptrdiff_t>(at));
    switch (column.Kind) {
    case TColumnKind::Integer:
    case TColumnKind::Time:
        std::copy(part.Integers.begin(), part.Integers.end(),
                  column.Integers.begin() + static_cast<std::ptrdiff_t>(at));
        break;
    case TColumnKind::Date:
        // An empty date is NumPy's NaT, so that a column of calendar dates is taken as it stands.
        for (std::size_t r = 0; r < part.Rows(); ++r) {
            column.Integers[at + r] = part.States[r] == TCellState::Null ? INT64_MIN : part.Integers[r];
        }
        break;
    case TColumnKind::Real:
        std::copy(part.Reals.begin(), part.Reals.end(),
                  column.Reals.begin() + static_cast<std::ptrdiff_t>(at));
        break;
    case TColumnKind::Text:
        break;
    }
}

// Moves count values from index from down to index to.
template <class TValues>
void MoveValues(TValues& values, std::size_t from, std::size_t to, std::size_t count) {
    if (!values.empty()) {
        const auto first = values.begin() + static_cast<std::ptrdiff_t>(from);
        std::copy(first, first + static_cast<std::ptrdiff_t>(count),
                  values.begin() + static_cast<std::ptrdiff_t>(to));
    }
}

void MoveRows(TColumnBuffer& column, std::size_t from, std::size_t to, std::size_t count) {
    MoveValues(column.States, from, to, count);
    MoveValues(column.Integers, from, to, count);
    MoveValues(column.Reals, from, to, count);
}

// Places part after the first rows rows of column, making room for them.
void AppendPlaced(TColumnBuffer& column, std::size_t rows, const TColumnBuffer& part) {
    column.States.resize(rows + part.Rows());
    if (!part.Integers.empty()) {
        column.Integers.resize(rows + part.Rows());
    }
    if (!part.Reals.empty()) {
        column.Reals.resize(rows + part.Rows());
    }
    PlaceColumn(column, part, rows);
}

// Keeps the first rows rows of states and numbers of column, then appends those of more.
void TruncateAndAppend(TColumnBuffer& column, std::size_t rows, const TColumnBuffer& more) {
    auto append = [rows](auto& values, const auto& after) {
        if (!values.empty() || !after.empty()) {
            values.resize(rows);
            values.insert(values.end(), after.begin(), after.end());
        }
    };
    append(column.States, more.States);
    append(column.Integers, more.Integers);
    append(column.Reals, more.Reals);
}

// Takes what part, whose rows follow row firstRow of column, holds beside its states and numbers into
// column: whether a cell is empty, a whole real or a text; its rejected values; with joinTexts its texts.
// records, when not empty, gives the file's slot number of each slot that a rejected value's Record counts.
void JoinColumn(TColumnBuffer& column, const TColumnBuffer& part, std::size_t firstRow,
                const std::vector<std::int64_t>& records, bool joinTexts) {
    if (joinTexts) {
        const std::size_t textBase = column.TextBytes.size();
        column.TextBytes += part.TextBytes;
        for (const std::size_t end : part.TextEnds) {
            column.TextEnds.push_back(textBase + end);
        }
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

TFormReader::TFormReader(TDEInfoRec& database, TFormRec& form, char selection, TCodePage codePage, bool raw,
                         bool beyondCount)
    : database_(database), form_(form), selection_(selection), raw_(raw) {
    // The form is prepared as the export prepares it: the same settings, columns, findings and data file.
    context_.Version = database.GetVersion();
    context_.CodePage = raw ? TCodePage::Raw : codePage;
    const TRunSettings settings = ReadRunSettings(database);
    ApplyRunSettings(context_, settings);
    TPreparedForm prepared = PrepareForm(form, context_, TakesDeleted(selection), beyondCount);
    columns_ = std::move(prepared.Plan.Columns);
    for (const TTypedColumn& column : columns_) {
        kinds_.push_back(column.Type.Class);
    }
    if (const std::string warning = settings.Warning(); !warning.empty()) {
        warnings_.push_back(warning);
    }
    for (std::string& line : FindingWarnings(form.Name, prepared.Findings, beyondCount)) {
        warnings_.push_back(std::move(line));
    }
    if (!prepared.Data) {
        if (form.RecordCount > 0) {
            throw MakeIOError(ENOENT, DataFilePath(form));
        }
        return;
    }
    data_ = std::move(prepared.Data);
    slotsToScan_ = prepared.SlotsToScan;
    reader_ = std::make_unique<TSlotReader>(*data_, form.RecordLength, slotsToScan_);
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

std::size_t TFormReader::ReadBatch(TRecordBatch& batch, std::size_t maxRows, IRowsTaker* taker) {
    for (TColumnBuffer& column : batch.Columns) {
        ClearColumn(column);
    }
    batch.Deleted.clear();
    if (!reader_) {
        return 0;
    }
    if (maxRows == 0) {
        // Every record left, straight from the data file: at most the slots left that the file holds now.
        const std::int64_t left = slotsToScan_ - reader_->SlotsRead();
        const std::int64_t held =
            data_->Size() / std::max<std::int64_t>(1, form_.RecordLength) - reader_->SlotsRead();
        const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(left, held)));
        Scan(*reader_, selection_, DefaultScanPlan(left), batch, rows, {}, taker);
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
    TBufferSource source(std::move(chunk), data_->Name());
    TSlotReader chunkReader(source, form_.RecordLength, static_cast<std::int64_t>(records.size()));
    Scan(chunkReader, kSelectAll, plan, batch, records.size(), records, taker);
    return batch.Rows();
}

void TFormReader::Size(TRecordBatch& batch, std::size_t rows, bool joinTexts) const {
    for (TColumnBuffer& column : batch.Columns) {
        column.States.resize(rows);
        switch (column.Kind) {
        case TColumnKind::Integer:
        case TColumnKind::Date:
        case TColumnKind::Time:
            column.Integers.resize(rows);
            break;
        case TColumnKind::Real:
            column.Reals.resize(rows);
            break;
        case TColumnKind::Text:
            break;
        }
        if (joinTexts && column.Kind != TColumnKind::Integer && column.Kind != TColumnKind::Real) {
            column.TextEnds.reserve(rows);
        }
        if (joinTexts && column.Kind == TColumnKind::Text && column.Field != nullptr &&
            column.Field->Length > 0) {
            // Room for every text at its stored length (most are shorter), so that the texts are not copied
            // each time the buffer grows; only the pages written to are taken.
            column.TextBytes.reserve(
                std::min(rows * static_cast<std::size_t>(column.Field->Length), kReserveTextBytesMost));
        }
    }
    if (batch.WithDeleted) {
        batch.Deleted.resize(rows);
    }
}

void TFormReader::Scan(TSlotReader& reader, char selection, const TScanPlan& plan, TRecordBatch& batch,
                       std::size_t rows, const std::vector<std::int64_t>& records, IRowsTaker* taker) {
    Size(batch, rows, taker == nullptr);
    if (taker != nullptr) {
        taker->Start(batch, rows);
    }
    // Each batch's rows go to the row of their first slot (counted from the scan's first), where no other
    // batch's rows can be; this thread moves them down, in order, past the slots that were not selected.
    const std::int64_t firstSlot = reader.SlotsRead();
    TTypedScanSetup setup;
    setup.Columns = &columns_;
    setup.Context = context_;
    // datetime.time ends at 23:59:59: the end of a day (24:00:00) is not one of its values.
    setup.Limits = TTypedLimits{false, 0};
    setup.Selection = selection;
    setup.Plan = plan;
    // Each worker turns its batch's rows into columns of their own and writes their numbers in place.
    setup.MakeFinisher = [this, &batch, rows, firstSlot]() -> std::function<void(TDecodedRows&)> {
        return [this, &batch, rows, firstSlot](TDecodedRows& decoded) {
            if (!decoded.Extra) {
                auto chunk = std::make_unique<TColumnChunk>();
                chunk->Batch = NewBatch();
                decoded.Extra = std::move(chunk);
            }
            TColumnChunk& chunk = static_cast<TColumnChunk&>(*decoded.Extra);
            TRecordBatch& part = chunk.Batch;
            for (TColumnBuffer& column : part.Columns) {
                ClearColumn(column);
            }
            // Row by row, as the values lie in memory.
            for (std::size_t r = 0; r < decoded.Rows; ++r) {
                const std::vector<TTypedValue>& row = decoded.Values[r];
                for (std::size_t c = 0; c < part.Columns.size(); ++c) {
                    AddCell(part.Columns[c], row[c], raw_);
                }
            }
            for (std::size_t i = 0; i < decoded.Rejected.size(); ++i) {
                const TRejectedValue& value = decoded.Rejected[i];
                part.Columns[value.Column].Rejected.push_back(
                    {value.Record, decoded.RejectedRows[i], value.StoredText, value.Reason, value.Detail});
            }
            part.Deleted.assign(decoded.Deleted.begin(),
                                decoded.Deleted.begin() + static_cast<std::ptrdiff_t>(decoded.Rows));
            // A data file that grew while it was read may hold more rows than there is room for: those stay
            // here, for the calling thread.
            const auto at = static_cast<std::size_t>(decoded.FirstSlot - firstSlot);
            chunk.Placed = at <= rows && decoded.Rows <= rows - at;
            if (chunk.Placed) {
                for (std::size_t c = 0; c < part.Columns.size(); ++c) {
                    PlaceColumn(batch.Columns[c], part.Columns[c], at);
                }
                if (batch.WithDeleted) {
                    std::copy(part.Deleted.begin(), part.Deleted.end(),
                              batch.Deleted.begin() + static_cast<std::ptrdiff_t>(at));
                }
            }
        };
    };
    std::size_t placed = 0;           // rows in place in batch
    TRecordBatch beyond = NewBatch(); // rows beyond the room, in order
    std::size_t beyondRows = 0;
    auto take = [&](TDecodedRows& decoded) {
        const TColumnChunk& chunk = static_cast<const TColumnChunk&>(*decoded.Extra);
        const TRecordBatch& part = chunk.Batch;
        const std::size_t count = decoded.Rows;
        const std::size_t firstRow = placed + beyondRows;
        if (chunk.Placed) {
            const auto at = static_cast<std::size_t>(decoded.FirstSlot - firstSlot);
            if (at != placed) {
                for (TColumnBuffer& column : batch.Columns) {
                    MoveRows(column, at, placed, count);
                }
                MoveValues(batch.Deleted, at, placed, count);
            }
            placed += count;
        } else {
            for (std::size_t c = 0; c < part.Columns.size(); ++c) {
                AppendPlaced(beyond.Columns[c], beyondRows, part.Columns[c]);
            }
            beyond.Deleted.insert(beyond.Deleted.end(), part.Deleted.begin(), part.Deleted.end());
            beyondRows += count;
        }
        for (std::size_t c = 0; c < part.Columns.size(); ++c) {
            JoinColumn(batch.Columns[c], part.Columns[c], firstRow, records, taker == nullptr);
        }
        if (taker != nullptr) {
            taker->Take(part, firstRow);
        }
    };
    ScanTypedRows(reader, form_.RecordLength, setup, take, [](std::int64_t) {});
    for (std::size_t c = 0; c < batch.Columns.size(); ++c) {
        TruncateAndAppend(batch.Columns[c], placed, beyond.Columns[c]);
    }
    if (batch.WithDeleted) {
        batch.Deleted.resize(placed);
        batch.Deleted.insert(batch.Deleted.end(), beyond.Deleted.begin(), beyond.Deleted.end());
    }
}

std::vector<std::string> TFormReader::Warnings() const {
    std::vector<std::string> lines = warnings_;
    if (const std::string line = ShortFileWarning(); !line.empty()) {
        lines.push_back(line);
    }
    return lines;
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
