#include "platform/db/DisplayFormat.h"

#include <QTest>

class TestDisplayFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void numbers_data();
    void numbers();
    void nullsAndDates();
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
    const db::FieldDef real{QStringLiteral("errors"), db::FieldType::Float};
    QCOMPARE(db::displayText(real, QVariant()), QString());
    QCOMPARE(db::displayText(real, 2.5), QStringLiteral("2.5"));
    QCOMPARE(db::displayText(real, 1.0 / 3), QStringLiteral("0.333333333333333"));
    const db::FieldDef when{QStringLiteral("date"), db::FieldType::DateTime};
    const QDate d(2026, 3, 4);
    QCOMPARE(db::displayText(when, QDateTime(d, QTime(0, 0))),
             QLocale::system().toString(d, QLocale::ShortFormat));
    QVERIFY(db::displayText(when, QDateTime(d, QTime(9, 30))).size() >
            QLocale::system().toString(d, QLocale::ShortFormat).size());
}

QTEST_MAIN(TestDisplayFormat)
#include "tst_displayformat.moc"
