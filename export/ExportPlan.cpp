#include "export/ExportPlan.h"

#include "database/Errors.h"
#include "export/DataFile.h"
#include "text/TextUtils.h"

#include <algorithm>
#include <cerrno>

namespace corvane {

namespace {

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

TPlanItem ResolveFormEntry(const TDEInfoRec& database, const std::string& entry, char defaultSelection) {
    TPlanItem item;
    item.Label = entry;
    item.Selection = defaultSelection;
    if (TFormRec* exact = database.FindFormExactFirst(entry)) {
        item.Form = exact;
        item.Label = exact->Name;
        item.Stem = entry;
        return item;
    }
    // "NAME=x": the name part may itself hold "=", so the longest name part that is a form wins; with none,
    // the part before the first "=" names the form, as the entry's plain reading has it.
    for (std::size_t eq = entry.rfind('='); eq != std::string::npos;
         eq = eq == 0 ? std::string::npos : entry.rfind('=', eq - 1)) {
        TFormRec* form = database.FindFormExactFirst(std::string_view(entry).substr(0, eq));
        const bool first = entry.find('=') == eq;
        if (form != nullptr || first) {
            item.Form = form;
            item.Selection = eq + 1 < entry.size() ? UpperAscii(entry[eq + 1]) : kSelectLive;
            if (form != nullptr) {
                item.Label = form->Name;
                item.Stem = entry.substr(0, eq);
            }
            return item;
        }
    }
    return item;
}

std::vector<const TFormRec*> ListedForms(const TDEInfoRec& database) {
    std::vector<const TFormRec*> forms;
    for (const TFormRec* form = database.FirstForm(); form != nullptr; form = form->Next.get()) {
        if (UpperCaseAscii(form->Name) == "USERS" || form->VariantLevel >= 2 ||
            (form->SystemForm && database.GetDEPath().empty())) {
            continue;
        }
        forms.push_back(form);
    }
    // The check list orders its lines alphabetically without regard to case; lines of system forms begin with
    // a blank and so come first.
    std::stable_sort(forms.begin(), forms.end(), [](const TFormRec* a, const TFormRec* b) {
        return CompareNameKeys(FormListLine(*a), FormListLine(*b)) < 0;
    });
    return forms;
}

std::string FormListLine(const TFormRec& form) {
    return form.SystemForm ? " " + form.Name : form.Name;
}

TFormsByLine ListedFormsByLine(const TDEInfoRec& database) {
    TFormsByLine forms;
    for (const TFormRec* form : ListedForms(database)) {
        forms.emplace(FormListLine(*form), const_cast<TFormRec*>(form));
    }
    return forms;
}

TPlanItem PlanItemOfLine(const TFormsByLine& forms, const std::string& line, char selection, int occurrence) {
    TPlanItem item;
    item.Label = line;
    item.Selection = selection;
    auto [first, last] = forms.equal_range(line);
    for (; first != last; ++first) {
        if (occurrence-- == 0) {
            item.Form = first->second;
            item.Label = first->second->Name;
            break;
        }
    }
    return item;
}

TPlanItem PlanItemOfLine(const TDEInfoRec& database, const std::string& line, char selection,
                         int occurrence) {
    return PlanItemOfLine(ListedFormsByLine(database), line, selection, occurrence);
}

namespace {

std::string NoDefinition(const std::string& error) {
    return "its definition is found neither in the DataEase program directory nor beside the database (" +
           error + "); --depath DIR includes it";
}

// A form that DataEase keeps for itself: one of its named system forms, its object catalogue or a form whose
// name begins with "$".
bool KeptByDataEase(const TFormRec& form) {
    return !SystemFormStem(form.Name).empty() || form.Name == "Application Objects" ||
           form.Name == "Dictionary" || (!form.Name.empty() && form.Name[0] == '$');
}

// Why the list leaves form out (ListedForms), or "" when it lists it.
TLeftOutForm NotListed(const TDEInfoRec& database, const TFormRec& form) {
    const std::string exports = "; -f " + form.Name + " exports it";
    if (UpperCaseAscii(form.Name) == "USERS") {
        // Its records may be the user's own: a finding when it holds any.
        return {&form, "a system form" + exports, form.RecordCount > 0};
    }
    if (form.VariantLevel >= 2) {
        return {&form, "a variant of level " + std::to_string(form.VariantLevel) + exports, false};
    }
    if (form.SystemForm && database.GetDEPath().empty()) {
        if (KeptByDataEase(form)) {
            return {&form,
                    "a system form, whose definition is in the DataEase program directory; --depath DIR "
                    "includes it",
                    false};
        }
        return {&form, "no definition; give the DataEase program directory (--depath DIR)", true};
    }
    return {};
}

} // namespace

TExportPlan PlanOfEveryForm(const TDEInfoRec& database, char selection, std::vector<TLeftOutForm>* leftOut) {
    TExportPlan plan;
    if (leftOut != nullptr) {
        for (const TFormRec* form = database.FirstForm(); form != nullptr; form = form->Next.get()) {
            if (TLeftOutForm out = NotListed(database, *form); out.Form != nullptr) {
                leftOut->push_back(std::move(out));
            }
        }
    }
    for (const TFormRec* listed : ListedForms(database)) {
        auto* form = const_cast<TFormRec*>(listed);
        if (form->SystemForm) {
            // A system form's definition lives in the DataEase program directory, which a machine without
            // DataEase does not have; such a form is left out of "every form" rather than failing.
            try {
                form->GetFields();
            } catch (const EInOutError& error) {
                if (error.ErrorCode() != ENOENT && error.ErrorCode() != ENOTDIR) {
                    throw;
                }
                if (leftOut != nullptr) {
                    leftOut->push_back({form, NoDefinition(DescribeError(error)), !KeptByDataEase(*form)});
                }
                continue;
            } catch (const EDELibError& error) {
                if (leftOut != nullptr) {
                    leftOut->push_back({form, NoDefinition(error.what()), !KeptByDataEase(*form)});
                }
                continue;
            }
        }
        plan.push_back({form, selection, form->Name, {}});
    }
    return plan;
}

} // namespace corvane
