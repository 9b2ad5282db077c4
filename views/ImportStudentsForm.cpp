/*
 * Lets the user load a class list from a file or the clipboard, adjust how it is read, preview the
 * outcome and add the students to one group. Each load replaces m_import and goes through
 * showImport, which fills the controls from it; a change to a control goes back into m_import
 * through settingsChanged. Both end in review, which rebuilds m_rows, the preview and the state of
 * the Import button. The import stores exactly the rows last reviewed, so whatever alters m_import
 * has to be followed by review. m_filling keeps the code's own changes to the controls from being
 * taken for the user's.
 */
#include "views/ImportStudentsForm.h"

#include "common/Exceptions.h"
#include "data/DataModule.h"
#include "platform/db/DisplayFormat.h"
#include "platform/lists/MessageBox.h"
#include "platform/ui/FileDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
const roster::Encoding Encodings[] = {roster::Encoding::Utf8, roster::Encoding::Windows1250,
                                      roster::Encoding::Utf16LE, roster::Encoding::Utf16BE};
// The names are only marked for translation here and translated by tr when the box is filled; the
// context given must stay the class name for tr to find them. The character itself becomes the
// item's data, by which the box is searched and read.
const struct {
    QChar separator;
    const char *name;
} Separators[] = {{QLatin1Char(','), QT_TRANSLATE_NOOP("ImportStudentsForm", "Comma")},
                  {QLatin1Char(';'), QT_TRANSLATE_NOOP("ImportStudentsForm", "Semicolon")},
                  {QLatin1Char('\t'), QT_TRANSLATE_NOOP("ImportStudentsForm", "Tab")}};

// An invalid colour means the row keeps the table's own background. Statuses not named here fall
// to the red of the default, so a new status shows as refused until it gets a case.
QColor statusColor(roster::Status s)
{
    switch (s) {
    case roster::Status::Add:
        return QColor();
    case roster::Status::Empty:
        return QColor(0xee, 0xee, 0xee);
    case roster::Status::InGroup:
    case roster::Status::Repeated:
        return QColor(0xff, 0xf0, 0xc0);
    default:
        return QColor(0xff, 0xd0, 0xd0);
    }
}
} // namespace

ImportStudentsForm::ImportStudentsForm(int idGroup, const QString &groupName, QWidget *parent)
    : QDialog(parent), m_idGroup(idGroup), m_groupName(groupName)
{
    setObjectName(QStringLiteral("ImportStudentsForm"));
    setWindowTitle(tr("Import Students into %1").arg(groupName));
    resize(640, 480);

    btnFile = new QPushButton(tr("&Open File..."), this);
    btnFile->setObjectName(QStringLiteral("btnFile"));
    btnPaste = new QPushButton(tr("&Paste from Clipboard"), this);
    btnPaste->setObjectName(QStringLiteral("btnPaste"));
    lbSource = new QLabel(
        tr("Choose a class list: a text or CSV file with one student a line, or rows copied from a "
           "spreadsheet."),
        this);
    lbSource->setWordWrap(true);
    auto *sourceRow = new QHBoxLayout;
    sourceRow->addWidget(btnFile);
    sourceRow->addWidget(btnPaste);
    sourceRow->addWidget(lbSource, 1);

    cbEncoding = new QComboBox(this);
    cbEncoding->setObjectName(QStringLiteral("cbEncoding"));
    cbSeparator = new QComboBox(this);
    cbSeparator->setObjectName(QStringLiteral("cbSeparator"));
    for (const auto &s : Separators)
        cbSeparator->addItem(tr(s.name), QVariant(s.separator));
    chHeader = new QCheckBox(tr("The first row is a &header"), this);
    chHeader->setObjectName(QStringLiteral("chHeader"));
    cbName = new QComboBox(this);
    cbName->setObjectName(QStringLiteral("cbName"));
    cbName2 = new QComboBox(this);
    cbName2->setObjectName(QStringLiteral("cbName2"));
    cbSex = new QComboBox(this);
    cbSex->setObjectName(QStringLiteral("cbSex"));
    auto *settings = new QFormLayout;
    settings->addRow(tr("&Encoding:"), cbEncoding);
    settings->addRow(tr("&Separator:"), cbSeparator);
    settings->addRow(QString(), chHeader);
    settings->addRow(tr("&Name column:"), cbName);
    settings->addRow(tr("Na&me continued in:"), cbName2);
    settings->addRow(tr("Se&x column:"), cbSex);

    twPreview = new QTableWidget(0, 4, this);
    twPreview->setObjectName(QStringLiteral("twPreview"));
    twPreview->setHorizontalHeaderLabels({tr("line"), tr("name"), tr("sex"), tr("status")});
    twPreview->verticalHeader()->hide();
    twPreview->verticalHeader()->setDefaultSectionSize(twPreview->fontMetrics().height() + 8);
    twPreview->setWordWrap(false);
    twPreview->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    twPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    twPreview->setSelectionBehavior(QAbstractItemView::SelectRows);
    lbSummary = new QLabel(this);
    // It names the group.
    lbSummary->setTextFormat(Qt::PlainText);
    lbSummary->setObjectName(QStringLiteral("lbSummary"));
    lbSummary->setWordWrap(true);

    // Only Cancel is a standard button; Import is added with the accept role, so a click on it
    // arrives as the box's accepted signal.
    Buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    btnImport = Buttons->addButton(tr("&Import"), QDialogButtonBox::AcceptRole);
    btnImport->setObjectName(QStringLiteral("btnImport"));
    btnImport->setEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(sourceRow);
    layout->addLayout(settings);
    layout->addWidget(twPreview, 1);
    layout->addWidget(lbSummary);
    layout->addWidget(Buttons);

    connect(btnFile, &QPushButton::clicked, this, &ImportStudentsForm::btnFileClick);
    connect(btnPaste, &QPushButton::clicked, this, &ImportStudentsForm::btnPasteClick);
    // Not connected to QDialog::accept: btnImportClick closes the dialog itself, and only once the
    // students have been added.
    connect(Buttons, &QDialogButtonBox::accepted, this, &ImportStudentsForm::btnImportClick);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // One slot serves all the settings and tells them apart by sender, so a new control must be
    // connected here and get its branch there, or be read with the columns.
    for (QComboBox *c : {cbEncoding, cbSeparator, cbName, cbName2, cbSex})
        connect(c, &QComboBox::currentIndexChanged, this, &ImportStudentsForm::settingsChanged);
    connect(chHeader, &QCheckBox::toggled, this, &ImportStudentsForm::settingsChanged);
    // The casts give the braced list a single element type, which a list of mixed widget pointers
    // would lack. The settings stay off until a list has been loaded.
    for (QWidget *w : {static_cast<QWidget *>(cbEncoding), static_cast<QWidget *>(cbSeparator),
                       static_cast<QWidget *>(chHeader), static_cast<QWidget *>(cbName),
                       static_cast<QWidget *>(cbName2), static_cast<QWidget *>(cbSex)})
        w->setEnabled(false);
}

void ImportStudentsForm::btnFileClick()
{
    ui::FileRequest request;
    request.caption = tr("Open a class list");
    request.filter = tr("Class lists (*.csv *.txt *.tsv);;All files (*)");
    const QString file = ui::fileDialog(request, this);
    // An empty name leaves the list loaded before, and its settings, untouched.
    if (!file.isEmpty()) LoadFile(file);
}

void ImportStudentsForm::btnPasteClick()
{
    LoadText(QApplication::clipboard()->text(), tr("the clipboard"));
}

void ImportStudentsForm::LoadFile(const QString &fileName)
{
    // A list that can't be read is not handled here: m_import carries the error, and review shows
    // it. Settings chosen for an earlier list go with the old m_import.
    m_import = roster::Import::fromFile(fileName);
    lbSource->setText(QFileInfo(fileName).fileName());
    showImport();
}

void ImportStudentsForm::LoadText(const QString &text, const QString &source)
{
    m_import = roster::Import::fromText(text);
    lbSource->setText(source);
    showImport();
}

void ImportStudentsForm::showImport()
{
    m_loaded = true;
    // Read once for each load, not for each change of a setting. Names that reach the group later
    // are caught only when btnImportClick runs.
    m_groupNames = roster::groupNames(DM->dbMain, m_idGroup);
    // Clearing and filling a box emits currentIndexChanged; without the flag settingsChanged would
    // write half-filled boxes back into m_import.
    m_filling = true;
    // A file of mixed encodings has none found: the user chooses the one to read it in.
    const bool found = m_import.undecodedLines().isEmpty();
    cbEncoding->clear();
    for (roster::Encoding e : Encodings) {
        QString text = roster::encodingName(e);
        if (m_import.hasBytes() && found && e == m_import.detectedEncoding()) text += tr(" (found)");
        cbEncoding->addItem(text, int(e));
    }
    // With -1 nothing is selected, so that picking any encoding, the first included, counts as a
    // change and reaches settingsChanged. review also takes an empty selection as a sign that the
    // user has yet to choose.
    cbEncoding->setCurrentIndex(found ? cbEncoding->findData(int(m_import.encoding())) : -1);
    cbSeparator->setCurrentIndex(cbSeparator->findData(QVariant(m_import.separator())));
    m_filling = false;
    // The columns come after the separator has been shown, and enableSettings and review last,
    // when the controls match m_import.
    fillColumnBoxes();
    enableSettings();
    review();
}

// An error normally turns everything off, but one with undecoded lines leaves the encoding box on,
// since another encoding may cure it. Called again after a change of encoding, because that can
// raise or clear the error.
void ImportStudentsForm::enableSettings()
{
    // Text from the clipboard is characters already: there is no encoding to choose.
    cbEncoding->setEnabled(m_import.hasBytes() &&
                           (m_import.error().isEmpty() || !m_import.undecodedLines().isEmpty()));
    for (QWidget *w :
         {static_cast<QWidget *>(cbSeparator), static_cast<QWidget *>(chHeader),
          static_cast<QWidget *>(cbName), static_cast<QWidget *>(cbName2), static_cast<QWidget *>(cbSex)})
        w->setEnabled(m_import.error().isEmpty());
}

// Clears m_filling at its end instead of restoring it, so it must not be called inside another
// filling block: the rest of that block would run unguarded.
void ImportStudentsForm::fillColumnBoxes()
{
    m_filling = true;
    const roster::Columns &c = m_import.columns();
    const QList<roster::Record> &records = m_import.records();
    QStringList names;
    for (int col = 0; col < m_import.columnCount(); ++col) {
        // A column is known by its header, or by its first value.
        QString sample = records.isEmpty() ? QString() : records[0].cells.value(col).simplified();
        if (sample.size() > 24) sample = sample.left(23) + QChar(0x2026);
        // The label counts from 1, the item's data from 0. A first row too short for this column
        // gives an empty sample and the bare "Column 3".
        names << tr("Column %1").arg(col + 1) +
                     (sample.isEmpty() ? QString() : QStringLiteral(": %1").arg(sample));
    }
    cbName->clear();
    cbName2->clear();
    cbSex->clear();
    // These entries carry -1 and shift the columns by one: column 0 is at index 0 in cbName but at
    // index 1 in the other two. Hence columns are found and read by data, never by index.
    cbName2->addItem(tr("(nowhere)"), -1);
    cbSex->addItem(tr("(none: all added as he)"), -1);
    for (int col = 0; col < names.size(); ++col) {
        cbName->addItem(names[col], col);
        cbName2->addItem(names[col], col);
        cbSex->addItem(names[col], col);
    }
    // findData gives -1 for a column that isn't there; raised to 0, that selects the first column
    // as the name and the "nowhere" or "none" entry in the other boxes.
    cbName->setCurrentIndex(std::max(0, cbName->findData(c.name)));
    cbName2->setCurrentIndex(std::max(0, cbName2->findData(c.name2)));
    cbSex->setCurrentIndex(std::max(0, cbSex->findData(c.sex)));
    chHeader->setChecked(c.header);
    m_filling = false;
}

void ImportStudentsForm::settingsChanged()
{
    // Before the first load there is nothing to apply, and while the code fills the boxes their
    // values are not yet consistent.
    if (m_filling || !m_loaded) return;
    QObject *from = sender();
    // The settings build on one another: an encoding can change the separator and the columns, a
    // separator the columns. Each branch therefore reads back from m_import what depends on its
    // setting.
    if (from == cbEncoding) {
        m_import.setEncoding(roster::Encoding(cbEncoding->currentData().toInt()));
        m_filling = true;
        cbSeparator->setCurrentIndex(cbSeparator->findData(QVariant(m_import.separator())));
        m_filling = false;
        fillColumnBoxes();
        enableSettings();
    } else if (from == cbSeparator) {
        m_import.setSeparator(cbSeparator->currentData().toChar());
        fillColumnBoxes();
    } else {
        // The columns are handed over as a whole, taken from all four controls, so changing one
        // keeps the others as shown.
        roster::Columns c;
        c.header = chHeader->isChecked();
        c.name = cbName->currentData().toInt();
        c.name2 = cbName2->currentData().toInt();
        c.sex = cbSex->currentData().toInt();
        m_import.setColumns(c);
    }
    review();
}

void ImportStudentsForm::review()
{
    if (!m_import.error().isEmpty()) {
        // Dropped so that no row of an earlier reading can be imported or reported.
        m_rows.clear();
        twPreview->setRowCount(0);
        // The advice is added only while undecoded lines exist and no encoding is selected; after
        // a choice that fails too, the error stands alone.
        const QString choose = m_import.undecodedLines().isEmpty() || cbEncoding->currentIndex() >= 0
                                   ? QString()
                                   : tr(" Choose the encoding to read it in, or correct those lines.");
        lbSummary->setText(m_import.error() + choose + tr(" Nothing will be added."));
        btnImport->setEnabled(false);
        return;
    }
    m_rows = roster::review(m_import.records(), m_import.columns(), m_groupNames);
    twPreview->setRowCount(int(m_rows.size()));
    int add = 0, refused = 0, empty = 0;
    for (int r = 0; r < m_rows.size(); ++r) {
        const roster::Row &row = m_rows[r];
        // What will be stored, and where nothing was written, that it is the default.
        QString sex = row.sexText;
        // Rows that will be added show the sex to be stored; the others keep the text as it was
        // read.
        if (row.added())
            sex = row.sex == QLatin1Char('F') ? tr("she")
                  : row.sexText.isEmpty()     ? tr("he (default)")
                                              : tr("he");
        // A refused name shows what refused it: its control characters as escapes.
        const QStringList cells{QString::number(row.line), db::visibleText(row.name), db::visibleText(sex),
                                roster::statusText(row.status)};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            if (const QColor color = statusColor(row.status); color.isValid()) item->setBackground(color);
            // The table takes ownership of the item and deletes the one it replaces, so repeated
            // reviews pile up nothing.
            twPreview->setItem(r, c, item);
        }
        add += row.added() ? 1 : 0;
        refused += row.refused() ? 1 : 0;
        empty += row.status == roster::Status::Empty ? 1 : 0;
    }
    // The name column is left out because it stretches over the remaining width.
    for (int c : {0, 2, 3})
        twPreview->resizeColumnToContents(c);
    // The parts add up to one sentence: with 3 added, 1 refused and 2 empty it reads "3 students
    // will be added to ...; 1 row refused; 2 empty skipped."
    QString text = add == 1 ? tr("1 student will be added to %1").arg(m_groupName)
                            : tr("%n students will be added to %1", nullptr, add).arg(m_groupName);
    if (refused) text += refused == 1 ? tr("; 1 row refused") : tr("; %n rows refused", nullptr, refused);
    if (empty) text += tr("; %n empty skipped", nullptr, empty);
    lbSummary->setText(text + QLatin1Char('.'));
    btnImport->setEnabled(add > 0);
}

QString ImportStudentsForm::skippedReport() const
{
    // Works from m_rows as they stand, so after an import it sees the statuses btnImportClick has
    // changed. A row without a name is identified by its sex text instead. Name and status are
    // filled in together, which keeps a percent sign in a name from being taken for a place.
    QStringList lines;
    for (const roster::Row &row : m_rows)
        if (row.refused())
            lines << tr("line %1: %2 (%3)")
                         .arg(row.line)
                         .arg(db::visibleText(row.name.isEmpty() ? row.sexText : row.name),
                              roster::statusText(row.status));
    return lines.join(QLatin1Char('\n'));
}

void ImportStudentsForm::btnImportClick()
{
    // Holds a call that didn't come from a click to the same condition: review found at least one
    // row to add.
    if (!btnImport->isEnabled()) return;
    try {
        QStringList arrived;
        m_added = int(DM->importStudents(m_idGroup, m_rows, &arrived).size());
        // Put into the group by another program since the preview: reported with the rows passed over.
        QSet<QString> keys;
        // Names are compared by roster::nameKey on both sides, never as written.
        for (const QString &name : std::as_const(arrived))
            keys.insert(roster::nameKey(name));
        for (roster::Row &row : m_rows)
            if (row.added() && keys.contains(roster::nameKey(row.name))) row.status = roster::Status::InGroup;
    } catch (const std::exception &e) {
        ui::messageBox(
            ui::MsgKind::Error,
            tr("The students could not be added.\n\n%1\n\nNothing was added.").arg(exceptionMessage(e)),
            ui::mbOK);
        // The dialog stays open with its rows and settings, so the user can try again or cancel.
        return;
    }
    // By now m_added and the statuses in m_rows are final, ready for whoever opened the dialog.
    accept();
}
