#include "export/ColumnPlan.h"
#include "export/FieldValues.h"
#include "export/TypedValues.h"

#include "database/DEInfoRec.h"
#include "tests/export/FieldItems.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

using testing::Field;
using testing::FieldItems;
using testing::FieldList;
using testing::Named;

std::string_view KindName(TValueKind kind) {
    // In TValueKind's order.
    constexpr std::string_view kNames[] = {"text",      "whole", "fixed",  "floating", "six-char date",
                                           "day count", "time",  "choice", "unknown"};
    return kNames[static_cast<std::size_t>(kind)];
}

// Each field kind under the settings that change its column: the version (day counts from 5.x on) and the
// date order (the workbook's date format). The typed type is the one every target reads: what the storage
// holds decides, not the digits shown (eight-byte whole numbers are truncated doubles; a fixed-point value
// may have more integer digits than its field shows).
TEST(ColumnPlan, KindAndTypedTypeOfEachFieldUnderEachSetting) {
    using O = TDateOrder;
    const struct {
        FieldItems Items;
        std::uint8_t Version;
        TDateOrder Order;
        std::string_view Kind, PostgreSql, Sqlite, Workbook, Python;
    } cases[] = {
        {Field(kFieldNumber, 0, 1, 0, 3), kVersion5x, O::British, "whole", "smallint", "INTEGER", "", "int"},
        {Field(kFieldNumber, 0, 2, 0, 5), kVersion5x, O::British, "whole", "integer", "INTEGER", "", "int"},
        {Field(kFieldNumber, 0, 4, 0, 9), kVersion4x, O::British, "whole", "integer", "INTEGER", "", "int"},
        {Field(kFieldNumber, 0, 8, 0, 15), kVersion5x, O::British, "whole", "numeric", "INTEGER", "", "int"},
        {Field(kFieldNumber, 0, 4, 1, 7, 4), kVersion5x, O::British, "fixed", "numeric(41,2)", "REAL", "0.00",
         "float"},
        {Field(kFieldNumber, 0, 8, 1, 5, 4), kVersion5x, O::Iso, "fixed", "numeric(309,0)", "REAL", "0",
         "float"},
        {Field(kFieldNumber, 0, 8, 1, 7, 4), kVersionDfW, O::British, "fixed", "numeric(311,2)", "REAL",
         "0.00", "float"},
        // No decimals count (Length below IntDigits): floating.
        {Field(kFieldNumber, 0, 8, 1, 3, 4), kVersion5x, O::British, "floating", "double precision", "REAL",
         "", "float"},
        {Field(kFieldNumber, 0, 4, 2, 12), kVersion5x, O::British, "floating", "real", "REAL", "", "float"},
        {Field(kFieldNumber, 0, 8, 2, 16), kVersion4x, O::American, "floating", "double precision", "REAL",
         "", "float"},
        {Field(kFieldDate, 0, 4, 1), kVersion5x, O::British, "day count", "date", "TEXT", "dd/mm/yyyy",
         "date"},
        {Field(kFieldDate, 0, 4, 1), kVersionDfW7, O::Iso, "day count", "date", "TEXT", "yyyy-mm-dd", "date"},
        // Before 5.x every date is six characters, whatever its SubType.
        {Field(kFieldDate, 0, 6, 1), kVersion4x, O::American, "six-char date", "date", "TEXT", "mm/dd/yyyy",
         "date"},
        {Field(kFieldDate, 0, 6, 0), kVersion5x, O::Metric, "six-char date", "date", "TEXT", "yyyy/mm/dd",
         "date"},
        {Field(kFieldTime, 0, 6, 0), kVersion5x, O::British, "time", "time", "TEXT", "hh:mm:ss", "time"},
        {Field(kFieldText, 0, 20, 0, 20), kVersion5x, O::British, "text", "text", "TEXT", "", "text"},
        {Field(kFieldText2, 0, 20, 0, 20), kVersion4x, O::British, "text", "text", "TEXT", "", "text"},
        {Field(kFieldChoice, 0, 1, 0), kVersion5x, O::British, "choice", "text", "TEXT", "", "text"},
        {Field(9, 0, 4, 0), kVersion5x, O::British, "unknown", "text", "TEXT", "", "text"},
    };
    for (const auto& c : cases) {
        const auto fields = FieldList({c.Items});
        TValueContext context;
        context.Version = c.Version;
        context.OutputDateOrder = c.Order;
        const TColumnPlan plan = MakeColumnPlan(fields.get(), context, false);
        ASSERT_EQ(plan.Columns.size(), 1u);
        const TPlanColumn& column = plan.Columns[0];
        SCOPED_TRACE(::testing::Message()
                     << "field type " << int(c.Items.FieldType) << ", SubType " << int(c.Items.SubType)
                     << ", size " << int(c.Items.Size) << ", version " << int(c.Version));
        EXPECT_EQ(KindName(column.Kind), c.Kind);
        EXPECT_EQ(PostgreSqlTypeName(column.Type.PostgreSql), c.PostgreSql);
        EXPECT_EQ(SqliteDeclaredType(column.Type.Storage), c.Sqlite);
        EXPECT_EQ(WorkbookNumberFormat(column.Type, c.Order), c.Workbook);
        EXPECT_EQ(PythonKindName(column.Type.Class), c.Python);
    }
}

// The heading keeps the stored bytes (separators as "_", a lone DATE as "DATE_"); the typed name is that in
// UTF-8 of the run's code page, unique without regard to ASCII case, "_deleted" kept free when deleted
// records are exported, an empty name numbered by its place. The fields' own names are placed first: a name
// changed or made up gets the suffix (the heading too), never the field whose name it is.
TEST(ColumnPlan, HeadingAndTypedNamesUnderEachSetting) {
    const std::vector<FieldItems> items = {
        Named(Field(kFieldText, 0, 4, 0, 4), "A B"),
        Named(Field(kFieldText, 0, 4, 0, 4), "a_b"),
        Named(Field(kFieldText, 0, 4, 0, 4), "_deleted"),
        Named(Field(kFieldDate, 0, 6, 0, 0), "Date"),
        Named(Field(kFieldText, 0, 4, 0, 4), "\xFC"),
        Named(Field(kFieldText, 0, 4, 0, 4), ""),
        Named(Field(kFieldText, 0, 4, 0, 4), std::string("N\0M", 3)),
        Named(Field(kFieldText, 0, 4, 0, 4), "DATE_"),
        Named(Field(kFieldText, 0, 4, 0, 4), "column_6"),
        Named(Field(kFieldText, 0, 4, 0, 4), "n_m"),
    };
    const struct {
        TCodePage CodePage;
        bool WithDeleted;
        std::vector<std::string> Names;
        std::vector<std::string> Headings;
    } cases[] = {
        {TCodePage::Cp437,
         true,
         {"A_B_2", "a_b", "_deleted_2", "DATE__2", "\u207F", "column_6_2", "N_M_2", "DATE_", "column_6",
          "n_m"},
         {"A_B_2", "a_b", "_deleted_2", "DATE__2", "\xFC", "column_6_2", std::string("N\0M_2", 5), "DATE_",
          "column_6", "n_m"}},
        {TCodePage::Cp1252,
         false,
         {"A_B_2", "a_b", "_deleted", "DATE__2", "\u00FC", "column_6_2", "N_M_2", "DATE_", "column_6", "n_m"},
         {"A_B_2", "a_b", "_deleted", "DATE__2", "\xFC", "column_6_2", std::string("N\0M_2", 5), "DATE_",
          "column_6", "n_m"}},
        // Raw text is taken as latin1, so that no byte is lost.
        {TCodePage::Raw,
         false,
         {"A_B_2", "a_b", "_deleted", "DATE__2", "\u00FC", "column_6_2", "N_M_2", "DATE_", "column_6", "n_m"},
         {"A_B_2", "a_b", "_deleted", "DATE__2", "\xFC", "column_6_2", std::string("N\0M_2", 5), "DATE_",
          "column_6", "n_m"}},
    };
    const auto fields = FieldList(items);
    for (const auto& c : cases) {
        TValueContext context;
        context.CodePage = c.CodePage;
        const TColumnPlan plan = MakeColumnPlan(fields.get(), context, c.WithDeleted);
        std::vector<std::string> names, planHeadings;
        for (const TPlanColumn& column : plan.Columns) {
            names.push_back(column.Name);
            planHeadings.push_back(column.Heading);
        }
        EXPECT_EQ(names, c.Names) << CodePageName(c.CodePage);
        EXPECT_EQ(planHeadings, c.Headings) << CodePageName(c.CodePage);
    }
}

// A name taken already gets the first free suffix of its key, past names that hold the suffix themselves, for
// names long enough to be kept off the string itself as for short ones.
TEST(ColumnPlan, NamesOfOneKeyGetTheFirstFreeSuffix) {
    std::vector<FieldItems> items;
    for (const char* name : {"Customer Address Line", "customer_address_line_2", "CUSTOMER_ADDRESS_LINE",
                             "Customer_Address_Line", "x", "X", "x_2"}) {
        items.push_back(Named(Field(kFieldText, 0, 4, 0, 4), name));
    }
    const auto fields = FieldList(items);
    std::vector<std::string> names;
    for (const TPlanColumn& column : MakeColumnPlan(fields.get(), {}, false).Columns) {
        names.push_back(column.Name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Customer_Address_Line_3", "customer_address_line_2",
                                               "CUSTOMER_ADDRESS_LINE", "Customer_Address_Line_4", "x", "X_3",
                                               "x_2"}));
}

// Fields flagged to come first lead the plan; fields flagged to be left out are not in it.
TEST(ColumnPlan, FollowsTheExportOrderOfTheFields) {
    const auto fields = FieldList(
        {Named(Field(kFieldText, 0, 4, 0, 4), "one"), Named(Field(kFieldText, 0, 4, 0, 4), "two"),
         Named(Field(kFieldText, 0, 4, 0, 4), "three"), Named(Field(kFieldText, 0, 4, 0, 4), "four")});
    fields->Next->Next->Flag3 = true;
    fields->Next->Flag7 = true;
    std::vector<std::string> names;
    for (const TPlanColumn& column : MakeColumnPlan(fields.get(), {}, false).Columns) {
        names.push_back(column.Name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"three", "one", "four"}));
}

// The plan's settings reach the decoders: the numeric null and the date order of the delimited text, and the
// same bytes decoded as a day count or as six characters by the version.
TEST(ColumnPlan, DecodersFollowTheSettings) {
    const std::vector<std::uint8_t> emptyNumber = {0, 0, 0, 0x80, 0, 0};
    const std::vector<std::uint8_t> sixChars = {'2', '4', '1', '2', '9', '9'};
    const std::vector<std::uint8_t> dayCount = {1, 0, 0, 0, 0, 0};
    const struct {
        FieldItems Items;
        std::uint8_t Version;
        TDateOrder Order;
        int NumericNull;
        const std::vector<std::uint8_t>* Slot;
        std::string Text;      // the delimited text's value
        TValueType Typed;      // the typed value's type
        std::string TypedText; // its ISO text (IsoText)
    } cases[] = {
        {Field(kFieldNumber, 0, 4, 0), kVersion5x, TDateOrder::British, 0, &emptyNumber, "0",
         TValueType::Null, ""},
        {Field(kFieldNumber, 0, 4, 0), kVersion5x, TDateOrder::British, 1, &emptyNumber, "", TValueType::Null,
         ""},
        {Field(kFieldDate, 0, 6, 0), kVersion5x, TDateOrder::British, 0, &sixChars, "24/12/1999",
         TValueType::Date, "1999-12-24"},
        {Field(kFieldDate, 0, 6, 0), kVersion5x, TDateOrder::Iso, 0, &sixChars, "1999-12-24",
         TValueType::Date, "1999-12-24"},
        {Field(kFieldDate, 0, 4, 1), kVersion5x, TDateOrder::Iso, 0, &dayCount, "1776-01-01",
         TValueType::Date, "1776-01-01"},
        // The same field in a 4.x database is six characters: these bytes make no date.
        {Field(kFieldDate, 0, 4, 1), kVersion4x, TDateOrder::Iso, 0, &dayCount, "", TValueType::Null, ""},
    };
    for (const auto& c : cases) {
        const auto fields = FieldList({c.Items});
        TValueContext context;
        context.Version = c.Version;
        context.OutputDateOrder = c.Order;
        context.NumericNull = c.NumericNull;
        context.CenturyCutoff = [] { return std::uint8_t{0}; };
        const TColumnPlan plan = MakeColumnPlan(fields.get(), context, false);
        const ByteSpan slot(c.Slot->data(), c.Slot->size());
        std::string text;
        AppendFieldValue(text, slot, plan.Columns[0], plan.Context);
        EXPECT_EQ(text, c.Text) << KindName(plan.Columns[0].Kind);
        TTypedValue value;
        std::string stored;
        EXPECT_EQ(DecodeTypedValue(slot, plan.Columns[0], plan.Context, {}, value, stored),
                  TRejectReason::None);
        EXPECT_EQ(value.Type, c.Typed) << KindName(plan.Columns[0].Kind);
        EXPECT_EQ(IsoText(value), c.TypedText);
    }
}

} // namespace
} // namespace corvane
