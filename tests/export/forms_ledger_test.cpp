// The lines of "_forms" and "_rejected" that every one-file format writes, kept once for all of them.

#include "export/ExportPlan.h"
#include "export/ExportResults.h"
#include "export/FormsLedger.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace corvane {
namespace {

// The ledger as lines: a form's line, then its tables; each rejected value's line.
std::string Dump(const TFormsLedger& ledger) {
    // Form lines are printed before any rejected line, whatever order the ledger calls came in, so
    // one string comparison checks the ledger's whole state. Table() is the form's own table name,
    // while tables= counts every table added for it.
    std::ostringstream out;
    for (const TFormsRow& row : ledger.Forms()) {
        out << "form " << row.Name << " table=" << row.Table() << " tables=" << row.Tables.size()
            << " data=" << row.DataFile << " sel=" << row.Selection << " records=" << row.Records
            << " rejected=" << row.Rejected << " error=" << row.Error << " warning=" << row.Warning << "\n";
    }
    for (const TRejectedRow& row : ledger.RejectedRows()) {
        out << "rejected " << row.Form << " table=" << row.Table << " record=" << row.Record
            << " field=" << row.Field << " text=" << row.StoredText << "\n";
    }
    return out.str();
}

class FormsLedgerTest : public ::testing::Test {
protected:
    // The two form records get only a name and a data file. typedParts points at parts and has two
    // columns, so a rejected value's Column 0 or 1 is printed as field=Name or field=Price.
    FormsLedgerTest() : parts(nullptr), orders(nullptr) {
        parts.Name = "PARTS";
        parts.DataFile = "PARTS.DBM";
        orders.Name = "ORDERS";
        orders.DataFile = "ORDERS.DBM";
        typedParts.Form = &parts;
        typedParts.Name = "Parts";
        typedParts.DataFile = "PARTS.DBM";
        typedParts.Entry.Selection = 'A';
        typedParts.Columns.resize(2);
        typedParts.Columns[0].Name = "Name";
        typedParts.Columns[1].Name = "Price";
    }

    // Parts begins in two tables, takes two rows and a rejected value in each table, then fails.
    void FailPartsMidway(TFormsLedger& ledger) {
        // Each table gets one CountRow and one rejected value. Under the rule that keeps rows, the
        // failed line therefore shows tables=2, records=2 and rejected=2.
        ledger.BeginForm(typedParts);
        ledger.AddTable("Parts");
        ledger.CountRow();
        ledger.Rejected(
            typedParts,
            {.Record = 1, .Column = 1, .StoredText = "x", .Reason = TRejectReason::None, .Detail = {}});
        ledger.AddTable("Parts (2)");
        ledger.CountRow();
        ledger.Rejected(
            typedParts,
            {.Record = 2, .Column = 0, .StoredText = "y", .Reason = TRejectReason::None, .Detail = {}});
        // The failure names the form in lower case ("parts") while the typed form is "Parts". The
        // expected lines show which name each rule keeps: Parts when rows are kept, parts when
        // they are lost.
        ledger.FormFailed({&parts, 'A', "parts", {}}, "parts", "Read beyond end of file");
    }

    TFormRec parts, orders;
    TTypedForm typedParts;
};

TEST_F(FormsLedgerTest, AFormThatEndsIsListedWithWhatTheRunCounted) {
    // No CountRow is called here, yet the line says records=3. EndForm takes the count from
    // result.RecordsWritten, while rejected=1 comes from the single Rejected call.
    TFormsLedger ledger(TFailedForm::KeepsItsRows, TCodePage::Cp437);
    ledger.BeginForm(typedParts);
    ledger.AddTable("Parts");
    // Record 7 at column 1 is listed as field=Price, under the one table added so far.
    ledger.Rejected(
        typedParts,
        {.Record = 7, .Column = 1, .StoredText = "1e999", .Reason = TRejectReason::None, .Detail = {}});
    TFormResult result;
    result.RecordsWritten = 3;
    result.Warning = "short";
    ledger.EndForm(result);
    // TableOf gives back the table the form's rows went to, the same name the form line shows as
    // table=.
    EXPECT_EQ(ledger.TableOf(typedParts), "Parts");
    EXPECT_EQ(Dump(ledger),
              "form Parts table=Parts tables=1 data=PARTS.DBM sel=A records=3 rejected=1 error= "
              "warning=short\n"
              "rejected Parts table=Parts record=7 field=Price text=1e999\n");
}

TEST_F(FormsLedgerTest, AFormThatFailsIsListedByTheRuleOfItsFormat) {
    struct Case {
        TFailedForm Rule;
        std::string Expected;
    };
    // Both rules list the failures in call order: Parts, then Nowhere, then orders. They differ
    // only in the first form's rows and in which data files are named.
    const Case cases[] = {
        // The rows stay in both tables; the form's own line counts them and names the error.
        {TFailedForm::KeepsItsRows,
         "form Parts table=Parts tables=2 data=PARTS.DBM sel=A records=2 rejected=2 error=Read beyond end of "
         "file warning=\n"
         "form Nowhere table= tables=0 data= sel=L records=0 rejected=0 error=Table Nowhere doesn't exist. "
         "warning=\n"
         "form orders table= tables=0 data= sel=D records=0 rejected=0 error=no definition warning=\n"
         "rejected Parts table=Parts record=1 field=Price text=x\n"
         "rejected Parts table=Parts (2) record=2 field=Name text=y\n"},
        // The table is gone with its rejected values; every failed line names its data file.
        {TFailedForm::LosesItsRows,
         "form parts table= tables=0 data=PARTS.DBM sel=A records=0 rejected=0 error=Read beyond end of file "
         "warning=\n"
         "form Nowhere table= tables=0 data= sel=L records=0 rejected=0 error=Table Nowhere doesn't exist. "
         "warning=\n"
         "form orders table= tables=0 data=ORDERS.DBM sel=D records=0 rejected=0 error=no definition "
         "warning=\n"},
    };
    for (const Case& c : cases) {
        // A new ledger for each case, so no line from the other rule carries over into the
        // comparison.
        TFormsLedger ledger(c.Rule, TCodePage::Cp437);
        FailPartsMidway(ledger);
        // A failure with no form record behind it shows data= empty under both rules, with the
        // selection and name taken from the failure call.
        ledger.FormFailed({nullptr, 'L', "Nowhere", {}}, "Nowhere", "Table Nowhere doesn't exist.");
        // orders never began, so under the rule that keeps rows its line has no data file. Under
        // the other rule it shows ORDERS.DBM from the record.
        ledger.FormFailed({&orders, 'D', "orders", {}}, "orders", "no definition");
        EXPECT_EQ(Dump(ledger), c.Expected);
    }
}

} // namespace
} // namespace corvane
