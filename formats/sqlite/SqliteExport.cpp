#include "formats/sqlite/SqliteExport.h"

#include "database/Errors.h"
#include "database/PlatformFile.h"
#include "export/DataFile.h"
#include "export/FormsLedger.h"
#include "export/SqlSchema.h"
#include "export/TypedExport.h"
#include "text/TextUtils.h"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <optional>
#include <vector>

namespace corvane {

namespace {

// The open SQLite file; every failure is raised with SQLite's own words and the platform's code where it
// has one.
class TSqliteFile {
public:
    TSqliteFile(const std::string& path, std::string fileName) : fileName_(std::move(fileName)) {
        // SQLite's count of its memory takes a lock of its own at every allocation; nothing here reads it.
        // Set before SQLite starts, once (it is refused, harmlessly, when SQLite has started already).
        static const int noMemoryCount = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        static_cast<void>(noMemoryCount);
        // One thread at a time uses the connection, so SQLite's own locking of each call is left out.
        const int rc =
            sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            Fail(rc);
        }
        sqlite3_extended_result_codes(db_, 1);
    }
    ~TSqliteFile() {
        Finalize();
        sqlite3_close(db_);
    }
    TSqliteFile(const TSqliteFile&) = delete;
    TSqliteFile& operator=(const TSqliteFile&) = delete;

    void Exec(const std::string& sql) {
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            Fail(rc);
        }
    }

    // Prepares the one statement that Bind/Step work on (replacing the one before).
    void Prepare(const std::string& sql) {
        Finalize();
        const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
        if (rc != SQLITE_OK) {
            Fail(rc);
        }
        iso_.resize(static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt_)));
    }

    void Bind(int index, const TTypedValue& value) {
        int rc = SQLITE_OK;
        switch (value.Type) {
        case TValueType::Null:
            rc = sqlite3_bind_null(stmt_, index);
            break;
        case TValueType::Integer:
            rc = sqlite3_bind_int64(stmt_, index, value.Integer);
            break;
        case TValueType::Real:
            rc = sqlite3_bind_double(stmt_, index, value.Real);
            break;
        case TValueType::Text:
            rc = sqlite3_bind_text64(stmt_, index, value.Text.data(), value.Text.size(), SQLITE_STATIC,
                                     SQLITE_UTF8);
            break;
        case TValueType::Date:
        case TValueType::Time: {
            // SQLite keeps dates and times as their ISO texts, written into the parameter's own buffer, which
            // stays as it is until the parameter is bound again (a copy for SQLite would cost an allocation
            // per value on the thread that inserts).
            char* iso = iso_.at(static_cast<std::size_t>(index) - 1).data();
            const char* end = value.Type == TValueType::Date ? WriteIsoDate(iso, value.Date())
                                                             : WriteIsoTime(iso, value.Integer);
            rc = sqlite3_bind_text64(stmt_, index, iso, static_cast<sqlite3_uint64>(end - iso), SQLITE_STATIC,
                                     SQLITE_UTF8);
            break;
        }
        }
        if (rc != SQLITE_OK) {
            Fail(rc);
        }
    }

    void BindInteger(int index, std::int64_t v) {
        TTypedValue value;
        value.Type = TValueType::Integer;
        value.Integer = v;
        Bind(index, value);
    }

    // Binds a copy of text that SQLite owns.
    void BindText(int index, const std::string& text) {
        const int rc =
            sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        if (rc != SQLITE_OK) {
            Fail(rc);
        }
    }

    void Step() {
        StepKeepingBindings();
        sqlite3_clear_bindings(stmt_);
    }

    // Step for a statement whose every parameter is bound again before the next step.
    void StepKeepingBindings() {
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_DONE) {
            Fail(rc);
        }
        sqlite3_reset(stmt_);
    }

    void Close() {
        Finalize();
        const int rc = sqlite3_close(db_);
        if (rc != SQLITE_OK) {
            Fail(rc);
        }
        db_ = nullptr;
    }

private:
    void Finalize() {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }

    [[noreturn]] void Fail(int rc) {
        int code = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
        if (code == 0) {
            code = (rc & 0xFF) == SQLITE_FULL ? ENOSPC : EIO;
        }
        const std::string text = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        throw ESqliteError(code, "SQLite: " + text, fileName_);
    }

    std::string fileName_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    // By parameter (index - 1): the ISO text of the date or time bound there.
    std::vector<std::array<char, kIsoDateChars>> iso_;
};

// The run's forms into one SQLite file, in one transaction, under a temporary name that Commit renames over
// the final one.
class TSqliteWriter final : public TLedgerWriter {
public:
    TSqliteWriter(const std::string& fileName, const TOneFileContext& context)
        : TLedgerWriter(TFailedForm::LosesItsRows, context.CodePage), out_(fileName), context_(context),
          codePage_(context.Options->Encoding.value_or(DefaultCodePage(context.Database->GetVersion()))) {
        // The temporary file is created empty, which SQLite takes as an empty database. Its rollback journal
        // is off: a failed export discards the whole file instead.
        file_.emplace(out_.TemporaryName(), fileName);
        // Room for the pages that inserts come back to, so that they are not written out and read back.
        file_->Exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA cache_size = -16384; BEGIN");
        tables_.emplace_back(kFormsTable);
        tables_.emplace_back(kRejectedTableName);
    }

    void BeginForm(const TTypedForm& form) override {
        table_.clear();
        if (!BeginFormTable(form, context_.Observer)) {
            return;
        }
        table_ = SqliteTableName(form.Name, tables_);
        Ledger().AddTable(table_);
        std::string create = "CREATE TABLE " + QuoteSqlIdentifier(table_) + " (";
        std::string insert = "INSERT INTO " + QuoteSqlIdentifier(table_) + " VALUES (";
        bool first = true;
        auto addColumn = [&](std::string_view name, std::string_view type) {
            create += first ? "" : ", ";
            create += QuoteSqlIdentifier(name);
            create += ' ';
            create += type;
            insert += first ? "?" : ", ?";
            first = false;
        };
        for (const TTypedColumn& column : form.Columns) {
            addColumn(column.Name, SqliteDeclaredType(column.Type.Storage));
        }
        if (form.WithDeleted) {
            addColumn(kDeletedColumn, "INTEGER NOT NULL");
        }
        file_->Exec(create + ")");
        file_->Prepare(insert + ")");
    }

    void Row(const TTypedForm& form, const std::vector<TTypedValue>& values, bool deleted) override {
        if (table_.empty()) {
            return;
        }
        int index = 1;
        for (const TTypedValue& value : values) {
            file_->Bind(index++, value);
        }
        if (form.WithDeleted) {
            file_->BindInteger(index, deleted ? 1 : 0);
        }
        file_->StepKeepingBindings();
    }

    void Commit() override {
        file_->Exec(std::string(kSqliteFormsTable));
        file_->Prepare("INSERT INTO " + QuoteSqlIdentifier(kFormsTable) +
                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const TFormsRow& row : Ledger().Forms()) {
            file_->BindText(1, row.Name);
            if (!row.Table().empty()) {
                file_->BindText(2, row.Table());
            }
            if (!row.DataFile.empty()) {
                file_->BindText(3, row.DataFile);
            }
            file_->BindInteger(4, row.Records);
            file_->BindInteger(5, context_.Database->GetVersion());
            file_->BindText(6, std::string(CodePageName(codePage_)));
            if (!row.Error.empty()) {
                file_->BindText(7, row.Error);
            }
            file_->BindText(8, std::string(SelectionName(row.Selection)));
            file_->BindInteger(9, row.Rejected);
            if (!row.Warning.empty()) {
                file_->BindText(10, row.Warning);
            }
            file_->BindInteger(11, row.UndefinedTexts);
            file_->Step();
        }
        file_->Exec(std::string(kSqliteRejectedTable));
        file_->Prepare("INSERT INTO " + QuoteSqlIdentifier(kRejectedTableName) +
                       " VALUES (?, ?, ?, ?, ?, ?)");
        for (const TRejectedRow& row : Ledger().RejectedRows()) {
            file_->BindText(1, row.Form);
            if (!row.Table.empty()) {
                file_->BindText(2, row.Table);
            }
            file_->BindInteger(3, row.Record);
            file_->BindText(4, row.Field);
            file_->BindText(5, row.StoredText);
            file_->BindText(6, ReasonText(row.Reason, 0, row.Detail));
            file_->Step();
        }
        file_->Exec("COMMIT");
        file_->Close();
        file_.reset();
        out_.Commit();
    }

private:
    void CloseForm(bool failed) override {
        if (failed && !table_.empty()) {
            // The form failed part way: the file holds only what exported whole, and lists no value of it.
            file_->Exec("DROP TABLE " + QuoteSqlIdentifier(table_));
        }
        table_.clear();
    }

    TOutputFile out_;
    TOneFileContext context_;
    TCodePage codePage_;
    std::optional<TSqliteFile> file_;
    std::vector<std::string> tables_;
    std::string table_; // the table that takes the rows of the open form; empty: none
};

} // namespace

std::string SqliteTableName(const std::string& utf8Name, std::vector<std::string>& taken) {
    return UniqueTableName(utf8Name, taken);
}

void RegisterSqliteFormat(TFormatRegistry& registry) {
    registry.Add({.Format = TOutputFormat::Sqlite,
                  .Title = "SQLite database",
                  .Help = "one SQLite file OUT: a table per form",
                  .Extension = "sqlite",
                  .OneFile = [](const std::string& fileName, const TOneFileContext& context) {
                      return std::make_unique<TSqliteWriter>(fileName, context);
                  }});
}

} // namespace corvane
