#pragma once
// The column plan of one form: for each exported column what its stored value is, how the delimited text
// heads it, how the typed formats name it and the one type every typed target derives its own from. Built
// once per form from the form's fields and the run's settings, so that a rule about a field (is this date a
// day count? how many decimals does it keep?) is decided in one place and every format reads the answer.

#include "database/ByteReader.h"
#include "database/FieldRec.h"
#include "text/CodePage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The order in which dates are written: British dd/mm/yyyy, American mm/dd/yyyy, Metric yyyy/mm/dd, Iso
// yyyy-mm-dd (Iso for every date, day counts included; the others leave day counts to the short date format).
enum class TDateOrder { British, American, Metric, Iso };

// Everything the conversion of a value may need besides its field and its slot: the run's settings.
struct TValueContext {
    std::uint8_t Version = 0;
    char StoredDateOrder = 'B'; // 'A' month-day-year, 'M' year-month-day, any other letter day-month-year
    TDateOrder OutputDateOrder = TDateOrder::British;
    int NumericNull = 0; // 0: an empty number is written "0"; otherwise nothing
    std::string ShortDateFormat = "%d/%m/%Y";
    // The code page of the stored text for the typed formats. Raw is taken as latin1 (each byte the code
    // point of its number), because their text is UTF-8 and no byte may be lost.
    TCodePage CodePage = TCodePage::Cp437;
    // The century cutoff, asked for each valid six-character date; may throw EInOutError, which makes that
    // one value "Error" in the delimited text and NULL in the typed formats. Unset: 0.
    std::function<std::uint8_t()> CenturyCutoff;
};

// What a column's stored value is, and so which decoder reads it.
enum class TValueKind : std::uint8_t {
    Text,         // field types 1 and 2: the stored bytes up to the first NUL
    Whole,        // a number of SubType 0: 1, 2 or 4 bytes of integer, or a double truncated
    FixedPoint,   // a number written with a fixed count of decimals
    Floating,     // any other number: written in scientific form
    SixCharDate,  // a date of six characters in the stored date order
    DayCountDate, // a date stored as a four-byte day count (SubType 1, from 5.x on)
    Time,         // six characters hhmmss
    Choice,       // one byte naming one of the field's choices
    Unknown,      // a field type of no known kind: its stored bytes, read as a text of its size
};

// The kind of field's value in a database of version.
TValueKind ValueKindOf(const TFieldRec& field, std::uint8_t version);

// How a number is written: with Decimals digits after the point (FixedPoint, and only while its magnitude
// stays below 1e36), otherwise in scientific form with SignificantDigits digits.
struct TNumberStyle {
    int Decimals = -1; // -1: never fixed
    int SignificantDigits = 2;
};
TNumberStyle NumberStyleOf(const TFieldRec& field);

// The declared type of a column in SQLite and the kind of a JSON value: Integer, Real or Text.
enum class TColumnType : std::uint8_t { Integer, Real, Text };

// What a typed column holds, whatever the target: the class the Python module names "int", "float", "date",
// "time", "text".
enum class TTypedClass : std::uint8_t { Integer, Real, Date, Time, Text };

enum class TPostgreSqlKind { SmallInt, Integer, BigInt, Numeric, Real, Double, Date, Time, Text };

struct TPostgreSqlType {
    TPostgreSqlKind Kind = TPostgreSqlKind::Text;
    int Precision = 0; // numeric only; 0: no limit
    int Scale = 0;     // numeric only
};

// The kind of a workbook cell: a whole number (written as text past what a spreadsheet keeps exactly), any
// other number, a date, a time, a text.
enum class TCellKind : std::uint8_t { Whole, Number, Date, Time, Text };

// The type of a column in the typed formats: one mapping from the column's kind and storage, from which the
// SQL dialects, the workbook, JSON and the Python module each take theirs.
struct TTypedType {
    TTypedClass Class = TTypedClass::Text;
    TColumnType Storage = TColumnType::Text;
    // By what the field's storage holds: whole numbers smallint (one byte, 0 to 255), integer (two bytes
    // unsigned, four bytes signed) or numeric (eight bytes: a truncated double, beyond bigint); fixed point
    // numeric(p,s), s its decimals and p the integer digits of the largest single or double plus s; floating
    // real (four bytes) or double precision; dates date; times time; everything else text.
    TPostgreSqlType PostgreSql;
    TCellKind Cell = TCellKind::Text;
    int Decimals = -1; // fixed point: the workbook's number format keeps these decimals
};

// The typed type of a column of kind whose field is field.
TTypedType TypedTypeOf(TValueKind kind, const TFieldRec& field);

// "INTEGER", "REAL", "TEXT".
std::string_view SqliteDeclaredType(TColumnType type);
// "smallint", "numeric(7,2)" ...
std::string PostgreSqlTypeName(const TPostgreSqlType& type);
// The number format of a workbook cell of type: "0.00" for two decimals, the date pattern of dateOrder
// ("dd/mm/yyyy" ...), "hh:mm:ss"; empty for the general format.
std::string WorkbookNumberFormat(const TTypedType& type, TDateOrder dateOrder);
// "int", "float", "date", "time", "text".
std::string_view PythonKindName(TTypedClass type);

// One exported column.
struct TPlanColumn {
    const TFieldRec* Field = nullptr;
    // The typed formats' name: the heading name in UTF-8, NUL bytes as "_", unique within the form without
    // regard to ASCII case (as SQLite compares names; "_deleted" taken when deleted records are exported);
    // "_2", "_3" ... appended to a name that would clash, "column_<position>" for an empty one.
    std::string Name;
    TValueKind Kind = TValueKind::Unknown;
    TNumberStyle Number; // numbers only
    TTypedType Type;
    std::string Heading; // the heading name as the delimited text writes it: stored bytes, unquoted
};

// The columns of one form under one run's settings.
struct TColumnPlan {
    TValueContext Context;
    bool WithDeleted = false; // the selection takes deleted records: each row carries its deleted flag
    std::vector<TPlanColumn> Columns;
};

// The plan of the exported fields of the list that starts at firstField (read with ExportColumns: the
// fields flagged first, then the others, none left out), under context. Reads no record.
TColumnPlan MakeColumnPlan(const TFieldRec* firstField, const TValueContext& context, bool withDeleted);
// The same for columns already in export order.
TColumnPlan MakeColumnPlan(const std::vector<const TFieldRec*>& columns, const TValueContext& context,
                           bool withDeleted);

// The texts of slot's text columns (as the export reads them: up to the field's size inside the slot, ending
// before the first NUL) that hold a byte codePage leaves undefined.
std::int64_t UndefinedTexts(ByteSpan slot, const std::vector<TPlanColumn>& columns, TCodePage codePage);

} // namespace corvane
