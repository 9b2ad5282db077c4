/*
 * Checks how database values become the text that grids show, and how stored date text becomes a
 * date-time. Three of the four checks are table-driven: a slot ending in _data fills rows, and the
 * slot of the same name runs once per row and fetches the columns by name. The default QLocale is
 * the state they share: it goes back to C before each run, so texts with a decimal point are
 * expected whatever the machine's locale, and the locale check alone replaces it.
 */
#include "platform/db/DisplayFormat.h"

#include <QTest>

class TestDisplayFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void numbers_data();
    void numbers();
    void nullsAndDates();
    void localeTexts_data();
    void localeTexts();
    void storedDates_data();
    void storedDates();
    // Qt Test calls init() before each data row, not just before each function, so a locale left
    // behind by a row of localeTexts() is gone before the next check starts.
    void init() { QLocale::setDefault(QLocale::c()); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }
};

void TestDisplayFormat::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::newRow("#.## rounds") << 12.345 << "#.##"
                                 << "12.35";
    QTest::newRow("#.## whole") << 12.0 << "#.##"
                                << "12";
    QTest::newRow("#.## no leading zero") << 0.5 << "#.##"
                                          << ".5";
    // A pattern without a 0 has no digit that must be shown, so zero becomes an empty text. The
    // rounded value decides: further down, 0.4 under "#" rounds to 0 and is empty too, while
    // "#.00" still writes ".00".
    QTest::newRow("#.## zero is empty") << 0.0 << "#.##"
                                        << "";
    QTest::newRow("#.## negative") << -3.1 << "#.##"
                                   << "-3.1";
    QTest::newRow("#.00 pads") << 12.5 << "#.00"
                               << "12.50";
    QTest::newRow("#.00 fraction") << 0.5 << "#.00"
                                   << ".50";
    QTest::newRow("#.00 zero") << 0.0 << "#.00"
                               << ".00";
    QTest::newRow("# rounds") << 125.6 << "#"
                              << "126";
    QTest::newRow("# zero is empty") << 0.0 << "#"
                                     << "";
    QTest::newRow("# small is empty") << 0.4 << "#"
                                      << "";
    // 0.25 is exact in binary, so this is a true tie. It has to go up to 0.3; rounding halves to
    // the even digit would give 0.2.
    QTest::newRow("0.0 keeps zero") << 0.25 << "0.0"
                                    << "0.3";
}

void TestDisplayFormat::numbers()
{
    QFETCH(double, value);
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QCOMPARE(db::formatNumber(value, pattern), text);
}

void TestDisplayFormat::nullsAndDates()
{
    // No displayFormat is set, so displayText() takes the general form: 15 significant digits,
    // which is why 1/3 ends after fifteen threes.
    const db::FieldDef real{QStringLiteral("errors"), db::FieldType::Float};
    QCOMPARE(db::displayText(real, QVariant()), QString());
    QCOMPARE(db::displayText(real, 2.5), QStringLiteral("2.5"));
    QCOMPARE(db::displayText(real, 1.0 / 3), QStringLiteral("0.333333333333333"));
    // The general form has no thousands separators, which another locale would read as a point.
    QCOMPARE(db::displayText(real, 12345.0), QStringLiteral("12345"));
}

void TestDisplayFormat::localeTexts_data()
{
    // The texts a teacher sees, written out: Polish and two English classrooms.
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    const QLocale pl(QLocale::Polish, QLocale::Poland), us(QLocale::English, QLocale::UnitedStates),
        gb(QLocale::English, QLocale::UnitedKingdom);
    const QDateTime morning(QDate(2026, 3, 4), QTime(9, 30, 5)), midnight(QDate(2026, 3, 4), QTime(0, 0));
    QTest::newRow("pl #.##") << pl << QVariant(12.5) << "#.##"
                             << "12,5";
    QTest::newRow("pl #.00 negative") << pl << QVariant(-3.1) << "#.00"
                                      << "-3,10";
    QTest::newRow("pl no pattern") << pl << QVariant(2.5) << ""
                                   << "2,5";
    QTest::newRow("pl no pattern, no grouping") << pl << QVariant(12345.5) << ""
                                                << "12345,5";
    QTest::newRow("us no pattern, no grouping") << us << QVariant(1234567.0) << ""
                                                << "1234567";
    QTest::newRow("pl date and time") << pl << QVariant(morning) << ""
                                      << "4.03.2026 09:30:05";
    QTest::newRow("pl midnight") << pl << QVariant(midnight) << ""
                                 << "4.03.2026";
    // The same 12.5 and pattern as the first Polish row: the point in a pattern stands for the
    // locale's own decimal sign.
    QTest::newRow("us #.##") << us << QVariant(12.5) << "#.##"
                             << "12.5";
    QTest::newRow("us date and time") << us << QVariant(morning) << ""
                                      << "3/4/26 9:30:05 AM";
    QTest::newRow("us midnight") << us << QVariant(midnight) << ""
                                 << "3/4/26";
    QTest::newRow("gb date and time") << gb << QVariant(morning) << ""
                                      << "04/03/2026 09:30:05";
}

void TestDisplayFormat::localeTexts()
{
    QFETCH(QLocale, locale);
    QFETCH(QVariant, value);
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    // displayText() is given no locale, so the default one is the way to choose it. It has to be
    // set before the call.
    QLocale::setDefault(locale);
    // The field type follows the type of the value, so one table can mix numbers and date-times.
    const db::FieldType type =
        value.typeId() == QMetaType::QDateTime ? db::FieldType::DateTime : db::FieldType::Float;
    db::FieldDef field{QStringLiteral("f"), type};
    field.displayFormat = pattern;
    QCOMPARE(db::displayText(field, value), text);
}

void TestDisplayFormat::storedDates_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QDateTime>("read");
    QTest::newRow("date and time") << QByteArray("2026-02-28 10:15:30")
                                   << QDateTime(QDate(2026, 2, 28), QTime(10, 15, 30));
    QTest::newRow("leap day") << QByteArray("2024-02-29") << QDateTime(QDate(2024, 2, 29), QTime(0, 0));
    QTest::newRow("leap day of a century")
        << QByteArray("2000-02-29") << QDateTime(QDate(2000, 2, 29), QTime(0, 0));
    // A day its month does not have is no date, not a day of the next month.
    QTest::newRow("30 February") << QByteArray("2026-02-30 10:00:00") << QDateTime();
    QTest::newRow("29 February of a common year") << QByteArray("2023-02-29") << QDateTime();
    // 1900 divides by 100 but not by 400, so it is a common year; 2000 divides by 400 and keeps
    // its 29 February in the row above.
    QTest::newRow("29 February of 1900") << QByteArray("1900-02-29") << QDateTime();
    QTest::newRow("31 April") << QByteArray("2026-04-31") << QDateTime();
    QTest::newRow("not a date") << QByteArray("yesterday") << QDateTime();
}

void TestDisplayFormat::storedDates()
{
    QFETCH(QByteArray, stored);
    QFETCH(QDateTime, read);
    // Two invalid date-times compare equal, so the rows that expect QDateTime() pass just when the
    // stored text is refused.
    QCOMPARE(db::civil::toDateTime(db::civil::fromText(stored.constData(), int(stored.size()))), read);
}

QTEST_MAIN(TestDisplayFormat)
#include "tst_displayformat.moc"
