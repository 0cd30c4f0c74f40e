#include "python/FormReader.h"

#include "database/DatabaseList.h"
#include "database/DatabaseSettings.h"
#include "database/Errors.h"
#include "export/TypedCalendar.h"
#include "text/Calendar.h"
#include "text/TextUtils.h"

#include <algorithm>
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
        } else if ((column.Kind == TColumnKind::Date && IsoDateDays(value.Text, n)) ||
                   (column.Kind == TColumnKind::Time && IsoTimeSeconds(value.Text, n))) {
            state = TCellState::Value;
        } else {
            // Stored characters that make no date or time are kept as the text rather than lost.
            state = TCellState::Text;
            column.AnyText = true;
            column.TextBytes += value.Text;
        }
        break;
    }
    column.States.push_back(state);
    switch (column.Kind) {
    case TColumnKind::Integer:
        column.Integers.push_back(n);
        column.Reals.push_back(real);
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

} // namespace

bool IsoDateDays(std::string_view text, std::int64_t& days) {
    TCalendarDate date;
    if (!ParseCalendarDate(text, date)) {
        return false;
    }
    days = DaysFromCivil(date.Year, date.Month, date.Day);
    return true;
}

bool IsoTimeSeconds(std::string_view text, std::int64_t& seconds) {
    TClockTime time;
    if (!ParseClockTime(text, time)) {
        return false;
    }
    seconds = time.Hour * 3600 + time.Minute * 60 + time.Second;
    return true;
}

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
    value_.resize(columns_.size());
    threads_ = std::max(1u, std::thread::hardware_concurrency());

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
        column.States.clear();
        column.Integers.clear();
        column.Reals.clear();
        column.TextBytes.clear();
        column.TextEnds.clear();
        column.AnyWholeReal = column.AnyText = column.AnyNull = false;
        column.Rejected.clear();
    }
    batch.Deleted.clear();
    if (!reader_) {
        return 0;
    }
    const std::size_t length = form_.RecordLength;
    std::size_t rows = 0;
    while (maxRows == 0 || rows < maxRows) {
        // The selected slots of a chunk side by side, then decoded column by column.
        const std::size_t want = maxRows == 0 ? kChunkRows : std::min(kChunkRows, maxRows - rows);
        chunk_.resize(want * length);
        chunkRecords_.resize(want);
        std::size_t taken = 0;
        while (taken < want) {
            const ByteSpan slot = reader_->Next();
            if (slot.empty()) {
                break;
            }
            if (!SlotSelected(slot[0], selection_)) {
                continue;
            }
            std::copy(slot.begin(), slot.end(), chunk_.begin() + static_cast<std::ptrdiff_t>(taken * length));
            chunkRecords_[taken] = reader_->SlotsRead();
            if (batch.WithDeleted) {
                batch.Deleted.push_back(SlotSelected(slot[0], kSelectLive) ? 0 : 1);
            }
            ++taken;
        }
        if (taken == 0) {
            break;
        }
        DecodeChunk(batch, taken, rows);
        rows += taken;
        if (taken < want) {
            break;
        }
    }
    return rows;
}

void TFormReader::DecodeChunk(TRecordBatch& batch, std::size_t slots, std::size_t firstRow) {
    const std::size_t length = form_.RecordLength;
    // datetime.time ends at 23:59:59: the end of a day (24:00:00) is not one of its values.
    const TTypedLimits limits{false, 0};
    auto decodeColumns = [&](std::size_t first, std::size_t step) {
        std::string stored;
        for (std::size_t i = first; i < columns_.size(); i += step) {
            TColumnBuffer& column = batch.Columns[i];
            for (std::size_t r = 0; r < slots; ++r) {
                const ByteSpan slot(chunk_.data() + r * length, length);
                DecodeTypedValue(slot, *columns_[i].Field, context_, value_[i]);
                const TRejectReason reason =
                    RejectUnholdable(slot, *columns_[i].Field, context_, limits, value_[i], stored);
                if (reason != TRejectReason::None) {
                    column.Rejected.push_back({chunkRecords_[r], firstRow + r, stored, reason});
                }
                AddCell(column, value_[i], raw_);
            }
        }
    };
    // Columns are independent, so each thread takes every n-th one; a small chunk is not worth a thread.
    const std::size_t threads = std::min<std::size_t>(threads_, columns_.size());
    if (threads <= 1 || slots * columns_.size() < kValuesPerThread) {
        decodeColumns(0, 1);
        return;
    }
    std::vector<std::thread> workers;
    std::vector<std::exception_ptr> errors(threads);
    for (std::size_t t = 1; t < threads; ++t) {
        workers.emplace_back([&, t] {
            try {
                decodeColumns(t, threads);
            } catch (...) {
                errors[t] = std::current_exception();
            }
        });
    }
    try {
        decodeColumns(0, threads);
    } catch (...) {
        errors[0] = std::current_exception();
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const std::exception_ptr& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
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
