#include "export/ColumnPlan.h"

#include "database/DEInfoRec.h"
#include "export/FormExport.h"
#include "export/TypedExport.h"
#include "text/TextUtils.h"

#include <algorithm>
#include <set>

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

// name, or name with "_2", "_3" ... not yet in taken (upper-cased keys); the result's key is added.
std::string UniqueName(std::string name, std::set<std::string>& taken) {
    if (taken.insert(UpperCaseAscii(name)).second) {
        return name;
    }
    for (int n = 2;; ++n) {
        std::string candidate = name + "_" + std::to_string(n);
        if (taken.insert(UpperCaseAscii(candidate)).second) {
            return candidate;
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
    TTypedType type;
    type.PostgreSql = PostgreSqlTypeOf(kind, field, FixedPointDecimals(field));
    switch (kind) {
    case TValueKind::Whole:
        type.Class = TTypedClass::Integer;
        type.Storage = TColumnType::Integer;
        type.Cell = TCellKind::Whole;
        break;
    case TValueKind::FixedPoint:
        type.Decimals = FixedPointDecimals(field);
        [[fallthrough]];
    case TValueKind::Floating:
        type.Class = TTypedClass::Real;
        type.Storage = TColumnType::Real;
        type.Cell = TCellKind::Number;
        break;
    case TValueKind::SixCharDate:
    case TValueKind::DayCountDate:
        type.Class = TTypedClass::Date;
        type.Cell = TCellKind::Date;
        break;
    case TValueKind::Time:
        type.Class = TTypedClass::Time;
        type.Cell = TCellKind::Time;
        break;
    case TValueKind::Text:
    case TValueKind::Choice:
    case TValueKind::Unknown:
        break;
    }
    return type;
}

std::string_view SqliteDeclaredType(TColumnType type) {
    switch (type) {
    case TColumnType::Integer:
        return "INTEGER";
    case TColumnType::Real:
        return "REAL";
    case TColumnType::Text:
        break;
    }
    return "TEXT";
}

std::string PostgreSqlTypeName(const TPostgreSqlType& type) {
    switch (type.Kind) {
    case TPostgreSqlKind::SmallInt:
        return "smallint";
    case TPostgreSqlKind::Integer:
        return "integer";
    case TPostgreSqlKind::BigInt:
        return "bigint";
    case TPostgreSqlKind::Numeric:
        if (type.Precision == 0) {
            return "numeric";
        }
        return "numeric(" + std::to_string(type.Precision) + "," + std::to_string(type.Scale) + ")";
    case TPostgreSqlKind::Real:
        return "real";
    case TPostgreSqlKind::Double:
        return "double precision";
    case TPostgreSqlKind::Date:
        return "date";
    case TPostgreSqlKind::Time:
        return "time";
    case TPostgreSqlKind::Text:
        break;
    }
    return "text";
}

std::string WorkbookNumberFormat(const TTypedType& type, TDateOrder dateOrder) {
    switch (type.Cell) {
    case TCellKind::Number:
        if (type.Decimals < 0) {
            return {};
        }
        return type.Decimals > 0 ? "0." + std::string(static_cast<std::size_t>(type.Decimals), '0') : "0";
    case TCellKind::Date:
        switch (dateOrder) {
        case TDateOrder::British:
            return "dd/mm/yyyy";
        case TDateOrder::American:
            return "mm/dd/yyyy";
        case TDateOrder::Metric:
            return "yyyy/mm/dd";
        case TDateOrder::Iso:
            break;
        }
        return "yyyy-mm-dd";
    case TCellKind::Time:
        return "hh:mm:ss";
    case TCellKind::Whole:
    case TCellKind::Text:
        break;
    }
    return {};
}

std::string_view PythonKindName(TTypedClass type) {
    switch (type) {
    case TTypedClass::Integer:
        return "int";
    case TTypedClass::Real:
        return "float";
    case TTypedClass::Date:
        return "date";
    case TTypedClass::Time:
        return "time";
    case TTypedClass::Text:
        break;
    }
    return "text";
}

TColumnPlan MakeColumnPlan(const std::vector<const TFieldRec*>& columns, const TValueContext& context,
                           bool withDeleted) {
    TColumnPlan plan;
    plan.Context = context;
    plan.WithDeleted = withDeleted;
    std::set<std::string> taken;
    if (withDeleted) {
        taken.insert(UpperCaseAscii(kDeletedColumn));
    }
    for (const TFieldRec* field : columns) {
        TPlanColumn& column = plan.Columns.emplace_back();
        column.Field = field;
        column.Kind = ValueKindOf(*field, context.Version);
        column.Number = NumberStyleOf(*field);
        column.Type = TypedTypeOf(column.Kind, *field);
        column.Heading = HeadingName(field->Name);
        // A NUL byte would end an SQL statement's text early.
        std::string name = ReplaceChars(ToUtf8(column.Heading, UnicodeCodePage(context.CodePage)),
                                        std::string_view("\0", 1), '_');
        if (name.empty()) {
            name = "column_" + std::to_string(plan.Columns.size());
        }
        column.Name = UniqueName(std::move(name), taken);
    }
    return plan;
}

TColumnPlan MakeColumnPlan(const TFieldRec* firstField, const TValueContext& context, bool withDeleted) {
    return MakeColumnPlan(ExportColumns(firstField), context, withDeleted);
}

} // namespace corvane
