#include "formats/odbc/OdbcExport.h"

#include "export/ConnectionString.h"
#include "export/DataFile.h"
#include "export/ExportResults.h"
#include "export/FormsLedger.h"
#include "export/NumberFormat.h"
#include "export/SqlSchema.h"
#include "export/TypedExport.h"
#include "text/TextUtils.h"

// The ODBC headers take their types from the system's on Windows.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cerrno>
#ifndef _WIN32
#include <clocale>
#include <locale.h>
#endif
#include <charconv>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Only the wide calls are made: Windows' driver managers all have them, and the text crosses as UTF-16
// whatever the system's code page.
static_assert(sizeof(SQLWCHAR) == 2, "the wide ODBC calls take UTF-16");

using TWide = std::basic_string<SQLWCHAR>;

// The code point of the UTF-8 sequence at text[i], advancing i; a byte that starts no valid sequence is
// U+FFFD (the typed texts are valid UTF-8 already; names typed by the user may not be).
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char first = byte(i);
    int more = first < 0x80             ? 0
               : (first & 0xE0) == 0xC0 ? 1
               : (first & 0xF0) == 0xE0 ? 2
               : (first & 0xF8) == 0xF0 ? 3
                                        : -1;
    if (more < 0 || i + static_cast<std::size_t>(more) >= text.size() + (more == 0 ? 1 : 0)) {
        ++i;
        return more == 0 ? first : 0xFFFD;
    }
    char32_t code = more == 0 ? first : first & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
        const unsigned char next = byte(i + static_cast<std::size_t>(k));
        if ((next & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        code = (code << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(more) + 1;
    return code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ? 0xFFFD : code;
}

// UTF-16 units of text written at out while they fit in room; returns the units text takes in all.
std::size_t WriteUtf16(std::string_view text, SQLWCHAR* out, std::size_t room) {
    std::size_t units = 0;
    const auto put = [&](char32_t unit) {
        if (units < room) {
            out[units] = static_cast<SQLWCHAR>(unit);
        }
        ++units;
    };
    for (std::size_t i = 0; i < text.size();) {
        const char32_t code = NextCodePoint(text, i);
        if (code >= 0x10000) {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            put(code);
        }
    }
    return units;
}

TWide Wide(std::string_view text) {
    TWide wide(text.size() * 2, 0);
    wide.resize(WriteUtf16(text, wide.data(), wide.size()));
    return wide;
}

void AppendCodePoint(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string Narrow(const SQLWCHAR* text, std::size_t units) {
    std::string out;
    for (std::size_t i = 0; i < units; ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        AppendCodePoint(out, code);
    }
    return out;
}

// The driver's words for what went wrong on handle, on one line: each message with its state.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::string text;
    for (SQLSMALLINT record = 1; record <= 4; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRecW(type, handle, record, state, &native, message,
                                            static_cast<SQLSMALLINT>(std::size(message)), &length);
        if (!SQL_SUCCEEDED(rc)) {
            break;
        }
        std::string line =
            Narrow(message, std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                                                  std::size(message) - 1));
        std::replace(line.begin(), line.end(), '\n', ' ');
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
            line.pop_back();
        }
        text += text.empty() ? "" : "; ";
        text += line + " (" + Narrow(state, 5) + ")";
    }
    return text.empty() ? std::string("the driver gave no reason") : text;
}

// A kind of column as the driver lists it (SQLGetTypeInfo).
struct TTargetType {
    std::string Name;
    SQLSMALLINT SqlType = 0;
    SQLINTEGER ColumnSize = 0; // the largest precision or length; 0: not given
    std::string CreateParams;
    SQLSMALLINT MaxScale = 0;
    bool AutoUnique = false;
    bool Unsigned = false;
};

// How a column's values travel to the driver.
enum class TBind { Integer, Double, Decimal, Date, Time, Text };

// One column of a table as the server gets it.
struct TTargetColumn {
    std::string Declared; // its type in CREATE TABLE ("numeric(7,2)", "longtext" ...)
    TBind Bind = TBind::Text;
    SQLSMALLINT SqlType = SQL_WVARCHAR;
    SQLULEN Size = 0;      // precision or length for SQLBindParameter
    SQLSMALLINT Scale = 0; // decimals
    bool NotNull = false;
};

#ifdef _WIN32
// Windows' driver manager converts the wide calls for a driver that has only the ANSI ones itself.
class TUtf8Locale {
public:
    TUtf8Locale() = default;
    ~TUtf8Locale() {} // not trivial: an object of it marks a scope, as on the other systems
    TUtf8Locale(const TUtf8Locale&) = delete;
    TUtf8Locale& operator=(const TUtf8Locale&) = delete;
};
#else
// unixODBC converts the wide calls for a driver that has only the ANSI ones (Debian's SQLite3 driver) into
// the text of the locale that is in force when the connection's handle is made: UTF-8 on this thread while it
// is, which is what such drivers take, whatever the program's own locale.
class TUtf8Locale {
public:
    TUtf8Locale() {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            utf8_ = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
            if (utf8_ != static_cast<locale_t>(nullptr)) {
                before_ = uselocale(utf8_);
                break;
            }
        }
    }
    ~TUtf8Locale() {
        if (utf8_ != static_cast<locale_t>(nullptr)) {
            uselocale(before_);
            freelocale(utf8_);
        }
    }
    TUtf8Locale(const TUtf8Locale&) = delete;
    TUtf8Locale& operator=(const TUtf8Locale&) = delete;

private:
    locale_t utf8_ = static_cast<locale_t>(nullptr);
    locale_t before_ = static_cast<locale_t>(nullptr);
};
#endif

// The open connection; every failure is raised with the driver's own words, naming the connection string
// without its password.
class TOdbcConnection {
public:
    TOdbcConnection(const std::string& connection, std::string shown) : shown_(std::move(shown)) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
            throw EOdbcError(EIO, "the ODBC driver manager cannot be used", shown_);
        }
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        const TUtf8Locale utf8;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
            Fail(SQL_HANDLE_ENV, env_, "cannot connect");
        }
        TWide text = Wide(connection);
        SQLSMALLINT length = 0;
        const SQLRETURN rc =
            SQLDriverConnectW(dbc_, nullptr, text.data(), static_cast<SQLSMALLINT>(text.size()), nullptr, 0,
                              &length, SQL_DRIVER_NOPROMPT);
        // The password is not kept in memory longer than the call needs it.
        std::fill(text.begin(), text.end(), SQLWCHAR{0});
        if (!SQL_SUCCEEDED(rc)) {
            Fail(SQL_HANDLE_DBC, dbc_, "cannot connect");
        }
        connected_ = true;
    }
    ~TOdbcConnection() {
        FreeStatement();
        if (connected_) {
            SQLDisconnect(dbc_);
        }
        if (dbc_ != SQL_NULL_HDBC) {
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_ != SQL_NULL_HENV) {
            SQLFreeHandle(SQL_HANDLE_ENV, env_);
        }
    }
    TOdbcConnection(const TOdbcConnection&) = delete;
    TOdbcConnection& operator=(const TOdbcConnection&) = delete;

    const std::string& Shown() const { return shown_; }

    std::string InfoText(SQLUSMALLINT info) {
        SQLWCHAR value[256] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetInfoW(dbc_, info, value, sizeof(value), &length))) {
            return {};
        }
        const std::size_t units = std::min<std::size_t>(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) / 2, std::size(value) - 1);
        return Narrow(value, units);
    }
    SQLUSMALLINT InfoShort(SQLUSMALLINT info) {
        SQLUSMALLINT value = 0;
        return SQL_SUCCEEDED(SQLGetInfoW(dbc_, info, &value, sizeof(value), nullptr)) ? value : 0;
    }
    SQLUINTEGER InfoInteger(SQLUSMALLINT info) {
        SQLUINTEGER value = 0;
        return SQL_SUCCEEDED(SQLGetInfoW(dbc_, info, &value, sizeof(value), nullptr)) ? value : 0;
    }

    void AutoCommit(bool on) {
        const SQLRETURN rc = SQLSetConnectAttrW(
            dbc_, SQL_ATTR_AUTOCOMMIT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)),
            0);
        if (!SQL_SUCCEEDED(rc)) {
            Fail(SQL_HANDLE_DBC, dbc_, "cannot use transactions");
        }
    }

    // Runs sql; throws with the driver's words.
    void Exec(const std::string& sql) {
        if (!TryExec(sql)) {
            Fail(SQL_HANDLE_STMT, scratch_, "");
        }
    }
    // Runs sql; false when it failed (the reason stays on the statement until the next call).
    bool TryExec(const std::string& sql) {
        if (scratch_ == SQL_NULL_HSTMT && !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &scratch_))) {
            Fail(SQL_HANDLE_DBC, dbc_, "");
        }
        SQLFreeStmt(scratch_, SQL_CLOSE);
        TWide text = Wide(sql);
        const SQLRETURN rc = SQLExecDirectW(scratch_, text.data(), static_cast<SQLINTEGER>(text.size()));
        const bool done = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
        if (done) {
            SQLFreeStmt(scratch_, SQL_CLOSE);
        }
        return done;
    }

    void EndTransaction(bool commit) {
        if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK))) {
            Fail(SQL_HANDLE_DBC, dbc_, commit ? "cannot commit" : "cannot roll back");
        }
    }
    bool TryRollback() { return SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK)); }
    bool TryCommit() { return SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT)); }

    // The kinds of column the driver lists, in its order.
    std::vector<TTargetType> Types() {
        std::vector<TTargetType> types;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
            Fail(SQL_HANDLE_DBC, dbc_, "");
        }
        struct TFree {
            SQLHSTMT Stmt;
            ~TFree() { SQLFreeHandle(SQL_HANDLE_STMT, Stmt); }
        } free{stmt};
        if (!SQL_SUCCEEDED(SQLGetTypeInfoW(stmt, SQL_ALL_TYPES))) {
            Fail(SQL_HANDLE_STMT, stmt, "cannot list the server's types");
        }
        const auto text = [stmt](SQLUSMALLINT column) {
            SQLWCHAR value[256] = {};
            SQLLEN length = 0;
            if (!SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_WCHAR, value, sizeof(value), &length)) ||
                length == SQL_NULL_DATA) {
                return std::string();
            }
            return Narrow(value,
                          std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLLEN>(length, 0)) / 2,
                                                std::size(value) - 1));
        };
        const auto number = [stmt](SQLUSMALLINT column) {
            SQLINTEGER value = 0;
            SQLLEN length = 0;
            if (!SQL_SUCCEEDED(SQLGetData(stmt, column, SQL_C_SLONG, &value, sizeof(value), &length)) ||
                length == SQL_NULL_DATA) {
                return SQLINTEGER{0};
            }
            return value;
        };
        for (SQLRETURN rc = SQLFetch(stmt); SQL_SUCCEEDED(rc); rc = SQLFetch(stmt)) {
            TTargetType type;
            type.Name = text(1);
            type.SqlType = static_cast<SQLSMALLINT>(number(2));
            type.ColumnSize = number(3);
            type.CreateParams = text(6);
            type.Unsigned = number(10) == SQL_TRUE;
            type.AutoUnique = number(12) == SQL_TRUE;
            type.MaxScale = static_cast<SQLSMALLINT>(number(15));
            if (!type.Name.empty()) {
                types.push_back(std::move(type));
            }
        }
        return types;
    }

    // A statement prepared from sql.
    SQLHSTMT PreparedHandle(const std::string& sql) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
            Fail(SQL_HANDLE_DBC, dbc_, "");
        }
        TWide text = Wide(sql);
        if (!SQL_SUCCEEDED(SQLPrepareW(stmt, text.data(), static_cast<SQLINTEGER>(text.size())))) {
            const std::string reason = Diagnostics(SQL_HANDLE_STMT, stmt);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            throw EOdbcError(EIO, reason, shown_);
        }
        return stmt;
    }
    void FreeStatement() {
        if (scratch_ != SQL_NULL_HSTMT) {
            SQLFreeHandle(SQL_HANDLE_STMT, scratch_);
            scratch_ = SQL_NULL_HSTMT;
        }
    }

    [[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
        const std::string reason = Diagnostics(type, handle);
        throw EOdbcError(EIO, what.empty() ? reason : what + ": " + reason, shown_);
    }

private:
    std::string shown_;
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    SQLHSTMT scratch_ = SQL_NULL_HSTMT;
    bool connected_ = false;
};

// A prepared statement of the connection, freed with this object.
class TStatement {
public:
    TStatement() = default;
    explicit TStatement(SQLHSTMT handle) : handle_(handle) {}
    ~TStatement() { Reset(); }
    TStatement(TStatement&& other) noexcept : handle_(std::exchange(other.handle_, SQLHSTMT{})) {}
    TStatement& operator=(TStatement&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, SQLHSTMT{});
        }
        return *this;
    }
    SQLHSTMT Get() const { return handle_; }
    explicit operator bool() const { return handle_ != SQL_NULL_HSTMT; }
    void Reset() {
        if (handle_ != SQL_NULL_HSTMT) {
            SQLFreeHandle(SQL_HANDLE_STMT, handle_);
            handle_ = SQL_NULL_HSTMT;
        }
    }

private:
    SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

// A statement that inserts many rows in one (INSERT ... VALUES (...), (...)) failed before any did: the
// server or its driver may not take such statements, and the rows kept go again one row a set.
class ERowListRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Rows sent in sets, a buffer per column holding the values of up to Capacity rows. Where the server takes
// a list of rows in one INSERT, a full buffer goes as one statement of Capacity rows (each parameter bound
// to its row's value); otherwise, and for the rows left at the end, one row's statement with arrays of
// parameters (SQL_ATTR_PARAMSET_SIZE, column-wise), one array per column.
class TParameterBatch {
public:
    // head: "INSERT INTO table VALUES "; rowList: rows per statement of the row list (1: arrays only).
    TParameterBatch(TOdbcConnection& connection, std::string head, std::vector<TTargetColumn> columns,
                    std::size_t capacity, std::size_t rowList)
        : connection_(connection), head_(std::move(head)), columns_(std::move(columns)) {
        single_ = TStatement(connection_.PreparedHandle(head_ + Tuples(1)));
        arrayRows_ = capacity;
        if (!SQL_SUCCEEDED(SQLSetStmtAttrW(single_.Get(), SQL_ATTR_PARAMSET_SIZE,
                                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(arrayRows_)),
                                           0))) {
            arrayRows_ = 1;
        } else {
            // A driver may take a smaller size than asked for, and says so.
            SQLULEN taken = 0;
            if (SQL_SUCCEEDED(SQLGetStmtAttrW(single_.Get(), SQL_ATTR_PARAMSET_SIZE, &taken, 0, nullptr)) &&
                taken != 0) {
                arrayRows_ = std::min<std::size_t>(arrayRows_, static_cast<std::size_t>(taken));
            }
        }
        capacity_ = rowList > 1 ? rowList : arrayRows_;
        status_.resize(arrayRows_);
        SQLSetStmtAttrW(single_.Get(), SQL_ATTR_PARAM_BIND_TYPE,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_PARAM_BIND_BY_COLUMN)), 0);
        SQLSetStmtAttrW(single_.Get(), SQL_ATTR_PARAM_STATUS_PTR, status_.data(), 0);
        SQLSetStmtAttrW(single_.Get(), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed_, 0);
        if (rowList > 1) {
            list_ = TStatement(connection_.PreparedHandle(head_ + Tuples(rowList)));
        }
        buffers_.resize(columns_.size());
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            TBuffer& buffer = buffers_[c];
            switch (columns_[c].Bind) {
            case TBind::Integer:
                buffer.Width = sizeof(SQLBIGINT);
                break;
            case TBind::Double:
                buffer.Width = sizeof(SQLDOUBLE);
                break;
            case TBind::Decimal:
                // The digits, a sign and a point.
                buffer.Width = static_cast<std::size_t>(columns_[c].Size) + 3;
                break;
            case TBind::Date:
                buffer.Width = sizeof(SQL_DATE_STRUCT);
                break;
            case TBind::Time:
                buffer.Width = sizeof(SQL_TIME_STRUCT);
                break;
            case TBind::Text:
                buffer.Width = 64 * sizeof(SQLWCHAR);
                break;
            }
            buffer.Lengths.resize(capacity_);
            buffer.Data.assign(buffer.Width * capacity_, 0);
            Bind(c);
        }
    }

    // Adds a row; sends the rows kept when they fill the buffers.
    void Add(const std::vector<TTypedValue>& values) {
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            Put(c, values[c]);
        }
        if (++rows_ == capacity_) {
            Send();
        }
    }

    // Sends the rows kept. Throws ERowListRefused when the first statement of the row list fails.
    void Send() {
        if (rows_ == 0) {
            return;
        }
        if (list_ && rows_ == capacity_) {
            if (!SQL_SUCCEEDED(SQLExecute(list_.Get()))) {
                if (!listWorked_) {
                    throw ERowListRefused(Diagnostics(SQL_HANDLE_STMT, list_.Get()));
                }
                connection_.Fail(SQL_HANDLE_STMT, list_.Get(), "");
            }
            SQLFreeStmt(list_.Get(), SQL_CLOSE);
            listWorked_ = true;
            rows_ = 0;
            return;
        }
        for (std::size_t first = 0; first < rows_; first += arrayRows_) {
            const std::size_t rows = std::min(arrayRows_, rows_ - first);
            if (first != 0 || bound_ != 0) {
                BindArrays(first);
            }
            SQLSetStmtAttrW(single_.Get(), SQL_ATTR_PARAMSET_SIZE,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(rows)), 0);
            processed_ = 0;
            if (!SQL_SUCCEEDED(SQLExecute(single_.Get()))) {
                connection_.Fail(SQL_HANDLE_STMT, single_.Get(), "");
            }
            for (std::size_t r = 0; r < rows; ++r) {
                if (status_[r] == SQL_PARAM_ERROR) {
                    connection_.Fail(SQL_HANDLE_STMT, single_.Get(), "");
                }
            }
            SQLFreeStmt(single_.Get(), SQL_CLOSE);
        }
        if (bound_ != 0) {
            BindArrays(0);
        }
        rows_ = 0;
    }

    // Sends every set with the one row's statement from now on, the rows kept included.
    void WithoutRowList() {
        list_.Reset();
        capacity_ = arrayRows_;
        for (TBuffer& buffer : buffers_) {
            if (buffer.Lengths.size() < capacity_) {
                buffer.Lengths.resize(capacity_);
                buffer.Data.resize(buffer.Width * capacity_);
            }
        }
        BindArrays(0);
    }

private:
    struct TBuffer {
        std::size_t Width = 0; // bytes of one row's value
        std::vector<char> Data;
        std::vector<SQLLEN> Lengths;
    };

    // "(?, ?), (?, ?)" for rows rows of the columns.
    std::string Tuples(std::size_t rows) const {
        std::string tuples;
        for (std::size_t r = 0; r < rows; ++r) {
            tuples += r == 0 ? "(" : ", (";
            for (std::size_t c = 0; c < columns_.size(); ++c) {
                tuples += c == 0 ? "?" : ", ?";
            }
            tuples += ")";
        }
        return tuples;
    }

    void BindOne(SQLHSTMT stmt, SQLUSMALLINT number, std::size_t c, std::size_t row) {
        TBuffer& buffer = buffers_[c];
        const TTargetColumn& column = columns_[c];
        SQLSMALLINT cType = SQL_C_WCHAR;
        SQLULEN size = column.Size;
        switch (column.Bind) {
        case TBind::Integer:
            cType = SQL_C_SBIGINT;
            break;
        case TBind::Double:
            cType = SQL_C_DOUBLE;
            break;
        case TBind::Decimal:
            cType = SQL_C_CHAR;
            break;
        case TBind::Date:
            cType = SQL_C_TYPE_DATE;
            break;
        case TBind::Time:
            cType = SQL_C_TYPE_TIME;
            break;
        case TBind::Text:
            cType = SQL_C_WCHAR;
            size = std::max<SQLULEN>(1, buffer.Width / sizeof(SQLWCHAR) - 1);
            break;
        }
        const SQLRETURN rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, cType, column.SqlType, size,
                                              column.Scale, buffer.Data.data() + row * buffer.Width,
                                              static_cast<SQLLEN>(buffer.Width), buffer.Lengths.data() + row);
        if (!SQL_SUCCEEDED(rc)) {
            connection_.Fail(SQL_HANDLE_STMT, stmt, "");
        }
    }

    // Column c's parameters: the one row's from row first on, and each of the row list's.
    void Bind(std::size_t c) {
        BindOne(single_.Get(), static_cast<SQLUSMALLINT>(c + 1), c, bound_);
        if (list_) {
            for (std::size_t r = 0; r < capacity_; ++r) {
                BindOne(list_.Get(), static_cast<SQLUSMALLINT>(r * columns_.size() + c + 1), c, r);
            }
        }
    }

    // The one row's parameters, their arrays starting at row first.
    void BindArrays(std::size_t first) {
        bound_ = first;
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            BindOne(single_.Get(), static_cast<SQLUSMALLINT>(c + 1), c, first);
        }
    }

    void Put(std::size_t c, const TTypedValue& value) {
        TBuffer& buffer = buffers_[c];
        const TTargetColumn& column = columns_[c];
        SQLLEN& length = buffer.Lengths[rows_];
        if (value.Type == TValueType::Null) {
            length = SQL_NULL_DATA;
            return;
        }
        char* at = buffer.Data.data() + rows_ * buffer.Width;
        switch (column.Bind) {
        case TBind::Integer: {
            const SQLBIGINT whole =
                value.Type == TValueType::Real ? static_cast<SQLBIGINT>(value.Real) : value.Integer;
            std::memcpy(at, &whole, sizeof(whole));
            length = sizeof(whole);
            return;
        }
        case TBind::Double: {
            const SQLDOUBLE real =
                value.Type == TValueType::Real ? value.Real : static_cast<SQLDOUBLE>(value.Integer);
            std::memcpy(at, &real, sizeof(real));
            length = sizeof(real);
            return;
        }
        case TBind::Decimal: {
            char* last = at + buffer.Width - 1;
            std::to_chars_result written{};
            if (value.Type == TValueType::Integer) {
                written = std::to_chars(at, last, value.Integer);
            } else {
                written = FixedChars(at, last, value.Real, column.Scale, value.Decimal());
            }
            if (written.ec != std::errc()) {
                throw EOdbcError(EINVAL, "a number wider than its column: " + std::to_string(value.Real),
                                 connection_.Shown());
            }
            *written.ptr = '\0';
            length = written.ptr - at;
            return;
        }
        case TBind::Date: {
            if (value.Type != TValueType::Date) {
                break;
            }
            SQL_DATE_STRUCT date{};
            date.year = static_cast<SQLSMALLINT>(value.Integer);
            date.month = value.Month;
            date.day = value.Day;
            std::memcpy(at, &date, sizeof(date));
            length = sizeof(date);
            return;
        }
        case TBind::Time: {
            if (value.Type != TValueType::Time) {
                break;
            }
            SQL_TIME_STRUCT time{};
            time.hour = static_cast<SQLUSMALLINT>(value.Integer / 3600);
            time.minute = static_cast<SQLUSMALLINT>(value.Integer / 60 % 60);
            time.second = static_cast<SQLUSMALLINT>(value.Integer % 60);
            std::memcpy(at, &time, sizeof(time));
            length = sizeof(time);
            return;
        }
        case TBind::Text:
            break;
        }
        // Text, and a date or time where the server has no type for it: its ISO text.
        scratch_.clear();
        if (value.Type == TValueType::Text) {
            PutText(c, value.Text);
        } else if (value.Type == TValueType::Date || value.Type == TValueType::Time) {
            PutText(c, IsoText(value));
        } else {
            char digits[32];
            const auto written = value.Type == TValueType::Integer
                                     ? std::to_chars(digits, digits + sizeof(digits), value.Integer)
                                     : ShortestChars(digits, digits + sizeof(digits), value.Real);
            PutText(c, std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
        }
    }

    void PutText(std::size_t c, std::string_view text) {
        TBuffer* buffer = &buffers_[c];
        std::size_t room = buffer->Width / sizeof(SQLWCHAR) - 1;
        auto* at = reinterpret_cast<SQLWCHAR*>(buffer->Data.data() + rows_ * buffer->Width);
        std::size_t units = WriteUtf16(text, at, room);
        if (units > room) {
            // Wider than the rows before: they are sent first, and the buffer grows.
            Widen(c, units);
            buffer = &buffers_[c];
            at = reinterpret_cast<SQLWCHAR*>(buffer->Data.data() + rows_ * buffer->Width);
            units = WriteUtf16(text, at, units);
        }
        at[units] = 0;
        buffer->Lengths[rows_] = static_cast<SQLLEN>(units * sizeof(SQLWCHAR));
    }

    // Sends the complete rows kept (the current one has values of the columns before c), then makes column
    // c take texts of units.
    void Widen(std::size_t c, std::size_t units) {
        // The current row's values so far are kept aside while the rows before it go.
        const std::size_t current = rows_;
        std::vector<std::vector<char>> values(c);
        std::vector<SQLLEN> lengths(c);
        for (std::size_t k = 0; k < c; ++k) {
            const TBuffer& kept = buffers_[k];
            values[k].assign(kept.Data.begin() + static_cast<std::ptrdiff_t>(current * kept.Width),
                             kept.Data.begin() + static_cast<std::ptrdiff_t>((current + 1) * kept.Width));
            lengths[k] = kept.Lengths[current];
        }
        Send();
        TBuffer& buffer = buffers_[c];
        buffer.Width = std::max((units + 1) * sizeof(SQLWCHAR), buffer.Width * 2);
        buffer.Data.assign(buffer.Width * capacity_, 0);
        Bind(c);
        for (std::size_t k = 0; k < c; ++k) {
            std::memcpy(buffers_[k].Data.data(), values[k].data(), values[k].size());
            buffers_[k].Lengths[0] = lengths[k];
        }
    }

    TOdbcConnection& connection_;
    std::string head_;
    std::vector<TTargetColumn> columns_;
    TStatement single_; // one row's INSERT, sent with arrays of parameters
    TStatement list_;   // the INSERT of capacity_ rows, where the server takes it
    bool listWorked_ = false;
    std::vector<TBuffer> buffers_;
    std::vector<SQLUSMALLINT> status_;
    SQLULEN processed_ = 0;
    std::size_t arrayRows_ = 1; // the rows of one set of arrays
    std::size_t capacity_ = 1;  // the rows the buffers hold
    std::size_t bound_ = 0;     // the row the one row's arrays start at
    std::size_t rows_ = 0;
    std::string scratch_;
};

// The parameters of one statement of a row list: few enough for every server (SQL Server takes 2100).
constexpr std::size_t kRowListParameters = 2000;
// The rows of a row list at most.
constexpr std::size_t kRowListRows = 500;

// The rows of a batch: big enough that the round trips to the server do not count, small enough that a
// batch of wide texts stays a few megabytes.
constexpr std::size_t kBatchRows = 1000;

// The largest precision a fixed-point column needs without a bound of its own: every whole number a double
// holds (1.8e308).
constexpr int kUnboundedPrecision = 309;

// What the server offers, as its driver says: its types, the quote of its names and their length.
class TTargetDialect {
public:
    explicit TTargetDialect(TOdbcConnection& connection) : types_(connection.Types()) {
        quote_ = connection.InfoText(SQL_IDENTIFIER_QUOTE_CHAR);
        if (quote_.empty() || quote_ == " ") {
            // The driver quotes no names: the standard's double quote is the best guess left.
            quote_ = "\"";
        }
        tableBytes_ = connection.InfoShort(SQL_MAX_TABLE_NAME_LEN);
        columnBytes_ = connection.InfoShort(SQL_MAX_COLUMN_NAME_LEN);
        transactions_ = connection.InfoShort(SQL_TXN_CAPABLE);
        text_ = LongText();
    }

    std::string Quoted(std::string_view name) const {
        std::string out = quote_;
        for (std::size_t at = 0; at < name.size();) {
            if (name.compare(at, quote_.size(), quote_) == 0) {
                out += quote_;
                out += quote_;
                at += quote_.size();
            } else {
                out += name[at++];
            }
        }
        return out + quote_;
    }
    std::size_t TableBytes() const { return tableBytes_; }
    std::size_t ColumnBytes() const { return columnBytes_; }
    // Whether a CREATE TABLE goes with the transaction (and a rollback takes the table back).
    bool TransactionsTakeDdl() const { return transactions_ == SQL_TC_ALL; }
    bool HasTransactions() const { return transactions_ != SQL_TC_NONE; }
    // The most characters a text cell holds: 0 for no limit the values can reach.
    std::size_t MaxTextChars() const { return maxText_; }

    // The column of a typed type.
    TTargetColumn Column(const TTypedType& type) const {
        const TPostgreSqlType& pg = type.PostgreSql;
        switch (pg.Kind) {
        case TPostgreSqlKind::SmallInt:
            return Whole({SQL_SMALLINT, SQL_INTEGER, SQL_BIGINT}, 5);
        case TPostgreSqlKind::Integer:
            return Whole({SQL_INTEGER, SQL_BIGINT}, 10);
        case TPostgreSqlKind::BigInt:
            return Whole({SQL_BIGINT}, 19);
        case TPostgreSqlKind::Numeric: {
            const int precision = pg.Precision == 0 ? kUnboundedPrecision : pg.Precision;
            if (auto column = Decimal(precision, pg.Scale)) {
                return *column;
            }
            return Real({SQL_DOUBLE, SQL_FLOAT});
        }
        case TPostgreSqlKind::Real:
            return Real({SQL_REAL, SQL_DOUBLE, SQL_FLOAT});
        case TPostgreSqlKind::Double:
            return Real({SQL_DOUBLE, SQL_FLOAT});
        case TPostgreSqlKind::Date:
            if (const TTargetType* found = First({SQL_TYPE_DATE, SQL_DATE})) {
                return {Plain(*found), TBind::Date, SQL_TYPE_DATE, 10, 0, false};
            }
            return text_;
        case TPostgreSqlKind::Time:
            if (const TTargetType* found = First({SQL_TYPE_TIME, SQL_TIME})) {
                return {Plain(*found), TBind::Time, SQL_TYPE_TIME, 8, 0, false};
            }
            return text_;
        case TPostgreSqlKind::Text:
            break;
        }
        return text_;
    }
    // A whole number of 64 bits (counts, the deleted flag).
    TTargetColumn Count() const { return Whole({SQL_BIGINT, SQL_INTEGER}, 19); }
    TTargetColumn Flag() const { return Whole({SQL_SMALLINT, SQL_INTEGER, SQL_BIGINT}, 5); }
    TTargetColumn Text() const { return text_; }

private:
    // The first type the driver lists of the first of sqlTypes that has one, leaving out the counters
    // (auto-increment) and, where a signed one is there, the unsigned.
    const TTargetType* First(std::initializer_list<SQLSMALLINT> sqlTypes) const {
        for (const SQLSMALLINT sqlType : sqlTypes) {
            const TTargetType* unsignedOne = nullptr;
            for (const TTargetType& type : types_) {
                if (type.SqlType != sqlType || type.AutoUnique) {
                    continue;
                }
                if (!type.Unsigned) {
                    return &type;
                }
                unsignedOne = unsignedOne != nullptr ? unsignedOne : &type;
            }
            if (unsignedOne != nullptr) {
                return unsignedOne;
            }
        }
        return nullptr;
    }

    // The type's name as CREATE TABLE takes it when it is given no parameters.
    static std::string Plain(const TTargetType& type) { return type.Name; }

    TTargetColumn Whole(std::initializer_list<SQLSMALLINT> sqlTypes, int digits) const {
        for (const SQLSMALLINT sqlType : sqlTypes) {
            const TTargetType* found = First({sqlType});
            if (found != nullptr && !found->Unsigned) {
                return {Plain(*found), TBind::Integer, sqlType, static_cast<SQLULEN>(digits), 0, false};
            }
        }
        if (auto column = Decimal(digits, 0)) {
            return *column;
        }
        return Real({SQL_DOUBLE, SQL_FLOAT});
    }

    std::optional<TTargetColumn> Decimal(int precision, int scale) const {
        for (const SQLSMALLINT sqlType : {SQL_DECIMAL, SQL_NUMERIC}) {
            for (const TTargetType& type : types_) {
                if (type.SqlType != sqlType || type.AutoUnique || type.ColumnSize < precision ||
                    type.MaxScale < scale) {
                    continue;
                }
                std::string declared = type.Name;
                if (!type.CreateParams.empty()) {
                    declared += "(" + std::to_string(precision);
                    if (type.CreateParams.find(',') != std::string::npos) {
                        declared += "," + std::to_string(scale);
                    }
                    declared += ")";
                }
                return TTargetColumn{declared,
                                     TBind::Decimal,
                                     sqlType,
                                     static_cast<SQLULEN>(precision),
                                     static_cast<SQLSMALLINT>(scale),
                                     false};
            }
        }
        return std::nullopt;
    }

    TTargetColumn Real(std::initializer_list<SQLSMALLINT> sqlTypes) const {
        for (const SQLSMALLINT sqlType : sqlTypes) {
            for (const TTargetType& type : types_) {
                // A FLOAT of fewer than 15 digits is a single.
                if (type.SqlType != sqlType || type.AutoUnique ||
                    (sqlType == SQL_FLOAT && type.ColumnSize != 0 && type.ColumnSize < 15)) {
                    continue;
                }
                return {Plain(type), TBind::Double, sqlType, 15, 0, false};
            }
        }
        // No floating type at all: the number's shortest text.
        return text_;
    }

    // The text column: the long text type where the server has one (no row-size limit binds it), else the
    // widest plain one.
    TTargetColumn LongText() {
        for (const SQLSMALLINT sqlType : {SQL_WLONGVARCHAR, SQL_LONGVARCHAR, SQL_WVARCHAR, SQL_VARCHAR}) {
            const TTargetType* found = First({sqlType});
            if (found == nullptr) {
                continue;
            }
            // A long type is the one without a practical limit: the size its driver lists is a hint for
            // reading (psqlODBC's 8190, the SQLite3 driver's 65536) that the server does not hold texts to,
            // and it is declared without one. A plain one is declared, and holds its texts, at its largest.
            const bool isLong = sqlType == SQL_WLONGVARCHAR || sqlType == SQL_LONGVARCHAR;
            std::string declared = found->Name;
            if (!isLong && !found->CreateParams.empty() && found->ColumnSize > 0) {
                declared += "(" + std::to_string(found->ColumnSize) + ")";
            }
            maxText_ = !isLong && found->ColumnSize > 0 ? static_cast<std::size_t>(found->ColumnSize) : 0;
            const SQLSMALLINT bound = sqlType == SQL_LONGVARCHAR ? SQL_WLONGVARCHAR
                                      : sqlType == SQL_VARCHAR   ? SQL_WVARCHAR
                                                                 : sqlType;
            return {declared, TBind::Text, bound, 0, 0, false};
        }
        throw EOdbcError(EINVAL, "the driver lists no type of text", "");
    }

    std::vector<TTargetType> types_;
    std::string quote_;
    std::size_t tableBytes_ = 0;
    std::size_t columnBytes_ = 0;
    SQLUSMALLINT transactions_ = SQL_TC_NONE;
    std::size_t maxText_ = 0;
    TTargetColumn text_;
};

// The connection string as the driver gets it. A driver's own logs may write what it connects with, the
// password included, where others can read it (Debian's psqlODBC keeps a log under /tmp, CommLog=1 in its
// odbcinst.ini, and writes the password into it): a connection string that holds a password asks for those
// logs off, unless it names them itself. Drivers ignore keys they do not know.
std::string WithoutDriverLogs(const std::string& connection) {
    if (!HoldsPassword(connection) || HoldsKey(connection, "CommLog") || HoldsKey(connection, "Debug")) {
        return connection;
    }
    std::string quiet = connection;
    while (!quiet.empty() && (quiet.back() == ' ' || quiet.back() == ';')) {
        quiet.pop_back();
    }
    return quiet + ";CommLog=0;Debug=0";
}

// A table the run will make, found before anything is written.
struct TPlannedTable {
    const TFormRec* Form = nullptr;
    std::string Name;
    bool Taken = false; // its form has begun
};

// The run's forms into the database of a connection string: each form's table in a transaction of its own,
// then "_forms" and "_rejected" in one more. Destroyed without Commit, it drops the tables it made.
class TOdbcWriter final : public TLedgerWriter {
public:
    TOdbcWriter(const std::string& connection, const TOneFileContext& context)
        : TLedgerWriter(TFailedForm::LosesItsRows, context.CodePage), context_(context),
          codePage_(context.Options->Encoding.value_or(DefaultCodePage(context.Database->GetVersion()))),
          connection_(WithoutDriverLogs(connection), ShownConnection(connection)), dialect_(connection_) {
        taken_ = {std::string(kFormsTableName), std::string(kRejectedTableName)};
        if (context.Plan != nullptr) {
            PlanTables(*context.Plan);
        }
        // Every table the run makes is looked for before anything is written.
        std::vector<std::string> existing;
        for (const std::string& table : taken_) {
            if (connection_.TryExec("SELECT * FROM " + dialect_.Quoted(table) + " WHERE 1 = 0")) {
                existing.push_back(table);
            }
        }
        if (!existing.empty() && !context.Options->DropTables) {
            std::string names;
            for (const std::string& table : existing) {
                names += (names.empty() ? "\"" : ", \"") + table + "\"";
            }
            throw EOdbcError(EEXIST,
                             "the database has tables of these names already: " + names +
                                 "; nothing was written (an export that drops tables first, --drop or "
                                 "drop_tables=True, replaces them)",
                             connection_.Shown());
        }
        existing_.insert(existing.begin(), existing.end());
        if (dialect_.HasTransactions()) {
            connection_.AutoCommit(false);
        }
    }

    ~TOdbcWriter() override {
        if (committed_) {
            return;
        }
        // Nothing of an abandoned run stays: the tables of the forms that ended are dropped again.
        try {
            connection_.FreeStatement();
            connection_.TryRollback();
            for (const std::string& table : made_) {
                connection_.TryExec("DROP TABLE " + dialect_.Quoted(table));
            }
            if (dialect_.HasTransactions()) {
                connection_.TryCommit();
            }
        } catch (...) {
            // The connection is gone: the server drops nothing more for us.
        }
    }

    TTypedLimits Limits() const override {
        TTypedLimits limits;
        // An ODBC time stops at 23:59:59.
        limits.Midnight24 = false;
        limits.MaxTextChars = dialect_.MaxTextChars();
        return limits;
    }

    void BeginForm(const TTypedForm& form) override {
        table_.clear();
        if (!BeginFormTable(form, context_.Observer)) {
            return;
        }
        std::string table = TakePlannedTable(form);
        std::vector<TTargetColumn> columns;
        std::string create = "CREATE TABLE " + dialect_.Quoted(table) + " (";
        const TSqlColumnNames names(form, dialect_.ColumnBytes());
        for (std::size_t i = 0; i < names.Names().size(); ++i) {
            const bool deleted = i == form.Columns.size();
            TTargetColumn column = deleted ? dialect_.Flag() : dialect_.Column(form.Columns[i].Type);
            column.NotNull = deleted;
            create += i == 0 ? "" : ", ";
            create += dialect_.Quoted(names.Names()[i]) + " " + column.Declared +
                      (column.NotNull ? " NOT NULL" : "");
            columns.push_back(std::move(column));
        }
        table_ = table;
        Ledger().AddTable(table_);
        create_ = create + ")";
        CreateTable();
        if (!dialect_.TransactionsTakeDdl()) {
            // The server keeps the table whatever becomes of the transaction: a failed form drops it.
            made_.push_back(table_);
        }
        const std::size_t rowList =
            rowLists_ ? std::clamp<std::size_t>(kRowListParameters / columns.size(), 1, kRowListRows) : 1;
        batch_.emplace(connection_, "INSERT INTO " + dialect_.Quoted(table_) + " VALUES ", std::move(columns),
                       kBatchRows, rowList);
        withDeleted_ = form.WithDeleted;
    }

    void Row(const TTypedForm& /*form*/, const std::vector<TTypedValue>& values, bool deleted) override {
        if (table_.empty()) {
            return;
        }
        try {
            if (withDeleted_) {
                row_ = values;
                TTypedValue& flag = row_.emplace_back();
                flag.Type = TValueType::Integer;
                flag.Integer = deleted ? 1 : 0;
                batch_->Add(row_);
            } else {
                batch_->Add(values);
            }
        } catch (const ERowListRefused&) {
            // The server takes no list of rows in one INSERT: this form and the next send one row a set.
            rowLists_ = false;
            if (dialect_.TransactionsTakeDdl()) {
                // The failed statement may have spoilt the transaction (PostgreSQL): it starts again.
                connection_.EndTransaction(false);
                CreateTable();
            }
            batch_->WithoutRowList();
            batch_->Send();
        }
    }

    void Commit() override {
        for (const std::string_view table : {kFormsTableName, kRejectedTableName}) {
            if (existing_.count(std::string(table)) != 0) {
                connection_.Exec("DROP TABLE " + dialect_.Quoted(table));
            }
        }
        const TTargetColumn text = dialect_.Text();
        const TTargetColumn count = dialect_.Count();
        WriteTable(kFormsTableName,
                   {{"form_name", text, true},
                    {"table_name", text, false},
                    {"data_file", text, false},
                    {"record_count", count, true},
                    {"version", count, true},
                    {"code_page", text, true},
                    {"error", text, false},
                    {"selection", text, true},
                    {"rejected_count", count, true},
                    {"warning", text, false},
                    {"undefined_byte_texts", count, true}},
                   [this](const auto& add) {
                       for (const TFormsRow& row : Ledger().Forms()) {
                           add({Text(row.Name), Text(row.Table()), Text(row.DataFile), Whole(row.Records),
                                Whole(context_.Database->GetVersion()),
                                Text(std::string(CodePageName(codePage_))), Text(row.Error),
                                Text(std::string(SelectionName(row.Selection))), Whole(row.Rejected),
                                Text(row.Warning), Whole(row.UndefinedTexts)});
                       }
                   });
        WriteTable(kRejectedTableName,
                   {{"form_name", text, true},
                    {"table_name", text, false},
                    {"record", count, true},
                    {"field_name", text, true},
                    {"stored_text", text, true},
                    {"reason", text, true}},
                   [this](const auto& add) {
                       for (const TRejectedRow& row : Ledger().RejectedRows()) {
                           add({Text(row.Form), Text(row.Table), Whole(row.Record), Text(row.Field),
                                Text(row.StoredText),
                                Text(ReasonText(row.Reason, dialect_.MaxTextChars(), row.Detail))});
                       }
                   });
        if (dialect_.HasTransactions()) {
            connection_.EndTransaction(true);
        }
        committed_ = true;
    }

private:
    struct TNamedColumn {
        std::string_view Name;
        TTargetColumn Column;
        bool NotNull = false;
    };

    static TTypedValue Text(const std::string& text) {
        TTypedValue value;
        if (!text.empty()) {
            value.Type = TValueType::Text;
            value.Text = text;
        }
        return value;
    }
    static TTypedValue Whole(std::int64_t whole) {
        TTypedValue value;
        value.Type = TValueType::Integer;
        value.Integer = whole;
        return value;
    }

    // The open form's table, after the one of its name where that is to be replaced.
    void CreateTable() {
        if (existing_.count(table_) != 0) {
            connection_.Exec("DROP TABLE " + dialect_.Quoted(table_));
        }
        connection_.Exec(create_);
    }

    template <class TRows>
    void WriteTable(std::string_view table, const std::vector<TNamedColumn>& columns, const TRows& rows) {
        std::string create = "CREATE TABLE " + dialect_.Quoted(table) + " (";
        std::vector<TTargetColumn> bound;
        for (const TNamedColumn& column : columns) {
            create += bound.empty() ? "" : ", ";
            create += dialect_.Quoted(column.Name) + " " + column.Column.Declared +
                      (column.NotNull ? " NOT NULL" : "");
            bound.push_back(column.Column);
        }
        connection_.Exec(create + ")");
        if (!dialect_.TransactionsTakeDdl()) {
            made_.emplace_back(table);
        }
        TParameterBatch batch(connection_, "INSERT INTO " + dialect_.Quoted(table) + " VALUES ",
                              std::move(bound), kBatchRows, 1);
        rows([&batch](const std::vector<TTypedValue>& values) { batch.Add(values); });
        batch.Send();
        connection_.FreeStatement();
    }

    // The names of the tables of plan's forms, as BeginForm will give them, and so the names to look for.
    void PlanTables(const TExportPlan& plan) {
        for (const TPlanItem& item : plan) {
            if (item.Form == nullptr) {
                continue;
            }
            try {
                TTypedForm form;
                form.Form = item.Form;
                form.Name = ToUtf8(item.Form->Name, context_.CodePage);
                form.WithDeleted = TakesDeleted(item.Selection);
                form.Columns = TypedColumns(item.Form->GetFields(), codePage_, form.WithDeleted);
                if (form.Columns.empty() && !form.WithDeleted) {
                    continue;
                }
                planned_.push_back({item.Form, UniqueTableName(form.Name, taken_, dialect_.TableBytes())});
            } catch (const std::exception&) {
                // A form whose fields cannot be read fails when its turn comes, and makes no table.
            }
        }
    }

    std::string TakePlannedTable(const TTypedForm& form) {
        for (TPlannedTable& planned : planned_) {
            if (planned.Form == form.Form && !planned.Taken) {
                planned.Taken = true;
                return planned.Name;
            }
        }
        return UniqueTableName(form.Name, taken_, dialect_.TableBytes());
    }

    void CloseForm(bool failed) override {
        if (table_.empty()) {
            return;
        }
        if (!failed) {
            batch_->Send();
            batch_.reset();
            connection_.FreeStatement();
            if (dialect_.HasTransactions()) {
                connection_.EndTransaction(true);
            }
            if (dialect_.TransactionsTakeDdl()) {
                made_.push_back(table_);
            }
            table_.clear();
            return;
        }
        // The form failed part way: its rows and its table go, the tables of the forms before it stay.
        batch_.reset();
        connection_.FreeStatement();
        const bool rolledBack = !dialect_.HasTransactions() || connection_.TryRollback();
        if (rolledBack && !dialect_.TransactionsTakeDdl() &&
            connection_.TryExec("DROP TABLE " + dialect_.Quoted(table_))) {
            made_.erase(std::remove(made_.begin(), made_.end(), table_), made_.end());
            if (dialect_.HasTransactions()) {
                connection_.TryCommit();
            }
        }
        table_.clear();
    }

    TOneFileContext context_;
    TCodePage codePage_;
    TOdbcConnection connection_;
    TTargetDialect dialect_;
    std::vector<std::string> taken_;
    std::vector<TPlannedTable> planned_;
    std::set<std::string> existing_;
    // The tables that this run made and that stay unless they are dropped again.
    std::vector<std::string> made_;
    std::string table_;  // the table that takes the rows of the open form; empty: none
    std::string create_; // the CREATE TABLE of the open form's table
    std::optional<TParameterBatch> batch_;
    bool rowLists_ = true; // the server takes INSERTs of many rows (until one is refused)
    bool withDeleted_ = false;
    std::vector<TTypedValue> row_;
    bool committed_ = false;
};

} // namespace

void RegisterOdbcFormat(TFormatRegistry& registry) {
    registry.Add({.Format = kOdbcFormat,
                  .Title = "Database through ODBC",
                  .Help = "a table per form in the database that OUT connects to",
                  .Extension = "",
                  .OneFile =
                      [](const std::string& connection, const TOneFileContext& context) {
                          return std::make_unique<TOdbcWriter>(connection, context);
                      },
                  .Connects = true});
}

} // namespace corvane
