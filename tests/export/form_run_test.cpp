// The one way into a form's run: the database's settings read once and never fatal, the facts found about a
// form before its scan, and the check made from them (the export's warnings come from the same facts).

#include "database/DEInfoRec.h"
#include "export/Check.h"
#include "export/ExportRun.h"
#include "export/FormRun.h"
#include "tools/testwriter/TestWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace corvane {
namespace {

namespace tw = testwriter;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct TQuiet final : IExportObserver {
    std::vector<std::string> Messages;
    void Message(const std::string& line) override { Messages.push_back(line); }
};

void Load(TDEInfoRec& db, const tw::TempDir& dir) {
    db.SetDirectory(dir.Dir());
    db.SetDictionaryName("RDRRAAAA.DBM");
    db.Load();
}

tw::FormSpec Dates() {
    return {.Name = "Dates",
            .Fields = {tw::TextField("Label", 4), tw::SixCharDate("Day")},
            .Records = {{.Values = {{"Label", "a"}, {"Day", "010197"}}}}};
}

// A "Configuration" data file that is fine, too short for the cutoff, or missing: the settings say so and
// never throw; the date order falls back to 'B' only when it could not be read.
TEST(RunSettings, AConfigurationFileThatCannotBeReadCostsTheSettingsNotTheRun) {
    const struct {
        int Version;
        std::optional<std::uintmax_t> CutTo; // nullopt: as written; 0: removed
        bool DateOrderRead, CutoffRead;
        const char* Error;
    } cases[] = {
        {3, std::nullopt, true, true, ""},
        {5, std::nullopt, true, true, ""},
        {3, 130, true, false, "Read beyond end of file"},
        {5, 200, true, false, "Read beyond end of file"},
        {3, 0, false, false, "File not found"},
        {5, 0, false, false, "File not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Version << " cut to " << c.CutTo.value_or(999));
        tw::TempDir dir;
        tw::WriteDatabase(dir.Path(),
                          {.Version = c.Version,
                           .Forms = {Dates()},
                           .Configuration = tw::ConfigurationSpec{.DateOrder = 1, .CenturyCutoff = 30}});
        if (c.CutTo == 0U) {
            fs::remove(dir / "CONFIGUR.DBM");
        } else if (c.CutTo) {
            fs::resize_file(dir / "CONFIGUR.DBM", *c.CutTo);
        }
        TDEInfoRec db;
        Load(db, dir);
        const TRunSettings settings = ReadRunSettings(db);
        EXPECT_EQ(settings.DateOrderRead, c.DateOrderRead);
        EXPECT_EQ(settings.CenturyCutoffRead, c.CutoffRead);
        EXPECT_EQ(settings.StoredDateOrder, c.Version == 3 && c.DateOrderRead ? 'A' : 'B');
        EXPECT_EQ(settings.ConfigurationFile, "CONFIGUR.DBM");
        EXPECT_THAT(settings.Error, HasSubstr(c.Error));
        EXPECT_EQ(settings.Warning().empty(), settings.Error.empty());

        // The export goes on and says it once; a six-character date is "Error" in the delimited text.
        TExportOptions options;
        options.Destination = (dir / "out").string();
        fs::create_directories(options.Destination);
        TQuiet observer;
        const TRunResult run = RunExport(db, PlanOfEveryForm(db, 'L'), options, observer);
        EXPECT_EQ(run.Summary.Failed, 0U);
        EXPECT_EQ(run.Summary.SettingsWarning, settings.Warning());
        const std::string csv = tw::ReadFileText(dir / "out" / "Dates.csv");
        EXPECT_THAT(csv, HasSubstr(c.CutoffRead ? "01/01/1997" : "\"a\",Error"));

        // The check reports it as a finding, and the date as a value the typed formats reject.
        const TDatabaseCheck check = CheckDatabase(db);
        EXPECT_EQ(check.Findings() > 0, !c.CutoffRead);
        ASSERT_EQ(check.Forms.size(), 1U);
        const std::vector<TRejectFinding>& rejected = check.Forms[0].Findings.Rejected;
        EXPECT_EQ(rejected.size(), c.CutoffRead ? 0U : 1U);
        if (!rejected.empty()) {
            EXPECT_EQ(rejected[0].Samples, std::vector<std::string>{"010197"});
            EXPECT_THAT(rejected[0].Reason, HasSubstr("the century cutoff could not be read"));
            EXPECT_THAT(rejected[0].Reason, HasSubstr(c.Error));
        }
    }
}

// Slots past the count, a field of unknown type and one past the record length: found before the scan,
// warned about by the export and reported by the check with the same words.
TEST(FormFindings, PastTheCountUnknownTypesAndFieldsPastTheRecord) {
    tw::TempDir dir;
    tw::FormSpec form{.Name = "Stale",
                      .RecordLength = 12,
                      .RecordCount = 2,
                      .Fields = {tw::TextField("Name", 5),
                                 {.Name = "Odd", .Type = 7, .Length = 3, .Size = 3},
                                 tw::TextField("Tail", 6)}};
    for (const char* name : {"a", "b", "c"}) {
        form.Records.push_back({.Values = {{"Name", name}, {"Odd", tw::RawValue{{'X', 'Y', 'Z'}}}}});
    }
    form.Records.push_back({.Deleted = true, .Values = {{"Name", "gone"}}});
    tw::WriteDatabase(dir.Path(), {.Version = 5, .Forms = {form}});
    TDEInfoRec db;
    Load(db, dir);
    TFormRec& stale = *db.FindForm("Stale");
    for (const bool beyond : {false, true}) {
        const TPreparedForm prepared = PrepareForm(stale, TValueContext{}, false, beyond);
        const TFormFindings& f = prepared.Findings;
        EXPECT_EQ(f.SlotsHeld, 4);
        EXPECT_EQ(f.PastCount, 2);
        EXPECT_EQ(f.PastCountLive, 1);
        EXPECT_EQ(prepared.SlotsToScan, beyond ? 4 : 2);
        ASSERT_EQ(f.Fields.size(), 2U);
        EXPECT_EQ(f.Fields[0].Field, "Odd");
        EXPECT_FALSE(f.Fields[0].Finding);
        EXPECT_EQ(f.Fields[1].Field, "Tail");
        EXPECT_TRUE(f.Fields[1].Finding);
        EXPECT_THAT(
            FindingWarnings("Stale", f, beyond),
            ::testing::ElementsAre(HasSubstr(beyond ? "they were exported" : "--beyond-count exports them"),
                                   HasSubstr("unknown type 7"), HasSubstr("past the record length")));
    }
    TExportOptions options;
    options.Destination = (dir / "out").string();
    fs::create_directories(options.Destination);
    TQuiet observer;
    RunExport(db, PlanOfEveryForm(db, 'L'), options, observer);
    EXPECT_EQ(tw::ReadFileText(dir / "out" / "Stale.csv"),
              "Name,Odd,Tail\r\n\"a\",\"XYZ\",\"\"\r\n\"b\",\"XYZ\",\"\"\r\n");
    options.BeyondCount = true;
    RunExport(db, PlanOfEveryForm(db, 'L'), options, observer);
    EXPECT_THAT(tw::ReadFileText(dir / "out" / "Stale.csv"), HasSubstr("\"c\",\"XYZ\""));

    const TDatabaseCheck check = CheckDatabase(db);
    ASSERT_EQ(check.Forms.size(), 1U);
    EXPECT_EQ(check.Forms[0].Findings.Live, 2);
    EXPECT_TRUE(check.Forms[0].AnyFinding());
}

// The sample databases hold nothing the check finds: their system forms and their field of unknown type are
// information.
TEST(Check, TheSamplesCheckClean) {
    for (const char* sample : {"v3", "v5", "v6", "v7"}) {
        SCOPED_TRACE(sample);
        TDEInfoRec db;
        db.SetDirectory(std::string(CORVANE_SOURCE_DIR) + "/examples/" + sample + "/");
        db.SetDictionaryName("RDRRAAAA.DBM");
        db.Load();
        const TDatabaseCheck check = CheckDatabase(db);
        EXPECT_EQ(check.Findings(), 0U);
        EXPECT_FALSE(check.Forms.empty());
        EXPECT_TRUE(check.Settings.Error.empty());
    }
}

} // namespace
} // namespace corvane
