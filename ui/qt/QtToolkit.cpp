/*
 * Implements the window logic's toolkit interfaces over Qt widgets. Strings cross between the
 * logic and Qt through three conversion pairs: plain bytes as Latin-1, paths through QFile's
 * file-name encoding, and display text as UTF-8 with a Latin-1 fallback. The placement helpers
 * keep windows and dialogs within a screen's available area. TQtProgress holds the state of one
 * export run from Start to Finish. While a run is in progress, TQtMessageBox shows its boxes
 * through the progress's StandAsideDuring, so that the progress dialog is hidden for as long as a
 * box is open.
 */
#include "ui/qt/QtToolkit.h"

#include "ui/logic/DatabaseSelection.h"
#include "ui/logic/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace corvane::ui {

namespace {
// The line's exact bytes are kept under this role, so that LineText and the sort order never
// depend on the displayed QString.
constexpr int kBytesRole = Qt::UserRole + 1;

// A check list line that sorts by the stored bytes, as the window logic expects.
class TCheckListItem : public QListWidgetItem {
public:
    explicit TCheckListItem(const std::string& text) : QListWidgetItem(FromBytes(text)) {
        setData(kBytesRole, QByteArray::fromStdString(text));
    }
    // QListWidget::sortItems compares items with this operator, so a sorted list follows
    // CheckListLess on the stored bytes.
    bool operator<(const QListWidgetItem& other) const override {
        return CheckListLess(data(kBytesRole).toByteArray().toStdString(),
                             other.data(kBytesRole).toByteArray().toStdString());
    }
};
} // namespace

QString FromBytes(const std::string& s) {
    // Latin-1 maps each byte 0–255 to the character of the same value, so ToBytes gets back the
    // same bytes; characters above 255 are not representable in Latin-1 and come back from
    // toLatin1 as '?'.
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

std::string ToBytes(const QString& s) {
    return s.toLatin1().toStdString();
}

QString FromPath(const std::string& s) {
    return QFile::decodeName(QByteArray::fromStdString(s));
}

std::string ToPath(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

QString FromDisplay(const std::string& s) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
    // Text that is not valid UTF-8 is shown as Latin-1 as a whole rather than with replacement
    // characters.
    return decoder.hasError() ? FromBytes(s) : text;
}

std::string ToDisplay(const QString& s) {
    return s.toUtf8().toStdString();
}

namespace {
// The available area of the screen that holds point, or of the primary screen when none does.
QRect ScreenAreaAt(const QPoint& point) {
    // screenAt gives null for a point that lies on no screen.
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    // With no screen at all, a fixed 1024×768 area stands in.
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// rect (a frame) moved and shrunk so that it lies within area.
QRect WithinArea(QRect rect, const QRect& area) {
    // Shrinking comes first so that each clamp's upper bound stays at or above its lower one.
    // Example: area 0,0 1920×1080 and rect x 1800, width 400 gives a left bound of 1919 − 400 + 1
    // = 1520.
    rect.setWidth(std::min(rect.width(), area.width()));
    rect.setHeight(std::min(rect.height(), area.height()));
    rect.moveLeft(std::clamp(rect.left(), area.left(), area.right() - rect.width() + 1));
    rect.moveTop(std::clamp(rect.top(), area.top(), area.bottom() - rect.height() + 1));
    return rect;
}

// The extra the window frame adds to the widget's own size (none before the window is shown).
QSize FrameExtra(const QWidget* widget) {
    return widget->frameGeometry().size() - widget->geometry().size();
}
} // namespace

TPlacement PlacementOf(const QWidget* widget) {
    // The inside geometry without the frame, the same kind of rectangle that ApplyPlacement takes
    // back.
    const QRect inside = widget->geometry();
    return {inside.x(), inside.y(), inside.width(), inside.height()};
}

void ApplyPlacement(QWidget* widget, const TPlacement& placement) {
    const QRect wanted(placement.X, placement.Y, placement.Width, placement.Height);
    // The frame, as far as it is known, must fit on the screen too.
    const QSize extra = FrameExtra(widget);
    const QRect area = ScreenAreaAt(wanted.center());
    // Area is shrunk by the frame's extra so that the inside plus its frame fits; with a frame
    // adding 2×30 on a 1920×1080 area, the inside may be at most 1918×1050.
    const QRect within =
        WithinArea(wanted, area.adjusted(0, 0, -extra.width(), -extra.height()).intersected(area));
    // The minimum size is applied after fitting, so a window whose least size exceeds the area can
    // still reach beyond it.
    QRect inside(within.topLeft(), within.size().expandedTo(widget->minimumSize()));
    widget->setGeometry(inside);
}

void CentreOver(QWidget* widget, const QWidget* owner) {
    // With no owner, the area is that of the screen at the origin.
    const QRect area = ScreenAreaAt(owner != nullptr ? owner->frameGeometry().center() : QPoint(0, 0));
    QRect frame(QPoint(0, 0), widget->frameGeometry().size());
    // A hidden owner's frame is not used; the dialog is centred on the screen area instead.
    frame.moveCenter(owner != nullptr && owner->isVisible() ? owner->frameGeometry().center()
                                                            : area.center());
    widget->move(WithinArea(frame, area).topLeft());
}

std::string TQtWindow::GetTitle() const {
    return ToDisplay(widget_->windowTitle());
}

void TQtWindow::SetTitle(const std::string& title) {
    widget_->setWindowTitle(FromDisplay(title));
}

void TQtWindow::Close() {
    widget_->close();
}

std::string TQtEdit::GetText() const {
    // Edits marked Path read back through the file-name encoding; all others as Latin-1 bytes.
    return encoding_ == Encoding::Path ? ToPath(edit_->text()) : ToBytes(edit_->text());
}

void TQtEdit::SetEnabled(bool enabled) {
    edit_->setEnabled(enabled);
    // A line edit inside a combo box (the delimiter) greys with its box.
    if (auto* box = qobject_cast<QComboBox*>(edit_->parentWidget())) {
        box->setEnabled(enabled);
    }
}

void TQtEdit::SetText(const std::string& text) {
    edit_->setText(encoding_ == Encoding::Path ? FromPath(text) : FromBytes(text));
}

void TQtLabel::SetText(const std::string& text) {
    const QString full = FromBytes(text);
    const QStringList lines = full.split(QLatin1Char('\n'));
    // One or two lines are shown whole; the tooltip is set only when the whole text exceeds 80
    // characters, newline included.
    if (lines.size() <= 2) {
        label_->setText(full);
        // A line too long for the strip is cut off there; the tooltip holds it whole.
        label_->setToolTip(full.size() > 80 ? full : QString());
        return;
    }
    // Example: five lines show the first two plus " (and 3 more)", with all five in the tooltip.
    label_->setText(lines[0] + QLatin1Char('\n') + lines[1] +
                    QStringLiteral(" (and %1 more)").arg(lines.size() - 2));
    label_->setToolTip(full);
}

void TQtCheckList::Clear() {
    list_->clear();
}

void TQtCheckList::AddLine(const std::string& text) {
    auto* item = new TCheckListItem(text);
    // Tristate is cleared so that clicks toggle only between ticked and unticked.
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsUserTristate);
    item->setCheckState(Qt::Unchecked);
    list_->addItem(item);
    // A sorted list is re-sorted after each added line, so indices of lines added earlier can
    // change.
    if (sorted_) {
        list_->sortItems(Qt::AscendingOrder);
    }
}

void TQtCheckList::AddLineWithNote(const std::string& text, const std::string& note) {
    auto* item = new TCheckListItem(text);
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsUserTristate);
    item->setCheckState(Qt::Unchecked);
    // The note is kept under its own role, which TNoteDelegate paints; the bytes role holds only
    // the text, so the note never reaches LineText or the order.
    item->setData(TNoteDelegate::kNoteRole, FromDisplay(note));
    item->setToolTip(FromBytes(text).trimmed() + QStringLiteral(": ") + FromDisplay(note));
    list_->addItem(item);
    if (sorted_) {
        list_->sortItems(Qt::AscendingOrder);
    }
}

void TNoteDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
    const QString note = index.data(kNoteRole).toString();
    // Lines without a note get the default painting.
    if (note.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The line's own text keeps clear of the note: what does not fit before it ends in "...".
    const int noteWidth = option.fontMetrics.horizontalAdvance(note) + 6 + 12;
    QStyleOptionViewItem textOption(option);
    initStyleOption(&textOption, index);
    QStyleOptionViewItem clipped(option);
    // The max keeps the clipped right edge from passing the left one when the note is wider than
    // the line.
    clipped.rect.setRight(std::max(option.rect.left(), option.rect.right() - noteWidth));
    clipped.textElideMode = Qt::ElideRight;
    // The background and selection across the whole line, then the check box and text in the room left.
    QStyleOptionViewItem background(textOption);
    // Text and check box are stripped so that this pass draws only the panel and selection across
    // the full width.
    background.text.clear();
    background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    // The default painting then draws the check box and the elided text within the clipped
    // rectangle.
    QStyledItemDelegate::paint(painter, clipped, index);
    painter->save();
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    // Selected lines use the highlighted text colour; others the placeholder colour, setting the
    // note apart from the text.
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter->drawText(option.rect.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, note);
    painter->restore();
}

void TQtPreviewPane::Show(const TPreview& preview) {
    title_->setText(FromDisplay(preview.Title));
    // clearContents keeps the headers; the row count is then set to the number of fields.
    fields_->clearContents();
    fields_->setRowCount(static_cast<int>(preview.Fields.size()));
    for (int row = 0; row < fields_->rowCount(); ++row) {
        const TPreview::TField& field = preview.Fields[static_cast<std::size_t>(row)];
        fields_->setItem(row, 0, new QTableWidgetItem(FromDisplay(field.Name)));
        fields_->setItem(row, 1, new QTableWidgetItem(FromDisplay(field.Type)));
    }
    records_->setPlainText(FromDisplay(preview.Records));
    note_->setText(FromDisplay(preview.Note));
}

void TQtCheckList::SetSorted(bool sorted) {
    sorted_ = sorted;
    // Turning sorting off leaves the lines in their current order.
    if (sorted_) {
        list_->sortItems(Qt::AscendingOrder);
    }
}

std::string TQtCheckList::LineText(int index) const {
    const QListWidgetItem* item = list_->item(index);
    // item gives null for an index out of range, giving an empty string here, false from IsTicked
    // and no change from SetTicked.
    return item ? item->data(kBytesRole).toByteArray().toStdString() : std::string();
}

bool TQtCheckList::IsTicked(int index) const {
    const QListWidgetItem* item = list_->item(index);
    return item && item->checkState() == Qt::Checked;
}

void TQtCheckList::SetTicked(int index, bool ticked) {
    if (QListWidgetItem* item = list_->item(index)) {
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

void TQtListBox::AddLine(const std::string& text) {
    list_->addItem(FromBytes(text));
}

int TQtListBox::SelectedIndex() const {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    // The row of the first selected item, or -1 with none.
    return selected.isEmpty() ? -1 : list_->row(selected.front());
}

std::optional<std::string> TQtFolderBrowser::Run() {
    QString top = FromPath(top_);
    // An empty or missing top folder falls back to the home directory.
    if (top.isEmpty() || !QDir(top).exists()) {
        top = QDir::homePath();
    }
    // Made absolute and cleaned so that it compares with the dialog's cleaned paths in the same
    // form.
    top = QDir::cleanPath(QDir(top).absolutePath());
    QFileDialog dialog(parent_, caption_, top);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The top folder is the sidebar's only entry.
    dialog.setSidebarUrls({QUrl::fromLocalFile(top)});
    if (scope_ == Scope::AnyFolder) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return ToPath(QDir::cleanPath(dialog.selectedFiles().front()));
    }
    const std::string topPath = ToPath(top);
    // In the restricted scope, entering a directory outside the top folder sends the dialog back
    // to the top.
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                     [&dialog, top, topPath](const QString& dir) {
                         if (!IsWithinFolder(ToPath(QDir::cleanPath(dir)), topPath)) {
                             dialog.setDirectory(top);
                         }
                     });
    // A choice outside the top folder brings a message and reopens the dialog; Cancel ends the
    // loop with nothing.
    while (dialog.exec() == QDialog::Accepted) {
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty()) {
            return std::nullopt;
        }
        const std::string path = ToPath(QDir::cleanPath(chosen.front()));
        if (IsWithinFolder(path, topPath)) {
            return path;
        }
        QMessageBox::information(parent_, QStringLiteral("Corvane"),
                                 QStringLiteral("Choose %1 or a folder below it.").arg(top));
        dialog.setDirectory(top);
    }
    return std::nullopt;
}

void TQtMessageBox::Exec(QMessageBox& box) {
    // The progress dialog is hidden while the box is open and shown again after it.
    if (progress_ != nullptr && progress_->Running()) {
        progress_->StandAsideDuring([&box] { box.exec(); });
    } else {
        box.exec();
    }
}

void TQtMessageBox::ShowMessage(const std::string& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Corvane"), FromDisplay(text), QMessageBox::Ok,
                    parent_);
    Exec(box);
}

void TQtMessageBox::ShowWarning(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Corvane"), FromDisplay(text), QMessageBox::Ok,
                    parent_);
    Exec(box);
}

bool TQtMessageBox::Ask(const std::string& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Corvane"), FromDisplay(text),
                    QMessageBox::Yes | QMessageBox::No, parent_);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    Exec(box);
    // Only a click on Yes answers true; Esc is mapped to No.
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

void TQtMessageBox::ShowError(const std::string& message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Corvane"), FromDisplay(message), QMessageBox::Ok,
                    parent_);
    Exec(box);
}

TQtProgress::~TQtProgress() {
    delete dialog_;
}

void TQtProgress::Start(int formCount, std::int64_t recordCount) {
    // Any dialog left from an earlier run goes; a new one is created only by Update or WritingOut.
    delete dialog_;
    running_ = true;
    // A negative count becomes 0, which makes Update measure by forms instead of records.
    runRecords_ = std::max<std::int64_t>(0, recordCount);
    recordsBefore_ = 0;
    writingOut_.clear();
    cancelled_ = false;
    standingAside_ = false;
    formCount_ = formCount;
    formIndex_ = 0;
    formName_.clear();
    done_ = total_ = 0;
    // The window's content is disabled for the run in place of a modal dialog, as ShowDialog
    // explains.
    content_->setEnabled(false);
    // sinceStart_ decides when the dialog first appears (after showAfterMs_); sinceUpdate_ limits
    // refreshes.
    sinceStart_.start();
    sinceUpdate_.start();
}

void TQtProgress::FormStarted(int index, int formCount, const std::string& name) {
    // When a later form begins, the previous form's total slots are added to the ones already
    // read. Example: forms of 100 and 50 slots, run 150; at 25 slots into the second form the bar
    // stands at (100 + 25) × 1000 / 150 = 833.
    recordsBefore_ += index > formIndex_ ? total_ : 0;
    formIndex_ = index;
    formCount_ = formCount;
    formName_ = FromBytes(name).trimmed();
    done_ = total_ = 0;
    // Forced, so that a new form's name shows at once.
    Update(true);
}

void TQtProgress::Records(std::int64_t done, std::int64_t total) {
    done_ = done;
    total_ = total;
    Update(false);
}

bool TQtProgress::CancelRequested() {
    // Events were last processed when the previous form started or reported its records; while the file is
    // written out nothing else reports, so they are processed here.
    if (running_ && !writingOut_.isEmpty()) {
        // Processing events lets a click on Cancel reach RequestCancel while nothing else reports.
        QCoreApplication::processEvents();
    }
    return running_ && cancelled_;
}

void TQtProgress::WritingOut(const std::string& fileName) {
    writingOut_ = FromPath(fileName);
    // The dialog is shown at once for the writing out, without waiting for showAfterMs_, unless
    // cancelled or standing aside.
    if (!dialog_ && !cancelled_ && !standingAside_) {
        ShowDialog();
    }
    if (dialog_ && !cancelled_) {
        dialog_->setLabelText(
            QStringLiteral("Writing out %1 ...\nCancel abandons the file.").arg(writingOut_));
        // A range of 0 to 0 makes the bar a busy indicator.
        dialog_->setRange(0, 0); // busy: the writer tells no progress
    }
    QCoreApplication::processEvents();
}

void TQtProgress::ShowDialog() {
    dialog_ = new QProgressDialog(QStringLiteral("Exporting..."), QStringLiteral("Cancel"), 0, 1000, parent_);
    dialog_->setObjectName(QStringLiteral("ExportProgress"));
    dialog_->setWindowTitle(QStringLiteral("Export Data"));
    // Not modal: a window blocked by a modal dialog never receives the window manager's close request, and
    // closing the window during a run must ask. The window's controls are disabled meanwhile instead.
    dialog_->setWindowModality(Qt::NonModal);
    dialog_->setAutoReset(false);
    dialog_->setAutoClose(false);
    // The dialog never shows itself from a timer of its own; this class shows it.
    dialog_->setMinimumDuration(std::numeric_limits<int>::max());
    dialog_->setMinimumWidth(360);
    // With the dialog as context, the connection ends when the dialog is destroyed.
    QObject::connect(dialog_, &QProgressDialog::canceled, dialog_, [this] { RequestCancel(); });
    dialog_->adjustSize();
    // Over the window it belongs to, whatever the window manager (or the lack of one) would choose.
    CentreOver(dialog_, parent_);
    dialog_->show();
    // Centred again once shown, when the frame's size is known and counts in the placement.
    CentreOver(dialog_, parent_);
}

void TQtProgress::RequestCancel() {
    // A cancel outside a run is ignored; Start clears the flag for the next run.
    if (running_) {
        cancelled_ = true;
    }
}

void TQtProgress::Finish() {
    running_ = false;
    // Destroyed now, not later: a dialog left to a later event loop (the message box's) would show itself
    // there, frozen over the message.
    delete dialog_;
    content_->setEnabled(true);
}

void TQtProgress::StandAsideDuring(const std::function<void()>& modal) {
    const bool shown = dialog_ && dialog_->isVisible();
    if (shown) {
        dialog_->hide();
    }
    // While the modal runs, this flag keeps Update and WritingOut from creating a dialog.
    standingAside_ = true;
    modal();
    standingAside_ = false;
    // Shown again only if it was visible before, still exists and the run goes on uncancelled.
    if (shown && dialog_ && running_ && !cancelled_) {
        dialog_->show();
    }
}

void TQtProgress::Update(bool force) {
    // Unforced updates come at most once every 50 ms.
    if (!running_ || (!force && sinceUpdate_.elapsed() < 50)) {
        return;
    }
    sinceUpdate_.restart();
    if (!dialog_ && !cancelled_ && !standingAside_ && sinceStart_.elapsed() >= showAfterMs_) {
        ShowDialog();
    }
    if (dialog_ && !cancelled_) {
        dialog_->setLabelText(QStringLiteral("Form %1 of %2: %3\nRecord slot %4 of %5 read")
                                  .arg(formIndex_ + 1)
                                  .arg(formCount_)
                                  .arg(formName_)
                                  .arg(QString::fromStdString(GroupedCount(done_)))
                                  .arg(QString::fromStdString(GroupedCount(total_))));
        // The records of the run when the dictionary counts any; the forms otherwise.
        std::int64_t value = 0;
        if (runRecords_ > 0) {
            // The min keeps the value within the bar's maximum of 1000 when more slots are read
            // than the run's count.
            value = std::min<std::int64_t>(1000, (recordsBefore_ + done_) * 1000 / runRecords_);
        } else if (formCount_ > 0) {
            // By forms: index 2 of 8 gives 2 × 1000 / 8 = 250.
            value = formIndex_ * 1000 / formCount_;
        }
        dialog_->setValue(static_cast<int>(value));
    }
    // Events are processed on each update, keeping the window responsive and letting Cancel be
    // seen.
    QCoreApplication::processEvents();
}

void TQtRadioGroup::SetEnabled(bool enabled) {
    // A group may have no frame; the buttons are enabled in either case.
    if (frame_ != nullptr) {
        frame_->setEnabled(enabled);
    }
    for (QAbstractButton* button : group_->buttons()) {
        button->setEnabled(enabled);
    }
}

void TQtRadioGroup::SetItemIndex(int index) {
    // The button is looked up by its id in the group; an id with no button changes nothing.
    if (QAbstractButton* button = group_->button(index)) {
        button->setChecked(true);
    }
}

void TQtChoiceBox::SetItems(const std::vector<std::string>& items) {
    box_->clear();
    for (const std::string& item : items) {
        box_->addItem(FromDisplay(item));
    }
}

void TQtChoiceBox::SetItemIndex(int index) {
    if (index >= 0 && index < box_->count()) {
        box_->setCurrentIndex(index);
    }
}

std::optional<std::string> TQtSaveFileDialog::Run(const std::string& directory,
                                                  const std::string& suggestedName,
                                                  const std::string& extension) {
    QString start = FromPath(directory);
    // An empty or missing directory falls back to the home directory.
    if (start.isEmpty() || !QDir(start).exists()) {
        start = QDir::homePath();
    }
    QFileDialog dialog(parent_, caption_, start);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    const QString suffix = FromPath(extension);
    // The default suffix is added when the user types a name without one; the filters offer the
    // extension and all files.
    dialog.setDefaultSuffix(suffix);
    dialog.setNameFilters({QStringLiteral("*.%1").arg(suffix), QStringLiteral("*")});
    dialog.selectFile(FromPath(suggestedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return ToPath(QDir::cleanPath(dialog.selectedFiles().front()));
}

} // namespace corvane::ui
