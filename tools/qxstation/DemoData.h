#pragma once

#include <QDate>
#include <QString>

struct DemoSizes {
    quint64 seed = 1;
    int groups = 6;
    int minStudents = 15;
    int maxStudents = 30;
    int resultsPerStudent = 12;
    qint64 practiceRows = 20000;
    int openSessions = 4;
    int months = 6;
    QDate lastDay = QDate(2026, 12, 11);
};

struct DemoSummary {
    int groups = 0;
    int students = 0;
    qint64 results = 0;
    qint64 practice = 0;
    int sessions = 0;
};

// Creates a data directory from the schema and fills it with a believable classroom.
DemoSummary createDemoData(const QString &dataDir, const DemoSizes &sizes);
