// The typed formats' scan on worker threads: whatever the threads, batches and text bound, the run writes the
// same JSON Lines and PostgreSQL bytes and the same SQLite rows as on one thread, reports the same rejected
// values in the same order, and stops where a preview or a cancel asks.

#include "database/DEInfoRec.h"
#include "export/ExportRun.h"
#include "export/Outputs.h"
#include "export/ParallelExport.h"
#include "formats/postgresql/PostgreSqlScript.h"
#include "formats/sqlite/SqliteExport.h"
#include "text/TextUtils.h"
#include "tools/testwriter/TestWriter.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace tw = testwriter;

// Every fifth record deleted; now and then a date that is no calendar day, a time past the end of a day, a
// NaN, an empty number, and a choice text long enough to end a batch of a small text bound on its own.
tw::FormSpec MixedForm(int records) {
    const std::string longText(300, 'y');
    tw::FormSpec form{.Name = "Mixed",
                      .Fields = {tw::TextField("Label", 12), tw::WholeNumber("Count", 4),
                                 tw::FixedPoint("Amount", 7, 4), tw::FloatNumber("Ratio", 12),
                                 tw::SixCharDate("Day"), tw::TimeField("At"),
                                 tw::ChoiceField("Kind", {"plain", longText, "tab\there"})}};
    for (int i = 0; i < records; ++i) {
        tw::RecordSpec record{.Deleted = i % 5 == 3};
        record.Values.push_back({"Label", "rec \"" + std::to_string(i) + "\"\\"});
        if (i % 11 == 4) {
            record.Values.push_back({"Count", tw::Empty{}});
        } else {
            record.Values.push_back({"Count", i * 37 - 500});
        }
        record.Values.push_back({"Amount", i * 1.25 - 3});
        record.Values.push_back({"Ratio", i % 13 == 6 ? std::numeric_limits<double>::quiet_NaN() : i / 8.0});
        record.Values.push_back({"Day", std::string(i % 7 == 2   ? "310299"
                                                    : i % 9 == 0 ? "000000"
                                                                 : "150397")});
        record.Values.push_back({"At", std::string(i % 6 == 1 ? "250000" : "093015")});
        record.Values.push_back({"Kind", 1 + i % 3});
        form.Records.push_back(std::move(record));
    }
    return form;
}

// Counts the progress reports and asks to cancel from the given one on.
struct TScanObserver final : IExportObserver {
    std::vector<std::string> Messages;
    int Reports = 0;
    int CancelFromReport = -1;
    void Records(std::int64_t, std::int64_t) override { ++Reports; }
    void Message(const std::string& line) override { Messages.push_back(line); }
    bool CancelRequested() override { return CancelFromReport >= 0 && Reports >= CancelFromReport; }
};

// Every row of every table of an SQLite file, as text, in rowid order.
std::string SqliteDump(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open " + path;
    }
    std::vector<std::string> tables;
    auto collect = [](void* out, int, char** values, char**) {
        static_cast<std::vector<std::string>*>(out)->push_back(values[0]);
        return 0;
    };
    sqlite3_exec(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", collect, &tables,
                 nullptr);
    std::string dump;
    for (const std::string& table : tables) {
        dump += "[" + table + "]\n";
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\" ORDER BY rowid").c_str(), -1, &stmt,
                           nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const int type = sqlite3_column_type(stmt, c);
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                dump += (c == 0 ? "" : "|") + std::to_string(type) + ":" + (text != nullptr ? text : "NULL");
            }
            dump += '\n';
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return dump;
}

class TypedScanTest : public ::testing::Test {
protected:
    tw::TempDir dir, out;
    TDEInfoRec db;
    TFormatRegistry formats;

    void SetUp() override {
        RegisterPostgreSqlFormat(formats);
        RegisterSqliteFormat(formats);
    }

    void Load(int records) {
        const tw::DatabaseSpec desc{.Version = 5, .Forms = {MixedForm(records)}};
        tw::WriteDatabase(dir.Path(), desc);
        db.SetDirectory(dir.Dir());
        db.SetDictionaryName(desc.DictionaryName);
        db.Load();
    }

    struct TOutcome {
        std::string Bytes; // the file, or the SQLite file's dump
        std::vector<std::string> Messages;
        TRunSummary Summary;
        std::int64_t Records = 0;
        std::int64_t Rejected = 0;
    };

    TOutcome Run(TOutputFormat format, const std::string& entry, const TScanPlan* plan,
                 std::int64_t limit = 0, int cancelFromReport = -1) {
        TMemoryOutputTarget memory;
        TExportOptions options;
        options.Format = format;
        options.Destination = format == TOutputFormat::Sqlite       ? (out / "all.sqlite").string()
                              : format == TOutputFormat::PostgreSql ? "all.sql"
                                                                    : "jsonl";
        std::filesystem::remove(out / "all.sqlite");
        TRunSetup setup;
        setup.Output = format == TOutputFormat::Sqlite ? nullptr : &memory;
        setup.Formats = &formats;
        setup.Scan = plan;
        setup.RecordLimit = limit;
        TScanObserver observer;
        observer.CancelFromReport = cancelFromReport;
        const TRunResult run = RunExport(db, {ResolveFormEntry(db, entry)}, options, observer, setup);
        TOutcome outcome;
        outcome.Messages = observer.Messages;
        outcome.Summary = run.Summary;
        if (!run.Forms.empty()) {
            EXPECT_EQ(run.Forms[0].Error, "");
            outcome.Records = run.Forms[0].RecordsWritten;
            outcome.Rejected = run.Forms[0].Rejected;
        }
        if (format == TOutputFormat::Sqlite) {
            outcome.Bytes =
                std::filesystem::exists(out / "all.sqlite") ? SqliteDump((out / "all.sqlite").string()) : "";
        } else {
            // The run puts the system's separator between the directory and a form's file.
            const std::string directory = WithTrailingSeparator("jsonl");
            const std::string name = format == TOutputFormat::Jsonl ? directory + "Mixed.jsonl" : "all.sql";
            const std::string rejected = directory + "_rejected.jsonl";
            outcome.Bytes = memory.Committed().count(name) != 0 ? memory.Committed().at(name) : "";
            if (format == TOutputFormat::Jsonl && memory.Committed().count(rejected) != 0) {
                outcome.Bytes += "--- _rejected.jsonl\n" + memory.Committed().at(rejected);
            }
        }
        return outcome;
    }
};

const TOutputFormat kTypedFormats[] = {TOutputFormat::Jsonl, TOutputFormat::PostgreSql,
                                       TOutputFormat::Sqlite};

TEST_F(TypedScanTest, EveryPlanWritesWhatOneThreadWrites) {
    Load(60);
    const TScanPlan oneThread{.Threads = 1};
    const TScanPlan plans[] = {
        {.Threads = 3, .BatchSlots = 1},
        {.Threads = 2, .BatchSlots = 4},
        {.Threads = 4, .BatchSlots = 7, .BatchTextBytes = 64}, // a batch ends after each long choice text
        {.Threads = 1, .BatchSlots = 5, .BatchTextBytes = 64},
    };
    for (const TOutputFormat format : kTypedFormats) {
        for (const std::string entry : {"Mixed", "Mixed=A", "Mixed=D"}) {
            const TOutcome expected = Run(format, entry, &oneThread);
            ASSERT_FALSE(expected.Bytes.empty()) << entry;
            EXPECT_GT(expected.Rejected, 0) << entry;
            for (const TScanPlan& plan : plans) {
                const TOutcome got = Run(format, entry, &plan);
                const std::string where = std::string(format.Word()) + " " + entry + " threads " +
                                          std::to_string(plan.Threads) + " batch " +
                                          std::to_string(plan.BatchSlots);
                EXPECT_EQ(got.Bytes, expected.Bytes) << where;
                EXPECT_EQ(got.Messages, expected.Messages) << where;
                EXPECT_EQ(got.Records, expected.Records) << where;
                EXPECT_EQ(got.Rejected, expected.Rejected) << where;
            }
        }
    }
}

// The rows of all records of the mixed form are what each record holds, deleted flags included: the threaded
// scan is compared with known values here, not only with itself.
TEST_F(TypedScanTest, ThreadedJsonLinesHoldEachRecordInPlace) {
    Load(12);
    const TScanPlan plan{.Threads = 3, .BatchSlots = 2};
    const TOutcome got = Run(TOutputFormat::Jsonl, "Mixed=A", &plan);
    const std::string lines = got.Bytes.substr(0, got.Bytes.find("--- "));
    std::vector<std::string> split;
    for (std::size_t start = 0, end = 0; (end = lines.find('\n', start)) != std::string::npos;
         start = end + 1) {
        split.push_back(lines.substr(start, end - start));
    }
    ASSERT_EQ(split.size(), 12u);
    EXPECT_EQ(split[0], "{\"Label\":\"rec \\\"0\\\"\\\\\",\"Count\":-500,\"Amount\":-3,\"Ratio\":0,"
                        "\"Day\":null,\"At\":\"09:30:15\",\"Kind\":\"plain\",\"_deleted\":false}");
    EXPECT_EQ(split[3].substr(split[3].size() - 16), "\"_deleted\":true}");
    EXPECT_NE(split[11].find("\"Label\":\"rec \\\"11\\\"\\\\\""), std::string::npos);
    EXPECT_NE(got.Bytes.find("{\"form_name\":\"Mixed\",\"file_name\":\"Mixed.jsonl\",\"record\":2,\"field_"
                             "name\":\"At\",\"stored_text\":\"250000\","
                             "\"reason\":\"no time of day\"}"),
              std::string::npos)
        << got.Bytes;
}

// A preview takes the first records of the selection whatever plan is asked for, in every typed format.
TEST_F(TypedScanTest, ARecordLimitStopsAfterItsRecords) {
    Load(60);
    const TScanPlan threads{.Threads = 3, .BatchSlots = 4};
    const TOutcome whole = Run(TOutputFormat::Jsonl, "Mixed", &threads);
    const TOutcome preview = Run(TOutputFormat::Jsonl, "Mixed", &threads, 5);
    EXPECT_EQ(preview.Records, 5);
    std::size_t fifth = 0;
    for (int i = 0; i < 5; ++i) {
        fifth = whole.Bytes.find('\n', fifth) + 1;
    }
    EXPECT_EQ(preview.Bytes.substr(0, fifth), whole.Bytes.substr(0, fifth));
    EXPECT_EQ(preview.Bytes.substr(fifth, 4), "--- ") << "no sixth record, then the rejected values";
    for (const TOutputFormat format : {TOutputFormat::PostgreSql, TOutputFormat::Sqlite}) {
        EXPECT_EQ(Run(format, "Mixed", &threads, 5).Records, 5) << format.Word();
    }
}

// A cancel asked during the scan of a large form ends the run on every plan, and nothing is committed.
TEST_F(TypedScanTest, ACancelDuringTheScanStopsTheWorkersAndKeepsNothing) {
    Load(3 * 4096 + 10);
    const TScanPlan plans[] = {{.Threads = 1}, {.Threads = 3, .BatchSlots = 64}};
    for (const TOutputFormat format : kTypedFormats) {
        for (const TScanPlan& plan : plans) {
            const TOutcome got = Run(format, "Mixed", &plan, 0, 1);
            EXPECT_TRUE(got.Summary.Cancelled) << format.Word();
            EXPECT_EQ(got.Bytes, "") << format.Word() << " threads " << plan.Threads;
        }
    }
}

} // namespace
} // namespace corvane
