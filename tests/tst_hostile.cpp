/*
 * Feeds harmful texts, dates and numbers to the code that stores, shows and exports them, and
 * checks what comes out. The table-driven tests work in pairs: Qt Test calls the _data function to
 * fill a table, then runs the test of the same name once per row, where QFETCH reads the columns
 * by name and type. Most tests stay in memory, on a message box, a row store, the formatting
 * functions or a class list. The last writes its values into a database by SQL and reads the files
 * that the QXADMIN tool exports from it. No test needs another to have run before it.
 */
#include "data/Roster.h"
#include "platform/db/DisplayFormat.h"
#include "platform/db/RowStore.h"
#include "platform/lists/MessageBox.h"
#include "tests/TestSupport.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTextDocument>
#include <cmath>

// Every text and number of the database may come from a student who wrote it there to harm the
// console: none is read as markup, none is held at any length, none out of range is shown as a
// figure, none passes for another name.
class TestHostile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messagesArePlainText();
    void richSurfacesShowText_data();
    void richSurfacesShowText();
    void textsAreBounded_data();
    void textsAreBounded();
    void valuesOutOfRange_data();
    void valuesOutOfRange();
    void disguisedNamesAreRefused_data();
    void disguisedNamesAreRefused();
    void namesShowTheirControls();
    void exportsTellWhatIsNotAsStored_data();
    void exportsTellWhatIsNotAsStored();
};

void TestHostile::messagesArePlainText()
{
    // Rich text would have the box read the picture's file, /dev/zero without end.
    QVERIFY(answerModal(
        [] {
            ui::messageBox(ui::MsgKind::Confirmation, QStringLiteral("Delete <img src=/dev/zero>?"),
                           ui::mbOK);
        },
        [](QWidget &dialog) {
            auto *box = qobject_cast<QMessageBox *>(&dialog);
            // QVERIFY leaves by a bare return, which a lambda that returns bool cannot have, so
            // checks in here use the QX_ forms.
            QX_VERIFY(box);
            QX_COMPARE(box->textFormat(), Qt::PlainText);
            box->button(QMessageBox::Ok)->click();
            return true;
        }));
}

void TestHostile::richSurfacesShowText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a picture") << QStringLiteral("<img src=/dev/zero>");
    // The entity is part of the stored text. If only the angle brackets were escaped, the reader
    // would turn &amp; into & and the round trip would fail.
    QTest::newRow("markup and an entity") << QStringLiteral("Tom &amp; <b>Jerry</b>");
    QTest::newRow("lines") << QStringLiteral("<i>Ada</i>\nPC-01");
    QTest::newRow("a plain name") << QStringLiteral("Anna Nowak");
}

void TestHostile::richSurfacesShowText()
{
    // A chart's title always reads rich text, a tooltip whatever looks like it: both show the text.
    QFETCH(QString, text);
    const QString shown = db::richTextOf(text);
    // A text that Qt would not take for markup must come back untouched, since a surface reading
    // it as plain text would show any escapes. Otherwise it is parsed as HTML, and the parsed
    // document has to read like the original.
    if (!Qt::mightBeRichText(shown)) {
        QCOMPARE(shown, text);
        return;
    }
    QTextDocument document;
    document.setHtml(shown);
    // HTML folds a bare newline into a space, so the row with two lines passes only if the break
    // was turned into markup.
    QCOMPARE(document.toPlainText(), text);
}

void TestHostile::textsAreBounded_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("text");
    // The expected length in UTF-16 units, with the ellipsis of a cut text counted in.
    QTest::addColumn<int>("shown");
    QTest::newRow("a name of a declared length") << 45 << QString(1000000, QLatin1Char('x')) << 45;
    // U+0144 takes two bytes in UTF-8, so counting bytes against the 45 would cut far too early.
    QTest::newRow("letters of two bytes") << 45 << QString(100000, QChar(0x0144)) << 45;
    // Each emoji is two UTF-16 units. A limit of 10 leaves 9 units and the ellipsis, but the ninth
    // would be half of the first emoji, so 8 letters and the ellipsis remain: 9.
    QTest::newRow("not cut inside a character")
        << 10 << QString(8, QLatin1Char('a')) + QStringLiteral("😀😀😀") << 9;
    // A size of 0 declares no length; the store's default bound then applies.
    QTest::newRow("a text without a length")
        << 0 << QString(3000000, QLatin1Char('y')) << db::StringPool::DefaultTextBound;
    // Exactly full is not cut: 45 letters, though 90 bytes, must come back whole and unmarked.
    QTest::newRow("as long as its field") << 45 << QString(45, QChar(0x0144)) << 45;
}

void TestHostile::textsAreBounded()
{
    QFETCH(int, size);
    QFETCH(QString, text);
    QFETCH(int, shown);
    db::RowStore store({db::FieldDef{QStringLiteral("name"), db::FieldType::Text, size}});
    const QByteArray stored = text.toUtf8();
    // The same text enters by two ways, as UTF-8 bytes in row 0 and as a QString in row 1, and
    // both must be bounded alike.
    store.setText(store.appendRow(), 0, stored.constData(), int(stored.size()));
    store.setValue(store.appendRow(), 0, text);
    const bool cut = text.size() > shown;
    for (int row = 0; row < 2; ++row) {
        const QString read = store.text(row, 0);
        QCOMPARE(read.size(), shown);
        QCOMPARE(store.isShortened(row, 0), cut);
        QCOMPARE(read.endsWith(QChar(0x2026)), cut);
        // The ellipsis is not in the original, so it is taken off before the rest is compared as a
        // prefix.
        QVERIFY(text.startsWith(cut ? read.chopped(1) : read));
    }
}

void TestHostile::valuesOutOfRange_data()
{
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<double>("number");
    const double inf = std::numeric_limits<double>::infinity();
    // The date and the number of a row have nothing to do with each other; each goes into its own
    // column.
    QTest::newRow("infinite") << QByteArray("0044-03-15 BC") << inf;
    QTest::newRow("below infinity") << QByteArray("-0044-03-15 10:00:00") << -inf;
    QTest::newRow("undefined") << QByteArray("10000-01-01") << std::nan("");
    QTest::newRow("the year naught") << QByteArray("0000-12-31") << inf;
    QTest::newRow("the server's infinity") << QByteArray("infinity") << -inf;
}

void TestHostile::valuesOutOfRange()
{
    QFETCH(QByteArray, date);
    QFETCH(double, number);
    const QList<db::FieldDef> fields{db::FieldDef{QStringLiteral("date"), db::FieldType::DateTime},
                                     db::FieldDef{QStringLiteral("cpm"), db::FieldType::Float}};
    db::RowStore store(fields);
    // As the engines store what they read, and as the program sets a value.
    const int read = store.appendRow();
    store.setRaw(read, 0, db::civil::fromText(date.constData(), int(date.size())));
    store.setRaw(read, 1, number);
    const int set = store.appendRow();
    store.setValue(set, 0, QString::fromLatin1(date));
    store.setValue(set, 1, number);
    for (int row : {read, set})
        for (int col : {0, 1}) {
            // Such a value counts as null as well, so code that asks only isNull shows nothing,
            // while isOutOfRange still tells it from a field that was empty.
            QVERIFY(store.isNull(row, col));
            QVERIFY(store.isOutOfRange(row, col));
            QCOMPARE(db::displayText(fields[col], store.value(row, col)), QString());
        }
    // The formatting functions get the number itself here, without the store in between, and must
    // refuse it on their own.
    QCOMPARE(db::displayText(fields[1], number), QString());
    QCOMPARE(db::formatNumber(number, QStringLiteral("#.##")), QString());
    // Qt holds a year before 1 as a valid date, so the conversion cannot rely on
    // QDateTime::isValid to reject it.
    QCOMPARE(db::civil::fromDateTime(QDateTime(QDate(-44, 3, 15), QTime(10, 0))), db::civil::OutOfRange);
}

void TestHostile::disguisedNamesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    // The override draws what follows from right to left, so "kawoN" looks like "Nowak" on the
    // screen.
    QTest::newRow("right-to-left override") << QStringLiteral("Anna \u202EkawoN");
    QTest::newRow("isolate") << QStringLiteral("Jan \u2067Kowalski\u2069");
    QTest::newRow("mark") << QStringLiteral("Ewa\u200F Lis");
    QTest::newRow("Arabic letter mark") << QStringLiteral("Ola\u061C Kot");
    QTest::newRow("zero-width space") << QStringLiteral("Anna\u200BNowak");
    QTest::newRow("zero-width joiner") << QStringLiteral("Anna No\u200Dwak");
    QTest::newRow("word joiner") << QStringLiteral("Anna\u2060 Nowak");
    QTest::newRow("byte-order mark") << QStringLiteral("Anna \uFEFFNowak");
}

void TestHostile::disguisedNamesAreRefused()
{
    QFETCH(QString, name);
    const roster::Import list =
        roster::Import::fromBytes((QStringLiteral("Ada Lis;K\n") + name + QStringLiteral(";K\n")).toUtf8());
    QVERIFY2(list.error().isEmpty(), qPrintable(list.error()));
    // No names are passed as already in the group, so the second row can be refused only for what
    // its own line holds.
    const QList<roster::Row> rows = roster::review(list.records(), list.columns(), {});
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].status, roster::Status::Add);
    QCOMPARE(rows[1].status, roster::Status::Disguised);
    QVERIFY(rows[1].refused());
    QVERIFY(roster::statusText(rows[1].status).contains(QLatin1String("zero-width")));
    QVERIFY(db::visibleText(name).contains(QLatin1String("\\u")));
}

void TestHostile::namesShowTheirControls()
{
    const QString name = QStringLiteral("Anna \u202EkawoN\x1B[2J");
    QCOMPARE(db::visibleText(name), QStringLiteral("Anna \\u202EkawoN\\x1B[2J"));
    // Its controls shown, a name cannot turn the sentence around it; a right-to-left name set into
    // one keeps its direction to itself.
    QCOMPARE(db::isolated(name), db::visibleText(name));
    const QString hebrew = QStringLiteral("\u05D0\u05D1 Lis");
    QCOMPARE(db::isolated(hebrew), QChar(0x2068) + hebrew + QChar(0x2069));
    // The literal is split after \x00 because the letters "da" are hex digits and would join the
    // escape. Tab, line feed and carriage return stay; of the escape sequence only its first
    // character goes, which leaves "[2J" as harmless letters.
    QCOMPARE(db::withoutControls(QStringLiteral("A\x00"
                                                "da\x1B[2J\x7F\u0085 Lis\tK\n\r")),
             QStringLiteral("Ada[2J Lis\tK\n\r"));
}

void TestHostile::exportsTellWhatIsNotAsStored_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QByteArray>("absent");
    // The hex form of 500000 zero bytes is a million digits 0, each replaced by x. The name's
    // field holds 45 characters, so a run of 46 in a file would mean the text went out uncut.
    QTest::newRow("a name of a million letters")
        << QStringLiteral(
               "UPDATE student SET NAME = replace(hex(zeroblob(500000)), '0', 'x') WHERE ID_STUDENT = 1;")
        << "was cut when it was read" << QByteArray(46, 'x');
    // 9e999 is beyond the range of a double and is stored as infinity.
    QTest::newRow("an infinite speed")
        << QStringLiteral("UPDATE results SET cpm = 9e999 WHERE id_student = 1;") << "out of range"
        << QByteArray("inf");
    QTest::newRow("a date before the year 1")
        << QStringLiteral("UPDATE results SET date = '-0044-03-15 10:00:00' WHERE id_student = 1;")
        << "out of range" << QByteArray("0044");
    // An empty warning means that the tool must print none: the controls are dropped silently.
    QTest::newRow("control characters")
        << QStringLiteral("UPDATE student SET NAME = 'Ada' || char(27) || '[2J' || char(0) || char(133) || "
                          "'Lis' WHERE ID_STUDENT = 1;")
        << "" << QByteArray("\x1B");
}

void TestHostile::exportsTellWhatIsNotAsStored()
{
    QFETCH(QString, rows);
    QFETCH(QString, warning);
    QFETCH(QByteArray, absent);
    TestEnvironment env;
    env.createDatabase();
    QVERIFY(env.sql(QStringLiteral(
        "INSERT INTO \"group\" (ID_GROUP, NAME) VALUES (2, 'Klasa 1a');"
        "INSERT INTO student (ID_STUDENT, ID_GROUP, NAME, SEX) VALUES (1, 2, 'Anna Nowak', 'F');"
        "INSERT INTO results (id_student, cpm, accuracy, errors, duration, date) VALUES "
        "(1, 100, 90, 4, 120, '2026-10-01 09:15:00');"
        "INSERT INTO config VALUES ('id_group', '2');")));
    QVERIFY(env.sql(rows));
    for (const char *kind : {"txt", "html", "xml", "xlsx"}) {
        const QString file = env.root() + QStringLiteral("/results.") + QLatin1String(kind);
        const ToolRun run = runTool("QXADMIN", QStringList{QStringLiteral("export")} + env.toolTarget() +
                                                   QStringList{QStringLiteral("results"), file});
        // Values that were cut or left out bring a warning, not a failure: the export still ends
        // with code 0.
        QVERIFY2(run.code == 0, run.err.constData());
        if (warning.isEmpty())
            QVERIFY2(!run.err.contains("warning"), run.err.constData());
        else
            QVERIFY2(run.err.contains(warning.toUtf8()), run.err.constData());
        // An xlsx file is a compressed archive, so searching its bytes would prove nothing; for it
        // only the exit code and the warning are checked.
        if (QLatin1String(kind) != QLatin1String("xlsx")) {
            const QByteArray written = readFile(file);
            // The group's name shows that the report was really written; without this an empty
            // file would pass the next check.
            QVERIFY(written.contains("Klasa 1a"));
            QVERIFY2(!written.contains(absent), kind);
            // A date no calendar shows is said to be one.
            if (absent == "0044") QVERIFY2(written.contains("(out of range)"), kind);
        }
    }
}

QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
