// The C++ half of the Python module "corvane" (imported as corvane._corvane; the package's __init__.py
// builds the public classes on it). Every C++ exception is turned into a Python one here; the interpreter's
// lock is released while files are read and values decoded, and each database is guarded by a lock of its own
// so that threads sharing one never meet inside the library.

#include "python/FormReader.h"

#include "database/DatabaseList.h"
#include "database/Errors.h"
#include "database/OpenDatabase.h"
#include "export/Check.h"
#include "export/ExportRun.h"
#include "formats/Formats.h"
#include "text/ByteWords.h"
#include "text/Calendar.h"
#include "text/TextUtils.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <datetime.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>

namespace py = pybind11;

namespace corvane::python {

namespace {

// The module's own failures that are not the library's: a closed database, a form that does not exist.
class EModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EFormNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

PyObject* gError = nullptr;
PyObject* gDatabaseError = nullptr;
PyObject* gFormNotFoundError = nullptr;
PyObject* gDataFileWarning = nullptr;
PyObject* gExportWarning = nullptr;
PyObject* gRejectedValueWarning = nullptr;

py::object FsDecode(const std::string& path) {
    return py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(path.data(), path.size()));
}

py::str Utf8(std::string_view text) {
    return py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(text.data(), text.size(), "replace"));
}

void SetInOutError(const EInOutError& e) {
    if (e.ErrorCode() == kIOReadBeyondEnd) {
        // A file shorter than its own contents say: the database is damaged, not unreachable.
        PyErr_SetString(gDatabaseError, DescribeError(e).c_str());
        return;
    }
    py::object fileName = e.FileName().empty() ? py::none() : FsDecode(e.FileName());
    // OSError picks the subclass of the code (FileNotFoundError, IsADirectoryError ...).
    py::tuple args = py::make_tuple(e.ErrorCode(), Utf8(e.what()), fileName);
    PyErr_SetObject(PyExc_OSError, args.ptr());
}

void TranslateException(std::exception_ptr error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const py::error_already_set&) {
        throw;
    } catch (const py::builtin_exception&) {
        throw;
    } catch (const EInOutError& e) {
        SetInOutError(e);
    } catch (const EFormNotFound& e) {
        PyErr_SetString(gFormNotFoundError, e.what());
    } catch (const EDatabaseError& e) {
        PyErr_SetString(gDatabaseError, e.what());
    } catch (const EDELibError& e) {
        PyErr_SetString(gDatabaseError, e.what());
    } catch (const ERangeError& e) {
        PyErr_SetString(gDatabaseError, e.what());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::invalid_argument& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const std::exception& e) {
        PyErr_SetString(gError, e.what());
    }
}

// Runs reading, which may throw the library's errors, and names the form in those that do not name a file.
template <class F> auto NamingForm(const std::string& formName, F&& reading) {
    try {
        return reading();
    } catch (const EDELibError& e) {
        throw EDatabaseError("form " + formName + ": " + e.what());
    } catch (const ERangeError& e) {
        throw EDatabaseError("form " + formName + ": " + e.what());
    }
}

char SelectionOf(const std::string& records) {
    if (const auto selection = SelectionByName(records)) {
        return *selection;
    }
    throw std::invalid_argument("records must be \"live\", \"deleted\" or \"all\", not \"" + records + "\"");
}

struct TDatabaseState {
    std::mutex Lock;
    std::unique_ptr<TDEInfoRec> Database; // nullptr once closed
    std::string Path;
    std::uint8_t Version = 0;
    TCodePage NameCodePage = TCodePage::Cp437; // names, field names and choices are decoded with it
};

// ---------------------------------------------------------------------------------------------------------
// Column buffers to Python objects (the interpreter's lock held).

template <class TValues> py::array VectorArray(TValues&& values, py::dtype dtype) {
    using TOwned = std::remove_reference_t<TValues>;
    auto* owned = new TOwned(std::move(values));
    py::capsule owner(owned, [](void* p) { delete static_cast<TOwned*>(p); });
    const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(owned->size())};
    const std::vector<py::ssize_t> strides{static_cast<py::ssize_t>(sizeof(typename TOwned::value_type))};
    return py::array(dtype, shape, strides, owned->data(), owner);
}

// The mask of the empty values of a column of values and empty values only: its states as they stand.
py::array MaskOf(TColumnBuffer& column) {
    static_assert(static_cast<int>(TCellState::Value) == 0 && static_cast<int>(TCellState::Null) == 1);
    return VectorArray(std::move(column.States), py::dtype("bool"));
}

// A new str of a UTF-8 text. Most texts are ASCII: those are copied straight into a one-byte str, without
// the decoder's pass over them.
PyObject* TextObject(std::string_view text) {
    if (AsciiPrefix(text) != text.size()) {
        return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    }
    PyObject* object = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
    if (object != nullptr && !text.empty()) {
        std::memcpy(PyUnicode_1BYTE_DATA(object), text.data(), text.size());
    }
    return object;
}

// Makes the Python objects of the cells of one column: one per cell, but one per choice and per time of day.
class TCellObjects {
public:
    TCellObjects(const TColumnBuffer& column, bool raw)
        : kind_(column.Kind), raw_(raw), choice_(column.ValueKind == TValueKind::Choice) {}

    // A new reference to the object of the cell of column (of this maker's column) at row; nullptr with the
    // Python error set when it cannot be made.
    PyObject* Make(const TColumnBuffer& column, std::size_t row) {
        switch (column.States[row]) {
        case TCellState::Null:
            return py::none().release().ptr();
        case TCellState::WholeReal:
            return PyLong_FromDouble(std::bit_cast<double>(column.Integers[row]));
        case TCellState::Text:
            return TextObject(column.TextOf(row));
        case TCellState::Value:
            break;
        }
        switch (kind_) {
        case TColumnKind::Integer:
            return PyLong_FromLongLong(column.Integers[row]);
        case TColumnKind::Real:
            return PyFloat_FromDouble(column.Reals[row]);
        case TColumnKind::Date: {
            const TCivilDate date = CivilFromDays(column.Integers[row]);
            return PyDate_FromDate(static_cast<int>(date.Year), date.Month, date.Day);
        }
        case TColumnKind::Time:
            return Time(column.Integers[row]);
        case TColumnKind::Text: {
            const std::string_view text = column.TextOf(row);
            if (raw_) {
                return PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
            }
            return choice_ ? Choice(text) : TextObject(text);
        }
        }
        return nullptr;
    }

private:
    struct THash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    // Choices repeat a few texts: one object each.
    PyObject* Choice(std::string_view text) {
        auto it = choices_.find(text);
        if (it == choices_.end()) {
            PyObject* made = TextObject(text);
            if (made == nullptr) {
                return nullptr;
            }
            it = choices_.emplace(std::string(text), py::reinterpret_steal<py::object>(made)).first;
        }
        return it->second.inc_ref().ptr();
    }

    // A time of day is one of 86400 values: each made once and shared by its cells.
    PyObject* Time(std::int64_t seconds) {
        constexpr std::size_t kSecondsOfDay = 86400;
        if (times_.empty()) {
            times_.resize(kSecondsOfDay);
        }
        py::object& time = times_[static_cast<std::size_t>(seconds) % kSecondsOfDay];
        if (!time) {
            const int t = static_cast<int>(seconds);
            PyObject* made = PyTime_FromTime(t / 3600, t / 60 % 60, t % 60, 0);
            if (made == nullptr) {
                return nullptr;
            }
            time = py::reinterpret_steal<py::object>(made);
        }
        return time.inc_ref().ptr();
    }

    TColumnKind kind_;
    bool raw_;
    bool choice_;
    std::unordered_map<std::string, py::object, THash, std::equal_to<>> choices_;
    std::vector<py::object> times_;
};

// A new object array of rows cells, each nullptr (NumPy's zeroed memory: untouched until written).
py::array NewObjects(std::size_t rows) {
    return py::array(py::dtype("object"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows)});
}

// cells with room for rows cells: the ones added are nullptr, the ones beyond rows dropped.
void ResizeObjects(py::array& cells, std::size_t rows) {
    const auto before = static_cast<std::size_t>(cells.size());
    if (rows < before) {
        auto** data = static_cast<PyObject**>(cells.mutable_data());
        for (std::size_t i = rows; i < before; ++i) {
            Py_CLEAR(data[i]);
        }
    }
    if (rows != before) {
        cells.resize(std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows)}, false);
    }
    if (rows > before) {
        // NumPy fills the cells it adds with an object of its own.
        auto** data = static_cast<PyObject**>(cells.mutable_data());
        for (std::size_t i = before; i < rows; ++i) {
            Py_CLEAR(data[i]);
        }
    }
}

// Makes the objects of the text and time columns on the reading thread, batch by batch while the workers
// decode the batches after it, and of the other columns the texts that stand for a date or time.
class TObjectTaker final : public IRowsTaker {
public:
    explicit TObjectTaker(bool raw) : raw_(raw) {}

    void Start(const TRecordBatch& batch, std::size_t rows) override {
        py::gil_scoped_acquire gil;
        rows_ = rows;
        makers_.clear();
        cells_.clear();
        for (const TColumnBuffer& column : batch.Columns) {
            makers_.emplace_back(column, raw_);
            cells_.push_back(Whole(column) ? py::object(NewObjects(rows)) : py::object());
            spares_.push_back(Spared(column) ? py::object(NewObjects(rows)) : py::object());
        }
    }

    void Take(const TRecordBatch& part, std::size_t firstRow) override {
        // Taken while the database's own lock is held, as the export run's cancel check does: whoever waits
        // for a database's lock has released the interpreter's first.
        py::gil_scoped_acquire gil;
        for (std::size_t c = 0; c < part.Columns.size(); ++c) {
            const TColumnBuffer& column = part.Columns[c];
            const bool whole = Whole(column);
            if (!whole && !column.AnyText) {
                continue;
            }
            if (!cells_[c]) {
                cells_[c] = NewObjects(rows_);
            }
            auto cells = py::reinterpret_borrow<py::array>(cells_[c]);
            if (firstRow + column.Rows() > static_cast<std::size_t>(cells.size())) {
                // A data file that grew while it was read.
                ResizeObjects(cells, firstRow + column.Rows());
            }
            auto** data = static_cast<PyObject**>(cells.mutable_data()) + firstRow;
            PyObject** spare = nullptr;
            if (spares_[c]) {
                auto spares = py::reinterpret_borrow<py::array>(spares_[c]);
                if (firstRow + column.Rows() > static_cast<std::size_t>(spares.size())) {
                    ResizeObjects(spares, firstRow + column.Rows());
                }
                spare = static_cast<PyObject**>(spares.mutable_data()) + firstRow;
            }
            for (std::size_t r = 0; r < column.Rows(); ++r) {
                if (whole || column.States[r] == TCellState::Text) {
                    PyObject* cell = makers_[c].Make(column, r);
                    if (cell == nullptr) {
                        throw py::error_already_set();
                    }
                    data[r] = cell; // each cell is made once, in a new array or one made longer
                    if (spare != nullptr) {
                        Py_INCREF(cell);
                        spare[r] = cell;
                    }
                }
            }
        }
    }

    // The copy of column c's object array made beside it, for a frame to take as its own (None when there is
    // none): copied here, while each object is at hand, rather than one object after another later.
    py::object Spare(std::size_t c, std::size_t rows) {
        if (c >= spares_.size() || !spares_[c]) {
            return py::none();
        }
        auto spare = py::reinterpret_steal<py::array>(spares_[c].release());
        ResizeObjects(spare, rows);
        return spare;
    }

    // The object array of column c of batch (whose rows it holds; the interpreter's lock held): the cells
    // made batch by batch, and the others made now.
    py::array Objects(std::size_t c, const TColumnBuffer& column) {
        const bool made = c < cells_.size() && cells_[c];
        py::array cells =
            made ? py::reinterpret_steal<py::array>(cells_[c].release()) : NewObjects(column.Rows());
        ResizeObjects(cells, column.Rows());
        // A read that gave no batch made no makers.
        TCellObjects own(column, raw_);
        TCellObjects& maker = c < makers_.size() ? makers_[c] : own;
        auto** data = static_cast<PyObject**>(cells.mutable_data());
        for (std::size_t i = 0; i < column.Rows(); ++i) {
            if (data[i] == nullptr) {
                data[i] = maker.Make(column, i);
                if (data[i] == nullptr) {
                    throw py::error_already_set();
                }
            }
        }
        return cells;
    }

private:
    static bool Whole(const TColumnBuffer& column) {
        return column.Kind == TColumnKind::Text || column.Kind == TColumnKind::Time;
    }
    // Texts as str (the stored bytes stay with the copy that a frame makes of them) and times.
    bool Spared(const TColumnBuffer& column) const {
        return column.Kind == TColumnKind::Time || (column.Kind == TColumnKind::Text && !raw_);
    }

    bool raw_;
    std::size_t rows_ = 0;
    std::vector<TCellObjects> makers_;
    std::vector<py::object> cells_;  // by column: the object array being made, or none
    std::vector<py::object> spares_; // by column: its copy being made, or none
};

bool IsObjectVector(const py::array& cells) {
    return cells.dtype().kind() == 'O' && cells.ndim() == 1 &&
           (cells.size() <= 1 || cells.strides(0) == static_cast<py::ssize_t>(sizeof(PyObject*)));
}

// A copy of a one-dimensional object array of texts with na in place of each None, that pandas takes as its
// string array's cells as they are; None when a cell holds anything but a str or None (the stored bytes).
py::object StringCells(const py::array& cells, const py::object& na) {
    if (!IsObjectVector(cells)) {
        return py::none();
    }
    const auto rows = static_cast<std::size_t>(cells.size());
    py::array copy = NewObjects(rows);
    auto* const* from = static_cast<PyObject* const*>(cells.data());
    auto** to = static_cast<PyObject**>(copy.mutable_data());
    for (std::size_t i = 0; i < rows; ++i) {
        PyObject* cell = from[i];
        if (cell == Py_None) {
            cell = na.ptr();
        } else if (!PyUnicode_CheckExact(cell)) {
            return py::none();
        }
        Py_INCREF(cell);
        to[i] = cell;
    }
    return copy;
}

// cells (an object array of str and None, made by this module) with na in place of each None.
py::array NaInPlace(py::array cells, const py::object& na) {
    if (!IsObjectVector(cells)) {
        throw std::invalid_argument("na_in_place takes a one-dimensional object array");
    }
    auto** data = static_cast<PyObject**>(cells.mutable_data());
    for (py::ssize_t i = 0; i < cells.size(); ++i) {
        if (data[i] == Py_None) {
            Py_INCREF(na.ptr());
            Py_SETREF(data[i], na.ptr());
        }
    }
    return cells;
}

// Nanoseconds since 1970-01-01 of days (int64, NaT kept), for datetime64[ns]; None when a day lies outside
// that type's range (1677-09-22 to 2262-04-11).
py::object DatesNs(const py::array_t<std::int64_t, py::array::c_style>& days) {
    constexpr std::int64_t kFirstDay = -106751;
    constexpr std::int64_t kLastDay = 106750;
    constexpr std::int64_t kNsPerDay = std::int64_t{86400} * 1000000000;
    const auto rows = static_cast<std::size_t>(days.size());
    const std::int64_t* from = days.data();
    TRowVector<std::int64_t> ns(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        const std::int64_t day = from[i];
        if (day == INT64_MIN) {
            ns[i] = INT64_MIN;
        } else if (day < kFirstDay || day > kLastDay) {
            return py::none();
        } else {
            ns[i] = day * kNsPerDay;
        }
    }
    return VectorArray(std::move(ns), py::dtype("int64"));
}

// A list of (name, kind, data, mask, spare) per column: data a NumPy array (int64, float64, int64 days for
// dates with NaT for none, or objects), mask a boolean array of the empty values or None, spare a copy of
// an object array of texts (str and None only) or times, or None.
py::list BatchToPython(TRecordBatch& batch, TObjectTaker& objects) {
    py::list columns;
    for (std::size_t c = 0; c < batch.Columns.size(); ++c) {
        TColumnBuffer& column = batch.Columns[c];
        py::object data;
        py::object mask = py::none();
        py::object spare = py::none();
        if (column.Kind == TColumnKind::Integer && !column.AnyWholeReal) {
            mask = MaskOf(column);
            data = VectorArray(std::move(column.Integers), py::dtype("int64"));
        } else if (column.Kind == TColumnKind::Real) {
            mask = MaskOf(column);
            data = VectorArray(std::move(column.Reals), py::dtype("float64"));
        } else if (column.Kind == TColumnKind::Date && !column.AnyText) {
            data = VectorArray(std::move(column.Integers), py::dtype("int64"));
        } else {
            data = objects.Objects(c, column);
            spare = objects.Spare(c, column.Rows());
        }
        columns.append(
            py::make_tuple(Utf8(column.Name), std::string(PythonKindName(column.Kind)), data, mask, spare));
        // Released column by column, so the buffers and the objects made of them are not all held at once.
        column = TColumnBuffer{};
    }
    if (batch.WithDeleted) {
        columns.append(py::make_tuple(py::str(std::string(kDeletedColumn)), "bool",
                                      VectorArray(std::move(batch.Deleted), py::dtype("bool")), py::none(),
                                      py::none()));
    }
    return columns;
}

// The batch's rejected values as (record, field, stored text, reason) tuples in row and column order; to be
// taken before BatchToPython, which releases the columns.
py::list RejectedToPython(const TRecordBatch& batch) {
    struct TAt {
        std::size_t Row, Column;
        const TRejectedCell* Cell;
    };
    std::vector<TAt> all;
    for (std::size_t c = 0; c < batch.Columns.size(); ++c) {
        for (const TRejectedCell& cell : batch.Columns[c].Rejected) {
            all.push_back({cell.Row, c, &cell});
        }
    }
    std::sort(all.begin(), all.end(), [](const TAt& a, const TAt& b) {
        return a.Row != b.Row ? a.Row < b.Row : a.Column < b.Column;
    });
    py::list rejected;
    for (const TAt& at : all) {
        rejected.append(py::make_tuple(at.Cell->Record, Utf8(batch.Columns[at.Column].Name),
                                       Utf8(at.Cell->StoredText),
                                       ReasonText(at.Cell->Reason, 0, at.Cell->Detail)));
    }
    return rejected;
}

// The one warning of a form whose values Python's types could not hold.
void WarnRejected(const std::string& form, std::size_t count) {
    if (count == 0) {
        return;
    }
    const std::string text = "form " + form + ": " + std::to_string(count) +
                             (count == 1 ? " value" : " values") +
                             " that the column's type cannot hold became None; Table.rejected lists them";
    if (PyErr_WarnEx(gRejectedValueWarning, text.c_str(), 2) != 0) {
        throw py::error_already_set();
    }
}

void WarnShort(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings) {
        if (PyErr_WarnEx(gDataFileWarning, warning.c_str(), 2) != 0) {
            throw py::error_already_set();
        }
    }
}

// ---------------------------------------------------------------------------------------------------------

struct TEncoding {
    TCodePage CodePage = TCodePage::Cp437;
    bool Raw = false;
};

// Runs f on the open database of state, holding its lock, with the interpreter's lock released.
template <class F> auto WithState(TDatabaseState& state, F&& f) {
    py::gil_scoped_release release;
    std::lock_guard lock(state.Lock);
    if (!state.Database) {
        throw EModuleError("the database " + state.Path + " is closed");
    }
    return f(*state.Database);
}

class TPyDatabase {
public:
    template <class F> auto WithDatabase(F&& f) const { return WithState(*state_, std::forward<F>(f)); }

    TPyDatabase(const std::string& path, const std::string& depath)
        : state_(std::make_shared<TDatabaseState>()) {
        py::gil_scoped_release release;
        TDatabaseLocation location;
        try {
            location = LocateDatabase(path);
        } catch (const EDatabaseLocationError& e) {
            throw EModuleError(e.what());
        }
        auto database = std::make_unique<TDEInfoRec>();
        const std::string dictionary = location.Directory + location.DictionaryName;
        try {
            // No program directory: the module has none that holds the version-7 system forms.
            LoadDatabaseAt(*database, location, {depath, DEPathVariable(), ""});
        } catch (const ERangeError& e) {
            throw EDatabaseError(dictionary + ": " + e.what());
        } catch (const EDELibError& e) {
            throw EDatabaseError(dictionary + ": " + e.what());
        }
        state_->Version = database->GetVersion();
        state_->NameCodePage = DefaultCodePage(database->GetVersion());
        state_->Path = dictionary;
        state_->Database = std::move(database);
    }

    int Version() const { return state_->Version; }
    py::str Name() {
        const std::string name = WithDatabase([](TDEInfoRec& db) { return db.GetDisplayName(); });
        return Utf8(ToUtf8(name, state_->NameCodePage));
    }
    py::object Path() const { return FsDecode(state_->Path); }
    py::object DEPath() {
        return FsDecode(WithDatabase([](TDEInfoRec& db) { return db.GetDEPath(); }));
    }
    bool Closed() const { return state_->Database == nullptr; }
    void Close() {
        py::gil_scoped_release release;
        std::lock_guard lock(state_->Lock);
        state_->Database.reset();
    }

    py::list Forms() {
        struct TFormInfo {
            std::string Name, DataFile;
            int RecordLength, RecordCount, VariantLevel;
            bool SystemForm;
        };
        const std::vector<TFormInfo> forms = WithDatabase([](TDEInfoRec& db) {
            std::vector<TFormInfo> list;
            for (const TFormRec* form = db.FirstForm(); form != nullptr; form = form->Next.get()) {
                list.push_back({form->Name, form->DataFile, form->RecordLength, form->RecordCount,
                                form->VariantLevel, form->SystemForm});
            }
            return list;
        });
        py::list result;
        for (const TFormInfo& f : forms) {
            result.append(py::make_tuple(Utf8(ToUtf8(f.Name, state_->NameCodePage)),
                                         Utf8(ToUtf8(f.DataFile, state_->NameCodePage)), f.RecordLength,
                                         f.RecordCount, f.SystemForm, f.VariantLevel));
        }
        return result;
    }

    py::list Fields(const py::object& formName) {
        struct TFieldInfo {
            std::string Name;
            int Type, Length, SubType, IntDigits;
            std::vector<std::string> Choices;
            bool First, Hidden;
        };
        const auto [label, bytes, utf8] = FormArgument(formName);
        const std::vector<TFieldInfo> fields = WithDatabase([&](TDEInfoRec& db) {
            TFormRec* form = Find(db, label, bytes, utf8);
            return NamingForm(label, [&] {
                std::vector<TFieldInfo> list;
                for (const TFieldRec* f = form->GetFields(); f != nullptr; f = f->Next.get()) {
                    std::vector<std::string> choices;
                    if (f->FieldType == kFieldChoice && f->Choices.size() > 1) {
                        choices.assign(f->Choices.begin() + 1, f->Choices.end());
                    }
                    list.push_back({f->Name, f->FieldType, f->Length, f->SubType, f->IntDigits, choices,
                                    f->Flag3, f->Flag7});
                }
                return list;
            });
        });
        py::list result;
        for (const TFieldInfo& f : fields) {
            py::list choices;
            for (const std::string& c : f.Choices) {
                choices.append(Utf8(ToUtf8(c, state_->NameCodePage)));
            }
            result.append(py::make_tuple(Utf8(ToUtf8(f.Name, state_->NameCodePage)), f.Type, f.Length,
                                         f.SubType, f.IntDigits, py::tuple(choices), f.First, f.Hidden));
        }
        return result;
    }

    py::tuple Read(const py::object& formName, const std::string& records, const py::object& encoding,
                   bool beyondCount) {
        const char selection = SelectionOf(records);
        const auto [label, bytes, utf8] = FormArgument(formName);
        const TEncoding enc = EncodingOf(encoding);
        TRecordBatch batch;
        TObjectTaker objects(enc.Raw);
        std::vector<std::string> warning;
        WithDatabase([&](TDEInfoRec& db) {
            TFormRec* form = Find(db, label, bytes, utf8);
            NamingForm(label, [&] {
                TFormReader reader(db, *form, selection, enc.CodePage, enc.Raw, beyondCount);
                batch = reader.NewBatch();
                reader.ReadBatch(batch, 0, &objects);
                warning = reader.Warnings();
                return 0;
            });
            return 0;
        });
        WarnShort(warning);
        py::list rejected = RejectedToPython(batch);
        WarnRejected(label, rejected.size());
        return py::make_tuple(BatchToPython(batch, objects), rejected);
    }

    // The check of the database (export/Check.h) as a dict: names and texts in UTF-8.
    py::dict Check() {
        const TDatabaseCheck check = WithDatabase([](TDEInfoRec& db) { return CheckDatabase(db); });
        const auto text = [&check](const std::string& stored) {
            return Utf8(ToUtf8(stored, check.CodePage));
        };
        const auto orNone = [&text](const std::string& stored) {
            return stored.empty() ? py::object(py::none()) : py::object(text(stored));
        };
        const TRunSettings& settings = check.Settings;
        py::dict result;
        result["version"] = check.Version;
        result["code_page"] = py::str(std::string(CodePageName(check.CodePage)));
        result["date_order"] = py::str(std::string(1, settings.StoredDateOrder));
        result["date_order_read"] = settings.DateOrderRead;
        result["century_cutoff"] = settings.CenturyCutoffRead ? py::object(py::int_(settings.CenturyCutoff))
                                                              : py::object(py::none());
        result["settings_error"] = orNone(settings.Error);
        py::list leftOut;
        for (const TLeftOutCheck& form : check.LeftOut) {
            py::dict item;
            item["form"] = text(form.Name);
            item["reason"] = text(form.Reason);
            item["finding"] = form.Finding;
            leftOut.append(item);
        }
        result["left_out"] = leftOut;
        py::list forms;
        for (const TFormCheck& form : check.Forms) {
            const TFormFindings& f = form.Findings;
            py::dict item;
            item["form"] = text(form.Name);
            item["data_file"] = text(form.DataFile);
            item["counted"] = f.Counted;
            item["slots"] = f.SlotsHeld;
            item["live"] = f.Live;
            item["deleted"] = f.Deleted;
            item["data_file_missing"] = f.DataFileMissing;
            item["short"] = f.Short();
            item["past_count"] = f.PastCount;
            item["past_count_live"] = f.PastCountLive;
            py::list fields;
            for (const TFieldFinding& field : f.Fields) {
                py::dict entry;
                entry["field"] = text(field.Field);
                entry["column"] = field.Position;
                entry["problem"] = text(field.Problem);
                entry["finding"] = field.Finding;
                fields.append(entry);
            }
            item["fields"] = fields;
            py::list rejected;
            for (const TRejectFinding& r : f.Rejected) {
                py::dict entry;
                entry["field"] = text(r.Field);
                entry["reason"] = text(r.Reason);
                entry["count"] = r.Count;
                py::list samples;
                for (const std::string& sample : r.Samples) {
                    samples.append(Utf8(sample));
                }
                entry["samples"] = samples;
                rejected.append(entry);
            }
            item["rejected"] = rejected;
            item["undefined_byte_texts"] = f.UndefinedByteTexts;
            item["error"] = orNone(form.Error);
            item["finding"] = form.AnyFinding();
            forms.append(item);
        }
        result["forms"] = forms;
        result["findings"] = check.Findings();
        return result;
    }

    std::shared_ptr<TDatabaseState> State() const { return state_; }

    // None: the version's code page; "raw": the stored bytes; otherwise a code page's name.
    TEncoding EncodingOf(const py::object& encoding) const {
        if (encoding.is_none()) {
            return {state_->NameCodePage, false};
        }
        const std::string name = py::str(encoding).cast<std::string>();
        const std::optional<TCodePage> codePage = CodePageByName(name);
        if (!codePage) {
            throw std::invalid_argument("unknown encoding \"" + name +
                                        "\"; known: " + std::string(CodePageNames()));
        }
        return {*codePage, *codePage == TCodePage::Raw};
    }

    // The form argument: its label for messages, the bytes to look up, and whether they are a str's UTF-8
    // to be matched against the decoded names.
    std::tuple<std::string, std::string, bool> FormArgument(const py::object& formName) const {
        if (py::isinstance<py::bytes>(formName)) {
            const std::string bytes = formName.cast<std::string>();
            return {ToUtf8(bytes, state_->NameCodePage), bytes, false};
        }
        if (py::isinstance<py::str>(formName)) {
            const std::string text = formName.cast<std::string>();
            return {text, text, true};
        }
        throw py::type_error("a form is named by a str or bytes");
    }

    TFormRec* Find(TDEInfoRec& db, const std::string& label, const std::string& name, bool utf8) const {
        TFormRec* form = FindFormByName(db, name, utf8, state_->NameCodePage);
        if (form == nullptr) {
            throw EFormNotFound("no form named \"" + label + "\" in " + state_->Path);
        }
        return form;
    }

private:
    std::shared_ptr<TDatabaseState> state_;
};

// Streams a form's records in batches. Holds the data file open until the end, or until closed.
class TRecordIterator {
public:
    TRecordIterator(TPyDatabase& database, const py::object& formName, const std::string& records,
                    const py::object& encoding, std::size_t batchRows, bool beyondCount)
        : state_(database.State()), batchRows_(batchRows) {
        if (batchRows == 0) {
            throw std::invalid_argument("batch must be at least 1");
        }
        const char selection = SelectionOf(records);
        const auto [label, bytes, utf8] = database.FormArgument(formName);
        encoding_ = database.EncodingOf(encoding);
        label_ = label;
        database.WithDatabase([&](TDEInfoRec& db) {
            TFormRec* form = database.Find(db, label, bytes, utf8);
            NamingForm(label, [&] {
                reader_ = std::make_unique<TFormReader>(db, *form, selection, encoding_.CodePage,
                                                        encoding_.Raw, beyondCount);
                return 0;
            });
            return 0;
        });
    }

    py::tuple Next() {
        if (!reader_) {
            throw py::stop_iteration();
        }
        TRecordBatch batch = reader_->NewBatch();
        TObjectTaker objects(encoding_.Raw);
        std::vector<std::string> warning;
        const std::size_t rows = WithState(*state_, [&](TDEInfoRec&) {
            const std::size_t n = reader_->ReadBatch(batch, batchRows_, &objects);
            if (n == 0) {
                warning = reader_->Warnings();
            }
            return n;
        });
        if (rows == 0) {
            Close();
            WarnShort(warning);
            WarnRejected(label_, rejected_);
            throw py::stop_iteration();
        }
        py::list rejected = RejectedToPython(batch);
        rejected_ += rejected.size();
        return py::make_tuple(BatchToPython(batch, objects), rejected);
    }

    void Close() {
        py::gil_scoped_release release;
        std::lock_guard lock(state_->Lock);
        reader_.reset();
    }

private:
    std::shared_ptr<TDatabaseState> state_;
    std::size_t batchRows_;
    TEncoding encoding_;
    std::unique_ptr<TFormReader> reader_;
    std::string label_;        // the form as named, for the warning
    std::size_t rejected_ = 0; // values rejected so far
};

// The export run's messages are kept for the interpreter's thread; an interrupt (Ctrl-C) asked between
// forms and batches ends the run early.
class TPyObserver final : public IExportObserver {
public:
    void Message(const std::string& line) override {
        std::lock_guard lock(lock_);
        messages_.push_back(line);
    }
    bool CancelRequested() override {
        if (interrupted_) {
            return true;
        }
        py::gil_scoped_acquire acquire;
        if (PyErr_CheckSignals() != 0) {
            interrupt_ = std::make_unique<py::error_already_set>();
            interrupted_ = true;
        }
        return interrupted_;
    }
    std::vector<std::string> Messages() {
        std::lock_guard lock(lock_);
        return messages_;
    }
    // Raises the interrupt that ended the run, if one did.
    void RaiseInterrupt() {
        if (interrupt_) {
            interrupt_->restore();
            interrupt_.reset();
            throw py::error_already_set();
        }
    }

private:
    std::mutex lock_;
    std::vector<std::string> messages_;
    std::unique_ptr<py::error_already_set> interrupt_;
    bool interrupted_ = false;
};

template <class T> T TakeOption(py::dict& options, const char* name, T fallback) {
    if (!options.contains(name)) {
        return fallback;
    }
    py::object value = options[name];
    PyDict_DelItemString(options.ptr(), name);
    return value.is_none() ? fallback : value.cast<T>();
}

// Runs the export run over forms (None: every form the form list shows) into out, with options as the
// command-line tool names them. Returns (per-form results, summary, messages).
py::tuple Export(TPyDatabase& db, const std::string& out, const std::string& format, const py::object& forms,
                 py::dict options) {
    TExportOptions run;
    // "delimited" is the word of csv that the module took first.
    const TFormat* outputFormat = BuildFormats().FindWord(format == "delimited" ? "csv" : format);
    if (outputFormat == nullptr) {
        throw std::invalid_argument("unknown format \"" + format + "\": export takes " + BuildFormatList());
    }
    run.Format = outputFormat->Format;
    run.Destination = out;
    const char selection = SelectionOf(TakeOption<std::string>(options, "records", "live"));
    run.Extension = TakeOption<std::string>(options, "extension", run.Extension);
    const std::string delimiter = TakeOption<std::string>(options, "delimiter", ",");
    if (delimiter.size() != 1) {
        throw std::invalid_argument("delimiter takes one character, not \"" + delimiter + "\"");
    }
    run.Delimiter = delimiter[0];
    run.HeadingQualifier = TakeOption<bool>(options, "quote_headings", false) ? "\"" : "";
    const std::string dates = TakeOption<std::string>(options, "dates", "british");
    const auto order = DateOrderByName(dates);
    if (!order) {
        throw std::invalid_argument("dates must be \"british\", \"american\", \"metric\" or \"iso\", not \"" +
                                    dates + "\"");
    }
    run.OutputDateOrder = *order;
    const std::string numericNull = TakeOption<std::string>(options, "numeric_null", "zero");
    if (numericNull != "zero" && numericNull != "blank") {
        throw std::invalid_argument("numeric_null must be \"zero\" or \"blank\", not \"" + numericNull +
                                    "\"");
    }
    run.NumericNull = numericNull == "zero" ? 0 : 1;
    if (options.contains("encoding")) {
        const py::object encoding = options["encoding"];
        PyDict_DelItemString(options.ptr(), "encoding");
        if (!encoding.is_none()) {
            run.Encoding = db.EncodingOf(encoding).CodePage;
        }
    }
    run.ShortDateFormat = TakeOption<std::string>(options, "short_date_format", "");
    run.Schema = TakeOption<std::string>(options, "schema", "");
    run.DropTables = TakeOption<bool>(options, "drop_tables", false);
    run.BeyondCount = TakeOption<bool>(options, "beyond_count", false);
    if (!options.empty()) {
        throw py::type_error("export() got an unknown option: " +
                             py::str(options.begin()->first).cast<std::string>());
    }
    if (const auto problem = CheckExportOptions(run)) {
        throw std::invalid_argument(*problem);
    }
    std::vector<std::string> entries;
    const bool everyForm = forms.is_none();
    if (!everyForm) {
        for (const py::handle entry : forms) {
            entries.push_back(entry.cast<std::string>());
        }
    }

    // A missing output directory is made, with its parents, as the command line makes it.
    CreateOutputDirectory(run);
    TPyObserver observer;
    TRunResult result;
    std::vector<std::string> leftOutLines;
    WithState(*db.State(), [&](TDEInfoRec& database) {
        TExportPlan plan;
        if (everyForm) {
            std::vector<TLeftOutForm> leftOut;
            plan = PlanOfEveryForm(database, selection, &leftOut);
            for (const TLeftOutForm& form : leftOut) {
                leftOutLines.push_back(form.Form->Name + ": left out, " + form.Reason);
            }
        } else {
            for (const std::string& entry : entries) {
                plan.push_back(ResolveFormEntry(database, entry, selection));
            }
        }
        TRunSetup setup;
        setup.Formats = &BuildFormats();
        result = RunExport(database, plan, run, observer, setup);
        return 0;
    });
    observer.RaiseInterrupt();

    const TCodePage names = DefaultCodePage(db.Version());
    py::list results;
    for (const TFormResult& form : result.Forms) {
        py::dict item;
        item["form"] = form.Form != nullptr ? py::object(Utf8(ToUtf8(form.Form->Name, names))) : py::none();
        item["label"] = Utf8(ToUtf8(form.Label, names));
        item["selection"] = py::str(std::string(1, form.Selection));
        item["found"] = form.Found;
        item["written"] = form.Written;
        item["file"] = form.FileName.empty() ? py::object(py::none()) : FsDecode(form.FileName);
        item["table"] = form.Table.empty() ? py::object(py::none()) : py::object(Utf8(form.Table));
        item["records_written"] = form.RecordsWritten;
        item["slots_read"] = form.SlotsRead;
        item["columns"] = form.Columns;
        item["data_file_short"] = form.DataFileShort;
        item["rejected"] = form.Rejected;
        item["undefined_byte_texts"] = form.UndefinedTexts;
        item["error"] =
            form.Error.empty() ? py::object(py::none()) : py::object(Utf8(ToUtf8(form.Error, names)));
        results.append(item);
    }
    py::dict summary;
    summary["forms"] = result.Summary.Forms;
    summary["exported"] = result.Summary.Exported;
    summary["failed"] = result.Summary.Failed;
    summary["records"] = result.Summary.Records;
    summary["rejected"] = result.Summary.Rejected;
    summary["cancelled"] = result.Summary.Cancelled;
    summary["code_page"] = py::str(std::string(CodePageName(result.Summary.CodePage)));
    summary["file"] =
        result.Summary.OneFile.empty() ? py::object(py::none()) : FsDecode(result.Summary.OneFile);
    py::list messages;
    for (const std::string& line : leftOutLines) {
        messages.append(Utf8(ToUtf8(line, names)));
    }
    for (const std::string& line : observer.Messages()) {
        messages.append(Utf8(ToUtf8(line, names)));
    }
    return py::make_tuple(results, summary, messages);
}

// The databases of directory, and with recursive of every directory below it, in path order.
py::list Databases(const std::string& directory, bool recursive) {
    struct TFound {
        std::string Path;
        TDatabaseEntry Entry;
    };
    std::vector<TFound> found;
    {
        py::gil_scoped_release release;
        if (!IsDirectory(directory)) {
            throw MakeIOError(FileModificationTime(directory) ? ENOTDIR : ENOENT, directory);
        }
        std::vector<std::string> directories{WithTrailingSeparator(directory)};
        if (recursive) {
            std::error_code ec;
            std::vector<std::string> below;
            for (auto it = std::filesystem::recursive_directory_iterator(
                     directory, std::filesystem::directory_options::skip_permission_denied, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                if (it->is_directory(ec) && !it->is_symlink(ec)) {
                    below.push_back(WithTrailingSeparator(it->path().string()));
                }
            }
            std::sort(below.begin(), below.end());
            directories.insert(directories.end(), below.begin(), below.end());
        }
        for (const std::string& dir : directories) {
            const TDatabaseListing listing = ListDatabases(dir);
            for (const TDatabaseEntry& entry : listing.Entries) {
                found.push_back({dir + entry.FileName, entry});
            }
            if (listing.Error) {
                try {
                    std::rethrow_exception(listing.Error);
                } catch (const EInOutError& e) {
                    if (!e.FileName().empty() && e.ErrorCode() != kIOReadBeyondEnd) {
                        throw;
                    }
                    throw EDatabaseError(dir + listing.FailedFile + ": " + e.what());
                } catch (const std::exception& e) {
                    throw EDatabaseError(dir + listing.FailedFile + ": " + e.what());
                }
            }
        }
    }
    py::list result;
    for (const TFound& f : found) {
        const TCodePage codePage = DefaultCodePage(f.Entry.Version);
        result.append(py::make_tuple(FsDecode(f.Path), static_cast<int>(f.Entry.Version),
                                     Utf8(VersionLabel(f.Entry.Version)),
                                     Utf8(ToUtf8(f.Entry.DisplayName, codePage))));
    }
    return result;
}

PyObject* NewException(const char* name, const char* doc, PyObject* bases) {
    PyObject* type = PyErr_NewExceptionWithDoc(name, doc, bases, nullptr);
    if (type == nullptr) {
        throw py::error_already_set();
    }
    return type;
}

} // namespace
} // namespace corvane::python

PYBIND11_MODULE(_corvane, m) {
    using namespace corvane::python;
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) {
        throw py::error_already_set();
    }
    m.doc() = "The C++ half of corvane; use the corvane package.";

    gError = NewException("corvane.Error", "Every error of corvane that is not an OSError.", PyExc_Exception);
    gDatabaseError = NewException("corvane.DatabaseError",
                                  "A damaged or unreadable database: a file shorter than its contents say, a "
                                  "definition that cannot be read, a system form without DEPath.",
                                  gError);
    py::tuple notFoundBases = py::make_tuple(py::handle(gError), py::handle(PyExc_LookupError));
    gFormNotFoundError = NewException("corvane.FormNotFoundError",
                                      "No form of the database has the name asked for.", notFoundBases.ptr());
    gDataFileWarning = NewException("corvane.DataFileWarning",
                                    "A data file held fewer records than the catalogue says; the records it "
                                    "holds were read.",
                                    PyExc_UserWarning);
    m.add_object("Error", py::handle(gError));
    m.add_object("DatabaseError", py::handle(gDatabaseError));
    m.add_object("FormNotFoundError", py::handle(gFormNotFoundError));
    gExportWarning = NewException("corvane.ExportWarning",
                                  "A message of an export run: a form left out, a data file shorter than the "
                                  "catalogue says.",
                                  PyExc_UserWarning);
    gRejectedValueWarning = NewException("corvane.RejectedValueWarning",
                                         "Values of a form that their column's type cannot hold (a date that "
                                         "is no calendar day, a time past 23:59:59, NaN) were read as None; "
                                         "the table's rejected list holds them.",
                                         PyExc_UserWarning);
    m.add_object("RejectedValueWarning", py::handle(gRejectedValueWarning));
    m.add_object("DataFileWarning", py::handle(gDataFileWarning));
    m.add_object("ExportWarning", py::handle(gExportWarning));
    py::register_exception_translator(&TranslateException);

    m.def(
        "formats",
        [] {
            py::list formats;
            for (const corvane::TFormat& format : corvane::BuildFormats().Formats()) {
                formats.append(py::make_tuple(std::string(format.Format.Word()), format.IsOneFile(),
                                              std::string(format.Extension), std::string(format.Help)));
            }
            return formats;
        },
        "List of (word, one file for the run, file extension, what it writes) of the formats export takes.");
    m.def("databases", &Databases, py::arg("directory"), py::arg("recursive") = false,
          "List of (dictionary path, version code, version label, name) of the databases of directory.");

    m.def("string_cells", &StringCells, py::arg("cells"), py::arg("na"),
          "A copy of an object array of str and None with na for None; None when a cell is neither.");
    m.def("na_in_place", &NaInPlace, py::arg("cells"), py::arg("na"),
          "cells, an object array of str and None, with na for each None.");
    m.def("dates_ns", &DatesNs, py::arg("days"),
          "Nanoseconds of int64 days (NaT kept); None when a day lies outside datetime64[ns].");

    py::class_<TRecordIterator>(m, "RecordIterator")
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &TRecordIterator::Next,
             "The next batch: ((name, kind, data, mask) columns, rejected values).")
        .def("close", &TRecordIterator::Close, "Closes the data file; the iteration ends.");

    py::class_<TPyDatabase>(m, "Database")
        .def(py::init<const std::string&, const std::string&>(), py::arg("path"), py::arg("depath") = "")
        .def_property_readonly("version", &TPyDatabase::Version)
        .def_property_readonly("name", &TPyDatabase::Name)
        .def_property_readonly("path", &TPyDatabase::Path)
        .def_property_readonly("depath", &TPyDatabase::DEPath)
        .def_property_readonly("closed", &TPyDatabase::Closed)
        .def("close", &TPyDatabase::Close)
        .def("forms", &TPyDatabase::Forms,
             "(name, data file, record length, record count, system form, variant level) of every form.")
        .def("fields", &TPyDatabase::Fields, py::arg("form"),
             "(name, type, length, subtype, integer digits, choices, first, hidden) of every field.")
        .def("read", &TPyDatabase::Read, py::arg("form"), py::arg("records") = "live",
             py::arg("encoding") = py::none(), py::arg("beyond_count") = false,
             "The selected records: ((name, kind, data, mask) columns, (record, field, stored text, reason) "
             "rejected values).")
        .def(
            "iter_records",
            [](TPyDatabase& db, const py::object& form, const std::string& records,
               const py::object& encoding, std::size_t batch, bool beyondCount) {
                return std::make_unique<TRecordIterator>(db, form, records, encoding, batch, beyondCount);
            },
            py::arg("form"), py::arg("records") = "live", py::arg("encoding") = py::none(),
            py::arg("batch") = 65536, py::arg("beyond_count") = false,
            "An iterator of batches of at most batch records.")
        .def("check", &TPyDatabase::Check,
             "What an export would not deliver as stored, as corvane-cli check --json reports it.")
        .def("export", &Export, py::arg("out"), py::arg("format"), py::arg("forms"), py::arg("options"),
             "Runs the export run: (per-form results, summary, messages).");
}
