#include "export/ColumnPlan.h"

#include "database/DEInfoRec.h"
#include "export/FormExport.h"
#include "export/TypedExport.h"
#include "text/NameKeys.h"
#include "text/TextUtils.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>

namespace corvane {

namespace {

// numeric's largest precision.
constexpr int kNumericMaxPrecision = 1000;
// The integer digits of the largest finite single (3.4e38) and double (1.8e308): a fixed-point column of
// that storage holds every value it can store.
constexpr int kSingleIntDigits = 39;
constexpr int kDoubleIntDigits = 309;

TPostgreSqlType PostgreSqlTypeOf(TValueKind kind, const TFieldRec& field, int decimals) {
    switch (kind) {
    case TValueKind::Whole:
        // Eight bytes hold a double, truncated: whole numbers far beyond bigint (2^63, 1e300), which only
        // numeric without a limit holds.
        return {field.Size == 1   ? TPostgreSqlKind::SmallInt
                : field.Size == 2 ? TPostgreSqlKind::Integer // unsigned: up to 65535
                : field.Size == 4 ? TPostgreSqlKind::Integer
                                  : TPostgreSqlKind::Numeric};
    case TValueKind::FixedPoint: {
        // The display's integer digits do not bound what is stored (99999.99 in a field of 4), so the
        // precision is that of the storage; the scale stays the field's decimals.
        const int scale = std::min(decimals, kNumericMaxPrecision - kDoubleIntDigits);
        const int intDigits = field.Size == 4 ? kSingleIntDigits : kDoubleIntDigits;
        return {TPostgreSqlKind::Numeric, intDigits + scale, scale};
    }
    case TValueKind::Floating:
        return {field.Size == 4 ? TPostgreSqlKind::Real : TPostgreSqlKind::Double};
    case TValueKind::SixCharDate:
    case TValueKind::DayCountDate:
        return {TPostgreSqlKind::Date};
    case TValueKind::Time:
        return {TPostgreSqlKind::Time};
    case TValueKind::Text:
    case TValueKind::Choice:
    case TValueKind::Unknown:
        break;
    }
    return {TPostgreSqlKind::Text};
}

// The name of value in names, which lists every value of its enumeration in order; the last name for a value
// past them.
template <class TEnum> std::string_view NameOf(TEnum value, std::initializer_list<std::string_view> names) {
    const auto i = static_cast<std::size_t>(value);
    return i < names.size() ? names.begin()[i] : names.end()[-1];
}

// Compares names by their keys (UpperCaseAscii), so that a map of names finds one by a view of another
// spelling without building its key.
struct TNameKeyLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return CompareNameKeys(a, b) < 0; }
};

// Per name key, the suffix to try first: every smaller one is taken already, so a definition of many fields
// of one name costs no more than one of as many names.
using TNextSuffixes = std::map<std::string, int, TNameKeyLess>;

// Turns name into the first of name, name_2, name_3 ... whose key is not in taken; the caller adds it.
void MakeUnique(std::string& name, const TNameKeySet& taken, TNextSuffixes& next) {
    if (!taken.Contains(name)) {
        return;
    }
    auto found = next.find(std::string_view(name));
    if (found == next.end()) {
        found = next.emplace(name, 2).first;
    }
    int& n = found->second;
    // Each candidate is written over the one before, in the room of the longest.
    const std::size_t base = name.size();
    char digits[std::numeric_limits<int>::digits10 + 2];
    name.reserve(base + 1 + sizeof digits);
    for (;; ++n) {
        name.resize(base);
        name += '_';
        name.append(digits, std::to_chars(std::begin(digits), std::end(digits), n).ptr);
        if (!taken.Contains(name)) {
            ++n;
            return;
        }
    }
}

} // namespace

TValueKind ValueKindOf(const TFieldRec& field, std::uint8_t version) {
    switch (field.FieldType) {
    case kFieldText:
    case kFieldText2:
        return TValueKind::Text;
    case kFieldNumber:
        if (field.SubType == 0) {
            return TValueKind::Whole;
        }
        return FixedPointDecimals(field) >= 0 ? TValueKind::FixedPoint : TValueKind::Floating;
    case kFieldDate:
        return IsDayCountDate(field, version) ? TValueKind::DayCountDate : TValueKind::SixCharDate;
    case kFieldTime:
        return TValueKind::Time;
    case kFieldChoice:
        return TValueKind::Choice;
    default:
        return TValueKind::Unknown;
    }
}

TNumberStyle NumberStyleOf(const TFieldRec& field) {
    return {FixedPointDecimals(field), FloatingDigits(field)};
}

TTypedType TypedTypeOf(TValueKind kind, const TFieldRec& field) {
    // By value kind, in TValueKind's order: what a typed column holds.
    constexpr TTypedClass kClasses[] = {TTypedClass::Text, TTypedClass::Integer, TTypedClass::Real,
                                        TTypedClass::Real, TTypedClass::Date,    TTypedClass::Date,
                                        TTypedClass::Time, TTypedClass::Text,    TTypedClass::Text};
    // By class, in TTypedClass's order: the SQLite storage and the workbook cell of each.
    constexpr struct {
        TColumnType Storage;
        TCellKind Cell;
    } kTargets[] = {{TColumnType::Integer, TCellKind::Whole},
                    {TColumnType::Real, TCellKind::Number},
                    {TColumnType::Text, TCellKind::Date},
                    {TColumnType::Text, TCellKind::Time},
                    {TColumnType::Text, TCellKind::Text}};
    static_assert(std::size(kClasses) == static_cast<std::size_t>(TValueKind::Unknown) + 1);
    static_assert(std::size(kTargets) == static_cast<std::size_t>(TTypedClass::Text) + 1);
    TTypedType type;
    type.Class = kClasses[static_cast<std::size_t>(kind)];
    type.Storage = kTargets[static_cast<std::size_t>(type.Class)].Storage;
    type.Cell = kTargets[static_cast<std::size_t>(type.Class)].Cell;
    type.Decimals = kind == TValueKind::FixedPoint ? FixedPointDecimals(field) : -1;
    type.PostgreSql = PostgreSqlTypeOf(kind, field, type.Decimals);
    return type;
}

std::string_view SqliteDeclaredType(TColumnType type) {
    return NameOf(type, {"INTEGER", "REAL", "TEXT"});
}

std::string PostgreSqlTypeName(const TPostgreSqlType& type) {
    if (type.Kind == TPostgreSqlKind::Numeric && type.Precision != 0) {
        return "numeric(" + std::to_string(type.Precision) + "," + std::to_string(type.Scale) + ")";
    }
    return std::string(NameOf(type.Kind, {"smallint", "integer", "bigint", "numeric", "real",
                                          "double precision", "date", "time", "text"}));
}

std::string WorkbookNumberFormat(const TTypedType& type, TDateOrder dateOrder) {
    switch (type.Cell) {
    case TCellKind::Number:
        if (type.Decimals < 0) {
            return {};
        }
        return type.Decimals > 0 ? "0." + std::string(static_cast<std::size_t>(type.Decimals), '0') : "0";
    case TCellKind::Date:
        return std::string(NameOf(dateOrder, {"dd/mm/yyyy", "mm/dd/yyyy", "yyyy/mm/dd", "yyyy-mm-dd"}));
    case TCellKind::Time:
        return "hh:mm:ss";
    case TCellKind::Whole:
    case TCellKind::Text:
        break;
    }
    return {};
}

std::string_view PythonKindName(TTypedClass type) {
    return NameOf(type, {"int", "float", "date", "time", "text"});
}

TColumnPlan MakeColumnPlan(const std::vector<const TFieldRec*>& columns, const TValueContext& context,
                           bool withDeleted) {
    TColumnPlan plan;
    plan.Context = context;
    plan.WithDeleted = withDeleted;
    // The set holds views of the names: the columns stay in place once reserved.
    plan.Columns.reserve(columns.size());
    TNameKeySet taken(columns.size() + 1);
    TNextSuffixes next;
    if (withDeleted) {
        taken.Insert(kDeletedColumn);
    }
    const TCodePage namePage = UnicodeCodePage(context.CodePage);
    // The fields' own names first, so that a name made up (for an empty one), changed (separators, DATE, NUL)
    // or suffixed never takes the name of a field that has it: a name is a field's own when the heading keeps
    // its stored bytes and no earlier field's own name has its key.
    std::vector<bool> ownName(columns.size());
    for (const TFieldRec* field : columns) {
        TPlanColumn& column = plan.Columns.emplace_back();
        column.Field = field;
        column.Kind = ValueKindOf(*field, context.Version);
        column.Number = NumberStyleOf(*field);
        column.Type = TypedTypeOf(column.Kind, *field);
        column.Heading = HeadingName(field->Name);
        AppendUtf8(column.Name, column.Heading, namePage);
        if (!column.Name.empty() && column.Heading == field->Name &&
            column.Name.find('\0') == std::string::npos) {
            ownName[plan.Columns.size() - 1] = taken.Insert(column.Name);
        }
    }
    // Then the others, each taking the first free suffix of its name; the heading gets the same suffix, so
    // that the delimited text's headings are as unique as the typed names.
    std::string name;
    for (std::size_t i = 0; i < plan.Columns.size(); ++i) {
        if (ownName[i]) {
            continue;
        }
        TPlanColumn& column = plan.Columns[i];
        name.assign(column.Name);
        // A NUL byte would end an SQL statement's text early.
        std::replace(name.begin(), name.end(), '\0', '_');
        if (name.empty()) {
            name.append("column_").append(std::to_string(i + 1));
            column.Heading = name;
        }
        const std::size_t base = name.size();
        MakeUnique(name, taken, next);
        column.Heading.append(name, base);
        column.Name = name;
        taken.Insert(column.Name);
    }
    return plan;
}

TColumnPlan MakeColumnPlan(const TFieldRec* firstField, const TValueContext& context, bool withDeleted) {
    return MakeColumnPlan(ExportColumns(firstField), context, withDeleted);
}

std::int64_t UndefinedTexts(ByteSpan slot, const std::vector<TPlanColumn>& columns, TCodePage codePage) {
    std::int64_t texts = 0;
    for (const TPlanColumn& column : columns) {
        if (column.Kind != TValueKind::Text) {
            continue;
        }
        const ByteSpan bytes = ClippedSpan(slot, column.Field->Offset, column.Field->Size);
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        text = text.substr(0, text.find('\0'));
        texts += HoldsUndefinedByte(text, codePage) ? 1 : 0;
    }
    return texts;
}

} // namespace corvane
