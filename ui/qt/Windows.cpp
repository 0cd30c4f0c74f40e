/*
 * Builds the Qt widgets of three windows (the database selection dialog, the about box and the
 * main window), lays them out and wraps each control in a toolkit adapter from QtToolkit.h. The
 * adapters go to the window logic (TDatabaseSelectionDialogue, TForm1), which drives the controls
 * only through them. Widget signals and key, show, activate and close events reach the logic's
 * handler methods through RunHandler with the window's message box. In each constructor the
 * adapters exist before the logic is made, and FormCreate runs before any signal is connected, so
 * the control changes FormCreate makes start no handler. The main window builds the selection
 * dialog first and passes its Logic() to TForm1.
 */
#include "ui/qt/Windows.h"

#include "ui/logic/AboutText.h"
#include "ui/logic/Handlers.h"

#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane::ui {

namespace {
// A bold copy of the widget's font, set to 11 pixels rather than a point size, so it keeps the
// same pixel height whatever point size the platform font has.
QFont BoldFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setBold(true);
    font.setPixelSize(11);
    return font;
}

// The program's icon at every size built into it; empty when the build had none.
QIcon CorvaneIcon() {
    // Each listed size whose resource file exists is added under its own size, and QIcon picks
    // among them when drawn; a build without the files yields an empty icon.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/icons/corvane-%1.png").arg(size);
        if (QFile::exists(file)) {
            icon.addFile(file, QSize(size, size));
        }
    }
    return icon;
}

// rect() starts at (0,0), so area centre minus widget centre is the top-left that centres it.
// Example: a 419 x 151 widget on an area of (0,0) 1920 x 1040 has centres (209,75) and (959,519),
// so it moves to (750,444). A widget without a screen is left where it is.
void CentreOnScreen(QWidget* widget) {
    if (const QScreen* screen = widget->screen()) {
        const QRect area = screen->availableGeometry();
        widget->move(area.center() - widget->rect().center());
    }
}
} // namespace

// The dialog's logic is built here and kept for the dialog's lifetime; the main window reaches it
// through Logic().
TSelectionDialog::TSelectionDialog(QWidget* parent, const IProcess& process) : QDialog(parent) {
    setObjectName(QStringLiteral("DatabaseSelectionDialogue"));
    setWindowTitle(QStringLiteral("Database Selection"));
    setFont(BoldFont(this));
    // It opens at 419 x 151 and may be made larger (a long list of databases); its size is remembered.
    setMinimumSize(419, 151);
    resize(419, 151);
    setSizeGripEnabled(true);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Button1 = new QPushButton(QStringLiteral("..."), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setFixedWidth(28);
    Button1->setAutoDefault(false);
    DatabaseListBox = new QListWidget(this);
    DatabaseListBox->setObjectName(QStringLiteral("DatabaseListBox"));
    DatabaseListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    DatabaseListBox->setSortingEnabled(false);
    Button2 = new QPushButton(QStringLiteral("Up Folder"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);
    BitBtn1 = new QPushButton(QStringLiteral("O.K."), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);
    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setWordWrap(true);
    // Status first takes the dialog's 11-pixel bold font and then loses the bold, so it matches
    // the other controls in size but reads as plain text.
    Status->setFont(font());
    QFont statusFont = Status->font();
    statusFont.setBold(false);
    Status->setFont(statusFont);

    auto* top = new QHBoxLayout;
    top->addWidget(Edit1);
    top->addWidget(Button1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Button2);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    buttons->addWidget(BitBtn2);
    auto* lower = new QHBoxLayout;
    // Stretch 1 gives the list all spare width; the buttons column keeps its natural width.
    lower->addWidget(DatabaseListBox, 1);
    lower->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addLayout(top);
    // When the dialog is made taller, only the list grows; the path row and the status line keep
    // their heights.
    layout->addLayout(lower, 1);
    layout->addWidget(Status);

    // logic_ receives raw pointers from these unique_ptrs, so every adapter must stay alive as
    // long as logic_ does.
    window_ = std::make_unique<TQtDialogWindow>(this);
    edit_ = std::make_unique<TQtEdit>(Edit1, TQtEdit::Encoding::Path);
    listBox_ = std::make_unique<TQtListBox>(DatabaseListBox);
    browser_ = std::make_unique<TQtFolderBrowser>(this, QStringLiteral("Select the database folder"));
    messageBox_ = std::make_unique<TQtMessageBox>(this);
    status_ = std::make_unique<TQtLabel>(Status);
    logic_ = std::make_unique<TDatabaseSelectionDialogue>(
        TDatabaseSelectionControls{window_.get(), edit_.get(), listBox_.get(), browser_.get(),
                                   messageBox_.get(), status_.get()},
        process);
    // Runs before the connects below, so whatever FormCreate puts into the edit or the list fires
    // no click handler.
    logic_->FormCreate();

    // Turns a pointer to a handler member into a slot that calls it on logic_ through RunHandler
    // with this dialog's message box, the same path every handler in this file takes.
    auto route = [this](void (TDatabaseSelectionDialogue::*handler)()) {
        return [this, handler] { RunHandler(*messageBox_, [this, handler] { ((*logic_).*handler)(); }); };
    };
    connect(Button1, &QPushButton::clicked, this, route(&TDatabaseSelectionDialogue::Button1Click));
    connect(Button2, &QPushButton::clicked, this, route(&TDatabaseSelectionDialogue::Button2Click));
    connect(BitBtn1, &QPushButton::clicked, this, route(&TDatabaseSelectionDialogue::BitBtn1Click));
    connect(BitBtn2, &QPushButton::clicked, this, route(&TDatabaseSelectionDialogue::BitBtn2Click));
    connect(DatabaseListBox, &QListWidget::itemDoubleClicked, this,
            route(&TDatabaseSelectionDialogue::DatabaseListBoxDblClick));
    // Return typed in the path edit must reach Edit1KeyPress instead of pressing the default
    // button, which the filter below arranges.
    Edit1->installEventFilter(this);
}

// Only key presses on Edit1 are looked at; every other object and event goes on to QDialog's own
// filter.
bool TSelectionDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            RunHandler(*messageBox_, [this] { logic_->Edit1KeyPress('\r'); });
            // Consuming the event keeps QDialog from treating Return as a press of the default
            // button.
            return true; // the default button "O.K." is not pressed
        }
    }
    return QDialog::eventFilter(watched, event);
}

// QDialog::showEvent runs first. Unless window_ reports that it has been placed, the dialog is
// centred on its screen; FormActivate then runs on every showing, not just the first.
void TSelectionDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!window_->Placed()) {
        CentreOnScreen(this);
    }
    RunHandler(*messageBox_, [this] { logic_->FormActivate(); });
}

// The about box has a fixed 595 x 474 size; its text and window text colours are forced to black,
// while the rest of the palette stays the platform's.
TBtnBottomDlg::TBtnBottomDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("BtnBottomDlg"));
    setWindowTitle(QString::fromLatin1(kAboutTitle));
    QFont font = BoldFont(this);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    setFixedSize(595, 474);

    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    Memo1 = new QPlainTextEdit(panel);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // AboutText is decoded as UTF-8 here, unlike the Latin-1 FromBytes used for texts from the
    // data files.
    Memo1->setPlainText(QString::fromUtf8(AboutText().c_str()));
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(4, 4, 4, 4);
    panelLayout->addWidget(Memo1);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(OKBtn);
    bottom->addStretch();
    layout->addLayout(bottom);
    // With OK as the focus proxy, focus given to the dialog lands on OK, which is also the default
    // button, so Enter closes the box.
    setFocusProxy(OKBtn);
    OKBtn->setFocus();
}

// Without a dialogs object from the caller, the window serves its own modal dialogs through
// ShowDatabaseSelection and ShowAbout below.
TMainWindow::TMainWindow(const IProcess& process, IModalDialogs* dialogs)
    : dialogs_(dialogs ? dialogs : static_cast<IModalDialogs*>(this)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(kInitialTitle));
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen a 1024 x 768 area is assumed, which DefaultSize turns into 921 x
    // 691.
    resize(DefaultSize(screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768)));

    // content_ holds everything but the bottom strip; TQtProgress disables it during an export, so
    // the strip with its messages stays live.
    content_ = new QWidget(this);
    auto* controlArea = new QWidget(content_);
    controlArea->setObjectName(QStringLiteral("ControlArea"));
    controlArea->setFixedHeight(kControlAreaHeight);

    // Every control has an Alt shortcut of its own (the underlined letter).
    Button1 = new QPushButton(QStringLiteral("&Find Database"), controlArea);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("&Quit"), controlArea);
    Button2->setObjectName(QStringLiteral("Button2"));
    AboutButton = new QPushButton(QStringLiteral("&About"), controlArea);
    AboutButton->setObjectName(QStringLiteral("AboutButton"));

    DateRadioGroupBox = new QGroupBox(QStringLiteral("Output Dates"), controlArea);
    DateRadioGroupBox->setObjectName(QStringLiteral("DateRadioGroup"));
    // Button ids 0 to 3 match the order of dateItems, and TQtRadioGroup reports the checked id as
    // the item index, so the logic sees these indexes.
    DateRadioGroup = new QButtonGroup(this);
    auto* dateLayout = new QVBoxLayout(DateRadioGroupBox);
    dateLayout->setContentsMargins(8, 2, 8, 2);
    dateLayout->setSpacing(0);
    const char* dateItems[] = {"&British Dates (dd/mm/yyyy)", "Ameri&can Dates (mm/dd/yyyy)",
                               "&Metric Dates (yyyy/mm/dd)", "&ISO dates (yyyy-mm-dd), every date"};
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(dateItems[i]), DateRadioGroupBox);
        DateRadioGroup->addButton(radio, i);
        dateLayout->addWidget(radio);
    }
    // Checked before the signals are connected, so this default starts no OptionsChange.
    DateRadioGroup->button(0)->setChecked(true);
    // How day-count dates come out, under the choices.
    DatesNote = new QLabel(DateRadioGroupBox);
    DatesNote->setObjectName(QStringLiteral("DatesNote"));
    DatesNote->setWordWrap(true);
    QFont noteFont = DatesNote->font();
    // The note is drawn at nine tenths of the label's point size.
    noteFont.setPointSizeF(noteFont.pointSizeF() * 0.9);
    DatesNote->setFont(noteFont);
    // An Ignored horizontal policy lets the note wrap to whatever width the group box has instead
    // of widening it to fit a long line.
    DatesNote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    dateLayout->addWidget(DatesNote);

    FieldNameCheckBox = new QCheckBox(QStringLiteral("Text Q&ualifier"), controlArea);
    FieldNameCheckBox->setObjectName(QStringLiteral("FieldNameCheckBox"));
    auto* delimiterLabel = new QLabel(QStringLiteral("&Delimiter"), controlArea);
    // One character typed, or one of the usual ones chosen; "Tab" stands for the character no one can type
    // into a box.
    DelimiterBox = new QComboBox(controlArea);
    DelimiterBox->setObjectName(QStringLiteral("DelimiterBox"));
    // The list picks put their text into the line edit, and NoInsert keeps typed values out of the
    // list, so it always holds these four entries.
    DelimiterBox->setEditable(true);
    DelimiterBox->setInsertPolicy(QComboBox::NoInsert);
    DelimiterBox->addItems(
        {QStringLiteral(","), QStringLiteral(";"), QStringLiteral("|"), QStringLiteral("Tab")});
    DelimiterBox->setFixedWidth(64);
    DelimiterEdit = DelimiterBox->lineEdit();
    DelimiterEdit->setObjectName(QStringLiteral("DelimiterEdit"));
    // Three characters is the length of "Tab", the longest entry in the list; a typed delimiter is
    // one character.
    DelimiterEdit->setMaxLength(3);
    // The starting delimiter is a comma; the edit's text is read as Latin-1 bytes through the
    // Bytes adapter below.
    DelimiterEdit->setText(QStringLiteral(","));
    delimiterLabel->setBuddy(DelimiterBox);

    NumericNullRadioGroupBox = new QGroupBox(QStringLiteral("Numeric Null Values"), controlArea);
    NumericNullRadioGroupBox->setObjectName(QStringLiteral("NumericNullRadioGroup"));
    NumericNullRadioGroup = new QButtonGroup(this);
    auto* nullLayout = new QGridLayout(NumericNullRadioGroupBox);
    nullLayout->setContentsMargins(8, 2, 8, 2);
    const char* nullItems[] = {"Zer&o", "Blan&k"};
    for (int i = 0; i < 2; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(nullItems[i]), NumericNullRadioGroupBox);
        NumericNullRadioGroup->addButton(radio, i);
        nullLayout->addWidget(radio, 0, i);
    }
    NumericNullRadioGroup->button(0)->setChecked(true);

    auto* destinationLabel = new QLabel(QStringLiteral("Des&tination"), controlArea);
    DirectoryEdit = new QLineEdit(controlArea);
    DirectoryEdit->setObjectName(QStringLiteral("DirectoryEdit"));
    // Typed, or chosen with "..."; a folder that does not exist yet is created by the export.
    DirectoryEdit->setPlaceholderText(QStringLiteral("Folder to write into"));
    Button4 = new QPushButton(QStringLiteral("..."), controlArea);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button4->setFixedWidth(28);
    destinationLabel->setBuddy(DirectoryEdit);
    auto* fileTypeLabel = new QLabel(QStringLiteral("File T&ype:"), controlArea);
    Edit1 = new QLineEdit(QStringLiteral("csv"), controlArea);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // At most three characters typed; a format that names its own files shows its longer extension here.
    Edit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral(".{0,3}")), Edit1));
    Edit1->setFixedWidth(64);
    fileTypeLabel->setBuddy(Edit1);

    auto* formatLabel = new QLabel(QStringLiteral("Fo&rmat"), controlArea);
    FormatBox = new QComboBox(controlArea);
    FormatBox->setObjectName(QStringLiteral("FormatBox"));
    formatLabel->setBuddy(FormatBox);
    auto* charactersLabel = new QLabel(QStringLiteral("C&haracters"), controlArea);
    CharactersBox = new QComboBox(controlArea);
    CharactersBox->setObjectName(QStringLiteral("CharactersBox"));
    // Its longest line is shown in full only in the open list, so that the row keeps to the window's width.
    CharactersBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CharactersBox->setMinimumContentsLength(16);
    charactersLabel->setBuddy(CharactersBox);

    CheckBox1 = new QCheckBox(QStringLiteral("&Select All"), controlArea);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setToolTip(
        QStringLiteral("Ticks or clears the ordinary forms; views and system forms keep their ticks"));
    auto* recordsLabel = new QLabel(QStringLiteral("Records:"), controlArea);
    LiveCheckBox = new QCheckBox(QStringLiteral("&Live"), controlArea);
    LiveCheckBox->setObjectName(QStringLiteral("LiveCheckBox"));
    LiveCheckBox->setChecked(true);
    DeletedCheckBox = new QCheckBox(QStringLiteral("D&eleted"), controlArea);
    DeletedCheckBox->setObjectName(QStringLiteral("DeletedCheckBox"));
    BeyondCountCheckBox =
        new QCheckBox(QStringLiteral("Also the records &past the dictionary's count"), controlArea);
    BeyondCountCheckBox->setObjectName(QStringLiteral("BeyondCountCheckBox"));
    BeyondCountCheckBox->setToolTip(QStringLiteral(
        "Also exports the whole records a data file holds past the count its dictionary keeps"));
    Button3 = new QPushButton(QStringLiteral("E&xport Data"), controlArea);
    Button3->setObjectName(QStringLiteral("Button3"));
    // Enter anywhere in the window is routed by keyPressEvent below, which sends it to
    // FormKeyPress unless another button has the focus.
    Button3->setDefault(true);

    Splitter = new QSplitter(Qt::Horizontal, content_);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    // Neither pane can be dragged down to nothing; the list also keeps at least 200 pixels.
    Splitter->setChildrenCollapsible(false);
    ListBox1 = new QListWidget(Splitter);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    // A fixed 16-pixel row together with uniform item sizes lets the view lay out long lists
    // without measuring each line.
    ListBox1->setStyleSheet(QStringLiteral("QListWidget::item { height: 16px; }"));
    // The delegate draws the notes set by TQtCheckList::AddLineWithNote; it is parented to the
    // list, which deletes it.
    ListBox1->setItemDelegate(new TNoteDelegate(ListBox1));
    ListBox1->setMinimumWidth(200);

    // The preview of the highlighted form: its fields above, its first records as the format writes them.
    auto* previewPane = new QWidget(Splitter);
    previewPane->setObjectName(QStringLiteral("PreviewPane"));
    PreviewTitle = new QLabel(previewPane);
    PreviewTitle->setObjectName(QStringLiteral("PreviewTitle"));
    QFont titleFont = PreviewTitle->font();
    titleFont.setBold(true);
    PreviewTitle->setFont(titleFont);
    // The table starts with no rows and two columns; TQtPreviewPane::Show fills the rows.
    PreviewFields = new QTableWidget(0, 2, previewPane);
    PreviewFields->setObjectName(QStringLiteral("PreviewFields"));
    PreviewFields->setHorizontalHeaderLabels({QStringLiteral("Field"), QStringLiteral("Type")});
    PreviewFields->horizontalHeader()->setStretchLastSection(true);
    PreviewFields->verticalHeader()->setVisible(false);
    PreviewFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PreviewFields->setSelectionMode(QAbstractItemView::NoSelection);
    PreviewFields->verticalHeader()->setDefaultSectionSize(18);
    // One Tab stop: Tab leaves the table (the arrows move within it).
    PreviewFields->setTabKeyNavigation(false);
    PreviewRecords = new QPlainTextEdit(previewPane);
    PreviewRecords->setObjectName(QStringLiteral("PreviewRecords"));
    PreviewRecords->setReadOnly(true);
    PreviewRecords->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Records shown in the system's fixed-pitch font keep their columns lined up.
    PreviewRecords->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Tab moves on to the next control instead of being taken as input by the text box.
    PreviewRecords->setTabChangesFocus(true);
    PreviewNote = new QLabel(previewPane);
    PreviewNote->setObjectName(QStringLiteral("PreviewNote"));
    PreviewNote->setWordWrap(true);
    // Ignored width lets a long note wrap inside the pane instead of widening it.
    PreviewNote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* previewLayout = new QVBoxLayout(previewPane);
    previewLayout->setContentsMargins(4, 0, 0, 0);
    previewLayout->setSpacing(2);
    previewLayout->addWidget(PreviewTitle);
    previewLayout->addWidget(PreviewFields, 1);
    previewLayout->addWidget(PreviewRecords, 2);
    previewLayout->addWidget(PreviewNote);
    Splitter->addWidget(ListBox1);
    Splitter->addWidget(previewPane);
    // Spare width is shared 2 : 3 between list and preview; with 500 extra pixels the list gets
    // 200 and the preview 300.
    Splitter->setStretchFactor(0, 2);
    Splitter->setStretchFactor(1, 3);

    // Parented to the window, not to content_, so it stays enabled while an export disables
    // content_. Its fixed 41 pixels give room for the two lines TQtLabel shows.
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("BottomStrip"));
    strip->setFixedHeight(41);
    Label1 = new QLabel(strip);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Selectable so the user can copy a message out of the strip.
    Label1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // However long a message, it never widens the window: it wraps, and what does not fit is cut off.
    Label1->setWordWrap(true);
    // With an Ignored horizontal policy and no minimum width, the label gets only the strip's
    // width and can never push the window wider.
    Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Label1->setMinimumWidth(0);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(8, 2, 8, 2);
    stripLayout->addWidget(Label1, 1);

    // The control area: buttons, dates and the qualifier/delimiter across the top; numeric nulls; the
    // destination row and the selection row.
    auto* leftColumn = new QVBoxLayout;
    leftColumn->addWidget(Button1);
    leftColumn->addWidget(Button2);
    leftColumn->addStretch();
    leftColumn->addWidget(AboutButton);
    auto* delimiterRow = new QHBoxLayout;
    delimiterRow->addWidget(delimiterLabel);
    delimiterRow->addWidget(DelimiterBox);
    delimiterRow->addStretch();
    auto* rightColumn = new QVBoxLayout;
    rightColumn->addWidget(FieldNameCheckBox);
    rightColumn->addLayout(delimiterRow);
    rightColumn->addStretch();
    auto* topRow = new QHBoxLayout;
    topRow->addLayout(leftColumn);
    topRow->addWidget(DateRadioGroupBox, 1);
    topRow->addLayout(rightColumn);

    auto* rows = new QGridLayout;
    rows->setVerticalSpacing(2);
    rows->addWidget(destinationLabel, 0, 0);
    auto* destinationRow = new QHBoxLayout;
    destinationRow->addWidget(DirectoryEdit, 1);
    destinationRow->addWidget(Button4);
    destinationRow->addSpacing(8);
    destinationRow->addWidget(fileTypeLabel);
    destinationRow->addWidget(Edit1);
    rows->addLayout(destinationRow, 0, 1);
    auto* selectionRow = new QHBoxLayout;
    selectionRow->addWidget(CheckBox1);
    selectionRow->addSpacing(16);
    selectionRow->addWidget(recordsLabel);
    selectionRow->addWidget(LiveCheckBox);
    selectionRow->addWidget(DeletedCheckBox);
    selectionRow->addSpacing(16);
    selectionRow->addWidget(BeyondCountCheckBox);
    selectionRow->addStretch();
    selectionRow->addWidget(Button3);
    rows->addLayout(selectionRow, 1, 0, 1, 2);

    auto* controlLayout = new QVBoxLayout(controlArea);
    controlLayout->setContentsMargins(6, 4, 6, 2);
    controlLayout->setSpacing(3);
    // Beside the numeric nulls: the format and the characters of the files, one above the other.
    auto* choices = new QGridLayout;
    choices->setContentsMargins(0, 4, 0, 0);
    choices->setVerticalSpacing(1);
    choices->addWidget(formatLabel, 0, 0);
    choices->addWidget(FormatBox, 0, 1);
    choices->addWidget(charactersLabel, 1, 0);
    choices->addWidget(CharactersBox, 1, 1);
    auto* nullRow = new QHBoxLayout;
    nullRow->addWidget(NumericNullRadioGroupBox, 1);
    nullRow->addSpacing(8);
    nullRow->addLayout(choices);

    controlLayout->addLayout(topRow);
    controlLayout->addLayout(nullRow);
    controlLayout->addLayout(rows);

    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->addWidget(controlArea);
    contentLayout->addWidget(Splitter, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content_, 1);
    layout->addWidget(strip);

    // Each adapter below is handed to the logic as a raw pointer through controls, so these
    // members must outlive logic_.
    window_ = std::make_unique<TQtWindow>(this);
    dateGroup_ = std::make_unique<TQtRadioGroup>(DateRadioGroup, DateRadioGroupBox);
    numericGroup_ = std::make_unique<TQtRadioGroup>(NumericNullRadioGroup, NumericNullRadioGroupBox);
    fieldName_ = std::make_unique<TQtCheckBox>(FieldNameCheckBox);
    selectAll_ = std::make_unique<TQtCheckBox>(CheckBox1);
    live_ = std::make_unique<TQtCheckBox>(LiveCheckBox);
    deleted_ = std::make_unique<TQtCheckBox>(DeletedCheckBox);
    beyondCount_ = std::make_unique<TQtCheckBox>(BeyondCountCheckBox);
    delimiter_ = std::make_unique<TQtEdit>(DelimiterEdit, TQtEdit::Encoding::Bytes);
    directory_ = std::make_unique<TQtEdit>(DirectoryEdit, TQtEdit::Encoding::Path);
    extension_ = std::make_unique<TQtEdit>(Edit1, TQtEdit::Encoding::Path);
    checkList_ = std::make_unique<TQtCheckList>(ListBox1);
    label_ = std::make_unique<TQtLabel>(Label1);
    datesNote_ = std::make_unique<TQtLabel>(DatesNote);
    // AnyFolder: the destination may be any folder, unlike the selection dialog's browser, which
    // keeps to its top folder.
    browser_ = std::make_unique<TQtFolderBrowser>(this, QStringLiteral("Select the destination folder"),
                                                  TQtFolderBrowser::Scope::AnyFolder);
    format_ = std::make_unique<TQtChoiceBox>(FormatBox);
    characters_ = std::make_unique<TQtChoiceBox>(CharactersBox);
    saveFile_ = std::make_unique<TQtSaveFileDialog>(this, QStringLiteral("Export into the file"));
    // progress_ is made before messageBox_, which needs its pointer so a box opened during a run
    // can move the progress dialog out of its way.
    progress_ = std::make_unique<TQtProgress>(this, content_);
    messageBox_ = std::make_unique<TQtMessageBox>(this, progress_.get());
    preview_ = std::make_unique<TQtPreviewPane>(PreviewTitle, PreviewFields, PreviewRecords, PreviewNote);

    // Both dialogs take this window as parent, and Qt's parent ownership deletes them with it.
    selection_ = new TSelectionDialog(this, process);
    about_ = new TBtnBottomDlg(this);
    // One icon object is set on all three windows; when the build has no icon files it is empty.
    const QIcon icon = CorvaneIcon();
    for (QWidget* window :
         {static_cast<QWidget*>(this), static_cast<QWidget*>(selection_), static_cast<QWidget*>(about_)}) {
        window->setWindowIcon(icon);
    }

    TMainWindowControls controls;
    controls.Window = window_.get();
    controls.DateRadioGroup = dateGroup_.get();
    controls.FieldNameCheckBox = fieldName_.get();
    controls.DelimiterEdit = delimiter_.get();
    controls.NumericNullRadioGroup = numericGroup_.get();
    controls.DirectoryEdit = directory_.get();
    controls.Edit1 = extension_.get();
    controls.CheckBox1 = selectAll_.get();
    controls.LiveCheckBox = live_.get();
    controls.DeletedCheckBox = deleted_.get();
    controls.BeyondCountCheckBox = beyondCount_.get();
    controls.ListBox1 = checkList_.get();
    controls.Label1 = label_.get();
    controls.DatesNote = datesNote_.get();
    controls.SelectFolderDialog = browser_.get();
    controls.FormatBox = format_.get();
    controls.CharactersBox = characters_.get();
    controls.SaveFileDialog = saveFile_.get();
    controls.Preview = preview_.get();
    // Made only after every adapter and the selection dialog exist; dialogs_ and the message box
    // are passed as references.
    logic_ =
        std::make_unique<TForm1>(controls, selection_->Logic(), *dialogs_, *messageBox_, *progress_, process);
    // FormCreate runs before the connects below, so the values it writes into the controls start
    // neither OptionsChange nor the preview.
    Handle(&TForm1::FormCreate);

    connect(Button1, &QPushButton::clicked, this, [this] { Handle(&TForm1::Button1Click); });
    connect(Button2, &QPushButton::clicked, this, [this] { Handle(&TForm1::Button2Click); });
    connect(Button3, &QPushButton::clicked, this, [this] { Handle(&TForm1::Button3Click); });
    connect(Button4, &QPushButton::clicked, this, [this] { Handle(&TForm1::Button4Click); });
    connect(AboutButton, &QPushButton::clicked, this, [this] { Handle(&TForm1::AboutClick); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { Handle(&TForm1::CheckBox1Click); });
    // The preview follows the highlighted line and every option that changes what the export writes.
    auto preview = [this] { Handle(&TForm1::ListBox1Click); };
    connect(ListBox1, &QListWidget::currentRowChanged, this, preview);
    // The format and the dates also decide which options apply and what the dates note says.
    auto options = [this] { Handle(&TForm1::OptionsChange); };
    // The format and the date choice go to OptionsChange instead, because they also decide which
    // options apply and what the dates note says.
    connect(FormatBox, &QComboBox::currentIndexChanged, this, options);
    connect(CharactersBox, &QComboBox::currentIndexChanged, this, preview);
    // textChanged fires on every keystroke and also when the text is set from code, so the preview
    // follows each edit of the delimiter.
    connect(DelimiterEdit, &QLineEdit::textChanged, this, preview);
    connect(FieldNameCheckBox, &QCheckBox::toggled, this, preview);
    connect(LiveCheckBox, &QCheckBox::toggled, this, preview);
    connect(DeletedCheckBox, &QCheckBox::toggled, this, preview);
    connect(BeyondCountCheckBox, &QCheckBox::toggled, this, preview);
    // In an exclusive group, idToggled fires both for the button that turns off and for the one
    // that turns on, so a single change runs the handler twice.
    connect(DateRadioGroup, &QButtonGroup::idToggled, this, options);
    connect(NumericNullRadioGroup, &QButtonGroup::idToggled, this, preview);

    // Tab goes through the controls in reading order: down the left, across the top, then row by row.
    QWidget* order[] = {Button1,
                        Button2,
                        AboutButton,
                        DateRadioGroup->button(0),
                        FieldNameCheckBox,
                        DelimiterBox,
                        NumericNullRadioGroup->button(0),
                        FormatBox,
                        CharactersBox,
                        DirectoryEdit,
                        Button4,
                        Edit1,
                        CheckBox1,
                        LiveCheckBox,
                        DeletedCheckBox,
                        BeyondCountCheckBox,
                        Button3,
                        ListBox1,
                        PreviewFields,
                        PreviewRecords};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        setTabOrder(order[i], order[i + 1]);
    }
}

// Example: an area of 1920 x 1040 gives 980 x 700, since both caps are below nine tenths (1728,
// 936); an area of 1024 x 768 gives 921 x 691.
QSize TMainWindow::DefaultSize(const QRect& screenArea) {
    // Room for the controls, some twenty lines of the list and the preview beside it; never more than
    // nine tenths of the screen.
    return QSize(std::min(980, screenArea.width() * 9 / 10), std::min(700, screenArea.height() * 9 / 10));
}

// Only Return or Enter with modifiers() exactly NoModifier is handled here; other keys and
// modified ones go to QWidget's default handling.
void TMainWindow::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // A button with the focus is pressed, as in a dialog; anywhere else Enter exports.
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        // Button3 is left out on purpose: with the focus on it, Enter takes the FormKeyPress path,
        // the same as anywhere else in the window.
        if (button != nullptr && button != Button3) {
            button->click();
            return;
        }
        RunHandler(*messageBox_, [this] { logic_->FormKeyPress('\r'); });
        return;
    }
    QWidget::keyPressEvent(event);
}

TMainWindow::~TMainWindow() = default;

// Every handler of the main window runs through RunHandler with its message box, the same way the
// selection dialog's handlers do.
void TMainWindow::Handle(void (TForm1::*handler)()) {
    RunHandler(*messageBox_, [this, handler] { ((*logic_).*handler)(); });
}

// Each activation schedules FormActivate, including a return to the window from another
// application; the event itself still goes to QWidget.
bool TMainWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        // After the activation has been delivered, so that the about dialog opens over a shown window.
        QTimer::singleShot(0, this, [this] { Handle(&TForm1::FormActivate); });
    }
    return QWidget::event(event);
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    bool allowed = true;
    // The logic decides whether the window may close; allowed starts true and is replaced by
    // FormCloseQuery's answer.
    RunHandler(*messageBox_, [this, &allowed] { allowed = logic_->FormCloseQuery(); });
    if (!allowed) {
        // An export is running: the user was asked; with a yes it stops and the window closes after it.
        event->ignore();
        return;
    }
    // closed_ lets FormClose run once only, even if a second close event arrives after the first
    // was accepted.
    if (!closed_) {
        closed_ = true;
        Handle(&TForm1::FormClose);
    }
    event->accept();
}

// Runs the selection dialog modally; this is the window's own answer to the logic's request when
// dialogs_ is this window.
void TMainWindow::ShowDatabaseSelection() {
    selection_->exec();
}

// The about box is centred on its screen and given OK's focus again on each opening before it runs
// modally.
void TMainWindow::ShowAbout() {
    CentreOnScreen(about_);
    about_->OKBtn->setFocus();
    about_->exec();
}

} // namespace corvane::ui
