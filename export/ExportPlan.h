#pragma once
// The plan of an export run: which forms, with which records, under which file stems.
#include "database/DEInfoRec.h"

#include <map>
#include <string>
#include <vector>

namespace corvane {

struct TPlanItem {
    // The catalogue's form record; nullptr for an entry that named no form (the run reports it).
    TFormRec* Form = nullptr;
    char Selection = 'L'; // 'L' live, 'D' deleted, 'A' all; any other letter takes no record
    // The form as the user knows it, for messages: its name ("Customers"), or what the user typed when it
    // named no form.
    std::string Label;
    // The stem of its file name as the user wrote it ("customers" for an entry typed so); empty: the form's
    // name. Either way it is made safe and unique within the run.
    std::string Stem;
};
using TExportPlan = std::vector<TPlanItem>;

// A user's entry resolved against the catalogue: an exact form name wins (so "Sales=Q3" is that form when
// it exists); otherwise "NAME=x" is the form NAME with selection letter x upper-cased ('L' when nothing
// follows the "="). An entry without a selection letter takes defaultSelection. Form is nullptr when
// nothing matches. The item's Stem is the name part as written.
TPlanItem ResolveFormEntry(const TDEInfoRec& database, const std::string& entry, char defaultSelection = 'L');

// The forms the window lists, in the list's order: "users" and variant levels of 2 or more never, system
// forms only while DEPath is set (their lines carry one leading blank).
std::vector<const TFormRec*> ListedForms(const TDEInfoRec& database);
// The line the window shows for a listed form.
std::string FormListLine(const TFormRec& form);

// The plan item of a list line: the listed form whose line it is. occurrence picks among listed forms of
// the same line (0 the first in list order), so that two forms of one name are two items.
TPlanItem PlanItemOfLine(const TDEInfoRec& database, const std::string& line, char selection,
                         int occurrence = 0);

// The listed forms by their list line, in list order among equal lines: PlanItemOfLine for many lines
// without listing the forms again for each.
using TFormsByLine = std::multimap<std::string, TFormRec*>;
TFormsByLine ListedFormsByLine(const TDEInfoRec& database);
TPlanItem PlanItemOfLine(const TFormsByLine& forms, const std::string& line, char selection,
                         int occurrence = 0);

// A form that the plan of every form leaves out, and why.
struct TLeftOutForm {
    const TFormRec* Form = nullptr;
    std::string Reason; // "a system form; -f Users exports it", "no definition; give the DataEase ..."
    // A form whose records may be the user's own (a form named "Users" that holds records, a form without a
    // definition that DataEase does not keep for itself): the check counts it as a finding. The system forms
    // DataEase keeps and variants (whose base form exports their records) are information.
    bool Finding = false;
};

// The plan of "every form": the listed forms in list order with selection. A system form whose definition
// can be found neither in DEPath nor beside the database is left out too. Every form of the catalogue that
// the plan leaves out is named in leftOut (when given), in catalogue order, with the reason.
TExportPlan PlanOfEveryForm(const TDEInfoRec& database, char selection,
                            std::vector<TLeftOutForm>* leftOut = nullptr);

} // namespace corvane
