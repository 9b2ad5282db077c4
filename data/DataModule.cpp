/*
 * Joins the console's lists and tables to one database and carries out the commands that change
 * students and groups. The settings in the registry say where the database is, and they are read
 * anew before each connection, in dbMainBeforeConnect. SwitchDatabase connects or disconnects,
 * passes the read-only state to the tables and has SwitchDataSets open, refresh or close every
 * data set. Table events fill in defaults and calculated fields, and turn the removal of a student
 * or group row into the removal of the data that hangs on it. A removal first takes the student's
 * session lock, so that no workstation can log the student in halfway. The last import is
 * remembered so that it can be undone, until an edit, a removal, another import or a switch of the
 * database forgets it.
 */
#include "data/DataModule.h"

#include "common/Exceptions.h"
#include "common/Paths.h"
#include "data/Backup.h"
#include "data/Images.h"
#include "data/PrgReg.h"
#include "platform/db/DisplayFormat.h"
#include "platform/db/ErrorText.h"
#include "platform/lists/MessageBox.h"

#include <QDate>
#include <QDir>
#include <QLocale>
#include <QTimer>

TDM *DM = nullptr;

using db::FieldDef;
using db::FieldType;

namespace {
// The settings section that every database option here is read from, in the user's and the
// machine's settings alike.
const QString DBOptions = QStringLiteral("DBOptions");

FieldDef text(const QString &name, int size)
{
    return FieldDef{name, FieldType::Text, size};
}
FieldDef integer(const QString &name)
{
    return FieldDef{name, FieldType::Integer};
}
// The two false values before the label leave the field neither calculated nor required; format
// and label may stay empty.
FieldDef real(const QString &name, const QString &format = {}, const QString &label = {})
{
    return FieldDef{name, FieldType::Float, 0, false, false, label, format};
}
FieldDef dateTime(const QString &name)
{
    return FieldDef{name, FieldType::DateTime};
}
} // namespace

namespace {
// Where the database settings come from. Tested in this order, stopping at the first that fails:
// "AllUsers" is read only when needed.
TPrgReg *databaseSettings()
{
    UserReg->openKeyReadOnly(TPrgReg::ProductKey);
    MachineReg->openKeyReadOnly(TPrgReg::ProductKey);
    // The user's own settings count when the machine key opens, its Lock is off and the user has
    // not chosen AllUsers. With Lock on, for instance, the test stops there and the machine's
    // settings are returned, whatever the user's say.
    if (MachineReg->openKeyReadOnly(TPrgReg::ProductKey) &&
        !MachineReg->readBool(DBOptions, QStringLiteral("Lock"), false) &&
        !UserReg->readBool(DBOptions, QStringLiteral("AllUsers"), false))
        return UserReg;
    return MachineReg;
}
} // namespace

// DBLocal defaults to true, so with nothing configured the answer is the data folder beside the
// program and DBPath is not looked at. A relative DBPath such as "..\school" is taken from the
// program's folder.
QString locateDataDirectory()
{
    TPrgReg *source = databaseSettings();
    if (source->readBool(DBOptions, QStringLiteral("DBLocal"), true))
        return ProgramPath(QStringLiteral(".\\data"));
    // Relative to the program's folder, without touching the process's current directory.
    return expandFileName(source->readString(DBOptions, QStringLiteral("DBPath"), QStringLiteral(".\\data")),
                          ProgramPath(QString()));
}

// Nothing is cached, so a changed setting takes effect at the next connection. A missing Engine
// means sqlite, and the name is compared without regard to case.
db::Location locateDatabase()
{
    TPrgReg *source = databaseSettings();
    const QString engine = source->readString(DBOptions, QStringLiteral("Engine"), QStringLiteral("sqlite"));
    if (engine.compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0)
        return db::Location::onServer(source->readString(DBOptions, QStringLiteral("Connection"), QString()));
    // A name that is neither engine, a misspelling for instance, stops the connection here.
    // Falling back to sqlite would show the user some other database than the configured one.
    if (engine.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) != 0)
        throw EDatabaseError(TDM::tr("Unknown database engine \"%1\" in the settings").arg(engine));
    return db::Location::inDirectory(locateDataDirectory());
}

QString storedPasswordWarning()
{
    return TDM::tr("The connection string holds a password; keep it in ~/.pgpass or PGPASSWORD instead");
}

// Sets up the data sets, their events and their SQL; the connection itself is asked for later, in
// DataModuleCreate. The tables and queries keep a pointer to dbMain and the data sources one to
// their data set, so all of them belong together for the module's whole life.
TDM::TDM(QObject *parent)
    : QObject(parent), dbMain(&seMain, QStringLiteral("qxManager")),
      tbGroup(&dbMain, QStringLiteral("group")), tbStudent(&dbMain, QStringLiteral("student")),
      TbConfig(&dbMain, QStringLiteral("config")), qSessions(&dbMain), qAllStudents(&dbMain),
      qAllResults(&dbMain), qAllPractices(&dbMain), dsGroup(&tbGroup), dsStudent(&tbStudent),
      dsSessions(&qSessions), dsAllStudents(&qAllStudents), dsAllResults(&qAllResults),
      dsAllPractices(&qAllPractices)
{
    // The shared folder is every student's to write: its database is held against the shared schema.
    installSharedSchema();
    seMain.sessionName = QStringLiteral("qxManager");
    seMain.lockRetryCount = 15;
    seMain.lockWaitTime = 100;
    seMain.onStartup = &TDM::seMainStartup;
    // The connection is not kept between commands, so beforeConnect runs again and again in one
    // sitting. Whatever is put into dbMainBeforeConnect must bear that repetition.
    dbMain.keepConnection = false;
    dbMain.beforeConnect = [this](db::Database &d) { dbMainBeforeConnect(d); };

    // The student's row went too, or its removal failed: the session is free again.
    connect(&tbStudent, &db::DataSet::rowRemoved, this, [this] { m_deletionHold.reset(); });
    tbGroup.setObjectName(QStringLiteral("tbGroup"));
    tbStudent.setObjectName(QStringLiteral("tbStudent"));
    TbConfig.setObjectName(QStringLiteral("TbConfig"));
    tbGroup.setIndexFieldNames(QStringLiteral("ID_GROUP"));
    // The group comes first because it is the field tbStudent is linked to its master by; within a
    // group the students follow by ID_STUDENT.
    tbStudent.setIndexFieldNames(QStringLiteral("ID_GROUP, ID_STUDENT"));
    // tbStudent follows the cursor of tbGroup and shows the students of the current group alone.
    // Code that needs students of other groups has to ask the database, as tbGroupCalcFields does.
    tbStudent.setMaster(&tbGroup, QStringLiteral("ID_GROUP"), QStringLiteral("ID_GROUP"));
    tbGroup.afterInsert = [this](db::DataSet &ds) { tbGroupAfterInsert(ds); };
    tbGroup.onCalcFields = [this](db::CalcContext &ctx) { tbGroupCalcFields(ctx); };
    tbStudent.onNewRecord = [this](db::DataSet &ds) { tbStudentNewRecord(ds); };
    tbStudent.afterInsert = [this](db::DataSet &ds) { tbStudentAfterInsert(ds); };
    tbStudent.onCalcFields = [this](db::CalcContext &ctx) { tbStudentCalcFields(ctx); };
    tbStudent.beforeDelete = [this](db::DataSet &ds) { tbStudentBeforeDelete(ds); };
    tbGroup.beforeDelete = [this](db::DataSet &ds) { tbGroupBeforeDelete(ds); };
    // Once the user edits a group or a student, the rows may no longer be what the import wrote,
    // so the undo is given up.
    for (db::Table *t : {&tbGroup, &tbStudent})
        connect(t, &db::DataSet::stateChanged, this, [this, t] {
            if (t->isEditing()) forgetImport();
        });

    qSessions.setObjectName(QStringLiteral("qSessions"));
    // The left joins keep a session whose student or group row is gone, with empty names. The
    // group is the one stored in the sessions row, not the student's present one, so the two can
    // differ after a move. The table name group is quoted because it is an SQL keyword.
    qSessions.setSql(QStringList{
        QStringLiteral("SELECT \"group\".name group_name,"),
        QStringLiteral("student.name STUDENT_NAME,"),
        QStringLiteral("sessions.computer_name COMPUTER_NAME,"),
        QStringLiteral("sessions.user_name USER_NAME,"),
        QStringLiteral("sessions.create_time CREATE_TIME,"),
        QStringLiteral("sessions.info1 INFO1, sessions.info2 INFO2, sessions.info3 INFO3,"),
        QStringLiteral("sessions.id_student ID_STUDENT"),
        QStringLiteral("FROM sessions"),
        QStringLiteral("LEFT JOIN student ON student.id_student = sessions.id_student"),
        QStringLiteral("LEFT JOIN \"group\" ON \"group\".id_group = sessions.id_group"),
    });
    qAllStudents.setObjectName(QStringLiteral("qAllStudents"));
    qAllStudents.setSql(QStringList{
        QStringLiteral("SELECT \"group\".name group_name, student.name student_name, student.sex, "
                       "student.id_student"),
        QStringLiteral("FROM student"),
        QStringLiteral("LEFT JOIN \"group\" ON \"group\".id_group = student.id_group"),
    });
    qAllResults.setObjectName(QStringLiteral("qAllResults"));
    // Starts from student, so a student without results still gives one row, with the result
    // columns null; a student with three results gives three rows.
    qAllResults.setSql(QStringList{
        QStringLiteral(
            "SELECT \"group\".name group_name, student.name student_name, results.cpm, results.accuracy, "
            "results.errors, results.duration, results.date, student.id_student"),
        QStringLiteral("FROM student"),
        QStringLiteral("LEFT JOIN results ON student.id_student = results.id_student"),
        QStringLiteral("LEFT JOIN \"group\" ON \"group\".id_group = student.id_group"),
    });
    qAllPractices.setObjectName(QStringLiteral("qAllPractices"));
    // Starts from practice, unlike the results list: a student who never practised is absent, and
    // a practice whose student row is gone stays, with empty names.
    qAllPractices.setSql(QStringList{
        QStringLiteral("SELECT \"group\".name as group_name,  student.name as student_name, practice.date, "
                       "practice.cpm, practice.accuracy, practice.count, practice.duration, practice.errors, "
                       "practice.parameters, practice.desc, practice.id_student"),
        QStringLiteral("FROM practice"),
        QStringLiteral("LEFT JOIN student ON student.id_student = practice.id_student"),
        QStringLiteral("LEFT JOIN \"group\" ON \"group\".id_group = student.id_group"),
    });
    defineFields();
    loadMainImages(ilMain);
    // Exists from the start, so a failed connection leaves reads empty and writes failing, not a crash.
    m_sharedOptions = std::make_unique<TSharedOptions>(&TbConfig);
}

TDM::~TDM()
{
    // DM is cleared only when it points at this object, so destroying another module leaves the
    // global pointer alone.
    if (DM == this) DM = nullptr;
}

// Declares the fields the program expects, by the names the SQL in the constructor gives them. A
// column renamed in a query has to be renamed here too.
void TDM::defineFields()
{
    tbGroup.addField(FieldDef{QStringLiteral("ID_GROUP"), FieldType::AutoInc});
    tbGroup.addField(text(QStringLiteral("NAME"), 40));
    // Ten characters is the limit groupDateText keeps to; the two must change together.
    tbGroup.addField(text(QStringLiteral("DATE"), 10));
    // The fourth value marks the field as calculated: the table has no such column, and
    // tbGroupCalcFields supplies the number. STATUS of tbStudent works the same way through
    // tbStudentCalcFields.
    tbGroup.addField(FieldDef{QStringLiteral("students_cnt"), FieldType::Integer, 0, true});

    tbStudent.addField(FieldDef{QStringLiteral("ID_STUDENT"), FieldType::AutoInc});
    // A student always belongs to a saved group.
    tbStudent.addField(FieldDef{QStringLiteral("ID_GROUP"), FieldType::Integer, 0, false, true});
    tbStudent.addField(text(QStringLiteral("NAME"), roster::NameLength));
    tbStudent.addField(integer(QStringLiteral("COURSE")));
    tbStudent.addField(text(QStringLiteral("SEX"), 1));
    tbStudent.addField(FieldDef{QStringLiteral("STATUS"), FieldType::Text, 10, true});

    TbConfig.addField(FieldDef{QStringLiteral("param"), FieldType::Text, 25, false, true});
    TbConfig.addField(FieldDef{QStringLiteral("value"), FieldType::Text, 100, false, true});

    // The first letter picks the size: GROUP_NAME starts with G and gets 40, STUDENT_NAME gets 45,
    // the same sizes as in the lists below.
    for (const char *f : {"GROUP_NAME", "STUDENT_NAME"})
        qSessions.addField(text(QString::fromLatin1(f), f[0] == 'G' ? 40 : 45));
    qSessions.addField(text(QStringLiteral("COMPUTER_NAME"), 50));
    qSessions.addField(text(QStringLiteral("USER_NAME"), 50));
    qSessions.addField(dateTime(QStringLiteral("CREATE_TIME")));
    for (const char *f : {"INFO1", "INFO2", "INFO3"})
        qSessions.addField(text(QString::fromLatin1(f), 50));
    // Not shown: whose session a row is, tested against the lock a workstation holds.
    qSessions.addField(integer(QStringLiteral("ID_STUDENT")));
    qSessions.heldSessionsOnly = true;

    qAllStudents.addField(text(QStringLiteral("group_name"), 40));
    qAllStudents.addField(text(QStringLiteral("student_name"), 45));
    qAllStudents.addField(text(QStringLiteral("sex"), 1));
    // Not shown: which student a row is, for the progress charts.
    qAllStudents.addField(integer(QStringLiteral("id_student")));

    qAllResults.addField(text(QStringLiteral("group_name"), 40));
    qAllResults.addField(text(QStringLiteral("student_name"), 45));
    qAllResults.addField(real(QStringLiteral("cpm"), QStringLiteral("#.##"), tr("CPM")));
    qAllResults.addField(real(QStringLiteral("accuracy"), QStringLiteral("#.##")));
    qAllResults.addField(real(QStringLiteral("errors")));
    qAllResults.addField(real(QStringLiteral("duration"), QStringLiteral("#")));
    qAllResults.addField(dateTime(QStringLiteral("date")));
    // studentOfRow looks this field up by name to tell which student a row belongs to; without it
    // a row leads to no student.
    qAllResults.addField(integer(QStringLiteral("id_student")));

    qAllPractices.addField(text(QStringLiteral("group_name"), 40));
    qAllPractices.addField(text(QStringLiteral("student_name"), 45));
    qAllPractices.addField(dateTime(QStringLiteral("date")));
    qAllPractices.addField(real(QStringLiteral("cpm"), QStringLiteral("#.00"), tr("CPM")));
    qAllPractices.addField(real(QStringLiteral("accuracy"), QStringLiteral("#.00")));
    qAllPractices.addField(integer(QStringLiteral("count")));
    qAllPractices.addField(real(QStringLiteral("duration"), QStringLiteral("#")));
    qAllPractices.addField(real(QStringLiteral("errors")));
    qAllPractices.addField(text(QStringLiteral("parameters"), 200));
    qAllPractices.addField(text(QStringLiteral("desc"), 100));
    qAllPractices.addField(integer(QStringLiteral("id_student")));
}

void TDM::seMainStartup(db::Session &session)
{
    session.setPrivateDir(QDir::tempPath());
}

void TDM::dbMainBeforeConnect(db::Database &database)
{
    const db::Location where = locateDatabase();
    // A server has no folder to look for, so this branch sets the location and leaves before the
    // directory test below.
    if (where.onServer()) {
        // Once, not at every connection: the console connects anew for most commands.
        if (!m_passwordWarned && db::connectionHoldsPassword(where.connection)) {
            m_passwordWarned = true;
            ui::messageBox(ui::MsgKind::Warning, storedPasswordWarning(), ui::mbOK);
        }
        database.setLocation(where);
        return;
    }
    const QString dir = where.directory;
    // The configured path may hold backslashes, as the default does, so it goes through localPath
    // before the file system sees it. The message shows it as it was configured.
    if (!QDir(localPath(dir)).exists()) {
        ui::messageBox(ui::MsgKind::Error,
                       QStringLiteral("Nie można otworzyć bazy danych w katalogu %1.").arg(dir), ui::mbOK);
        // Thrown before setLocation, so dbMain is never pointed at a folder that is not there, and
        // no new empty database can appear in its place.
        throw EHalt(0);
    }
    database.setLocation(db::Location::inDirectory(dir));
}

void TDM::DataModuleCreate()
{
    // Only an unsound schema is dealt with here. Any other failure, the EHalt of a missing folder
    // included, goes on to the caller.
    try {
        SwitchDatabase(true);
    } catch (const db::EUnsoundSchema &e) {
        // Nothing of ours runs on such a database; the console stays up for a restore.
        m_databaseRefused = true;
        // The failed switch may have left things half open; this closes the data sets and the
        // connection before the message is shown. The return below then skips the search for the
        // stored group, as there is no open table to search.
        SwitchDatabase(false);
        ui::messageBox(ui::MsgKind::Error, e.message(), ui::mbOK);
        return;
    }
    // A missing or broken stored group is no group: the cursor stays on the first one.
    if (const std::optional<int> active = ActiveGroup()) tbGroup.locate(QStringLiteral("ID_GROUP"), *active);
}

// The option is kept as text: "12" gives group 12, while an empty text or "abc" fails the
// conversion and gives no group.
std::optional<int> TDM::ActiveGroup() const
{
    bool ok = false;
    const int id = m_sharedOptions->ReadOption(QStringLiteral("id_group")).toInt(&ok);
    return ok ? std::optional<int>(id) : std::nullopt;
}

// Stores the choice for the next start; the cursor of tbGroup does not move.
void TDM::setActiveGroup(int idGroup)
{
    m_sharedOptions->WriteOption(QStringLiteral("id_group"), QString::number(idGroup));
}

void TDM::SwitchDatabase(bool on)
{
    // Another connection may find another database (a restore): an import is not undone there.
    forgetImport();
    // Said before the connection goes, and once it is there again: where it is is known then.
    if (!on) setDatabaseOn(false);
    // If connecting throws, nothing below runs: databaseSwitched(true) is not sent and the tables
    // keep their earlier read-only state.
    dbMain.setConnected(on);
    if (on) setDatabaseOn(true);
    // Switched off, nothing connects again: a restore may be about to replace a busy, missing or
    // damaged database.
    if (on) {
        // Known only once connected, and handed to the tables before SwitchDataSets opens them, so
        // that none is opened as writable by mistake.
        m_readOnly = dbMain.readOnly();
        for (db::Table *t : {&tbGroup, &tbStudent, &TbConfig})
            t->readOnly = m_readOnly;
    }
    // databaseSwitched(true) has already gone out by now, while the tables may still be closed.
    // Code that needs the rows should wait for dataRefreshed, sent at the end of this call.
    SwitchDataSets(on);
    if (on) NormalizeSex();
}

void TDM::setDatabaseOn(bool on)
{
    // Listeners hear of changes alone: switching on twice in a row sends one signal. The flag is
    // set before the signal, so a slot that asks sees the new state.
    if (on == m_databaseOn) return;
    m_databaseOn = on;
    Q_EMIT databaseSwitched(on);
}

void TDM::SwitchDataSets(bool on)
{
    // A student row being typed is never disturbed by a refresh.
    if (tbStudent.isEditing()) return;
    // The master goes first, since tbStudent takes its rows from the current group.
    SwitchTable(tbGroup, on);
    SwitchTable(tbStudent, on);
    SwitchTable(TbConfig, on);
    ReopenQuery(qSessions, on);
    ReopenQuery(qAllStudents, on);
    ReopenQuery(qAllResults, on);
    ReopenQuery(qAllPractices, on);
    // Sent after the last data set, so a listener finds all of them read. When the edit test above
    // ends the call early, it is not sent.
    if (on) Q_EMIT dataRefreshed();
}

void TDM::SwitchTable(db::Table &table, bool on)
{
    // An open table is refreshed or closed, a closed one is opened, and a closed one that is to be
    // off is left alone.
    if (table.active()) {
        on ? table.refresh() : table.close();
    } else if (on) {
        table.open();
    }
}

void TDM::BackupData(const QString &FileName, const BackupProgress &progress)
{
    // Where the last connection found the database; nothing here connects, as this runs on a
    // thread of its own.
    backupDatabase(dbMain.location(), FileName, progress);
}

// Restores to where the last connection found the database, not to what the settings say by now.
// The connection is not touched here: the caller switches it off before and on again after.
// Failures come as exceptions.
void TDM::RestoreData(const QString &FileName, const BackupProgress &progress)
{
    restoreDatabase(FileName, dbMain.location(), progress);
}

void TDM::setBackgroundLoading(bool on)
{
    qAllResults.background = on;
    qAllPractices.background = on;
    // Each name is the table its query's FROM starts with, so the results list is divided by
    // student, not by results. A change to either FROM has to be followed here.
    qAllResults.chunkTable = QStringLiteral("student");
    qAllPractices.chunkTable = QStringLiteral("practice");
}

void TDM::holdLists(bool hold)
{
    for (db::Query *q : {&qAllResults, &qAllPractices})
        hold ? q->hold() : q->release();
}

bool TDM::loadingLists() const
{
    return qAllResults.loading() || qAllPractices.loading();
}

// Closes and opens a query again with the cursor back on its row. With On false the query is just
// closed and no bookmark is taken, so the jump at the end never meets a closed query.
void TDM::ReopenQuery(db::Query &query, bool on)
{
    // A list read in the background keeps its rows on screen until the new ones are there.
    if (on && query.background && query.active()) {
        query.refresh();
        return;
    }
    std::optional<db::DataSet::Bookmark> mark;
    if (query.active()) {
        if (on) mark = query.bookmark();
        query.close();
    }
    if (on) query.open();
    if (mark) query.gotoBookmark(*mark);
}

// Reads the sessions list alone, without the other data sets and without the dataRefreshed signal.
void TDM::RefreshSessions()
{
    ReopenQuery(qSessions, true);
}

void TDM::NormalizeSex()
{
    // Only rows that need it, and only where the database can be written: a connect that finds
    // nothing to change writes nothing, so a read-only folder or a busy database still opens. Rows
    // already 'F' are left alone, which on a server would otherwise move and reorder.
    if (m_readOnly) return;
    // One condition serves both the count and the update, so they cannot disagree. A row with 'K'
    // becomes 'F', one with 'M' stays, and one with null stays too, because a comparison with null
    // is never true in SQL.
    const QString needed = QStringLiteral("sex <> 'M' and sex <> 'F'");
    db::Database::Use use(dbMain);
    if (dbMain.scalar(QStringLiteral("select count(*) from student where ") + needed).toLongLong() == 0)
        return;
    dbMain.execScript(QStringLiteral("update student set sex = 'F' where ") + needed);
}

// A short date of up to 10 characters is kept, such as 05/03/2024 with exactly 10. A longer one,
// such as "2024. 03. 05." with 13, is replaced by 05.03.2024.
QString groupDateText(const QDate &date, const QLocale &locale)
{
    const QString text = locale.toString(date, QLocale::ShortFormat);
    // The column holds 10 characters: a longer short date would be cut mid-year.
    return text.size() <= 10 ? text : date.toString(QStringLiteral("dd.MM.yyyy"));
}

void TDM::tbGroupAfterInsert(db::DataSet &ds)
{
    ds.setFieldValue(QStringLiteral("DATE"), groupDateText(QDate::currentDate(), QLocale::system()));
}

void TDM::tbStudentNewRecord(db::DataSet &ds)
{
    // A record number below zero means there is no current group; ID_GROUP is then left unset
    // rather than filled from a row that does not exist.
    if (tbGroup.recNo() >= 0)
        ds.setFieldValue(QStringLiteral("ID_GROUP"), tbGroup.fieldValue(QStringLiteral("ID_GROUP")));
}

void TDM::tbStudentAfterInsert(db::DataSet &ds)
{
    ds.setFieldValue(QStringLiteral("COURSE"), roster::NoCourse);
    ds.setFieldValue(QStringLiteral("SEX"), QString(QLatin1Char(roster::DefaultSex)));
}

void TDM::tbGroupCalcFields(db::CalcContext &ctx)
{
    const QVariant id = ctx.value(QStringLiteral("ID_GROUP"));
    // A group not yet saved has no students to count.
    if (id.isNull()) {
        ctx.setValue(QStringLiteral("students_cnt"), 0);
        return;
    }
    // Counted by the database, because tbStudent holds the current group's students only. This
    // costs one query for each group row calculated.
    ctx.setValue(
        QStringLiteral("students_cnt"),
        dbMain.scalar(QStringLiteral("select count(*) x from student where id_group = ?"), {id}).toInt());
}

void TDM::tbStudentCalcFields(db::CalcContext &ctx)
{
    const QVariant id = ctx.value(QStringLiteral("ID_STUDENT"));
    // A student not yet saved has no session.
    ctx.setValue(QStringLiteral("STATUS"),
                 !id.isNull() && StudentSessionActive(id.toInt()) ? QStringLiteral("active") : QString());
}

// DeleteStudentData empties these tables, DeleteRows builds its list of permitted names from them,
// and undoImport passes them to roster::removeImported. A name added here reaches all three.
const QStringList TDM::PerStudentTables = {
    QStringLiteral("bomber"),   QStringLiteral("course"),   QStringLiteral("exercise"),
    QStringLiteral("gallery"),  QStringLiteral("lesson"),   QStringLiteral("netstat"),
    QStringLiteral("practice"), QStringLiteral("statcalc"), QStringLiteral("statistics"),
};

bool TDM::StudentSessionActive(int studentId)
{
    // A row in table locks counts only while a program holds the student's byte of the lock file.
    const QVariant rows =
        dbMain.scalar(QStringLiteral("select count(*) from locks where id_student = ?"), {studentId});
    // Without a row in locks the answer is no, and the lock file need not be asked.
    if (rows.toLongLong() == 0) return false;
    return dbMain.sessionHeldByOther(studentId);
}

void TDM::DeleteRows(const QString &table, const QString &column, int value)
{
    // Names come from the fixed list only; the value is bound, never formatted into the text.
    static const QStringList tables = PerStudentTables + QStringList{QStringLiteral("student")};
    // A table or column name cannot be bound as a parameter and has to be put into the text, hence
    // the test against fixed names. A table outside the list, or a column other than id_student,
    // throws before any statement runs.
    if (!tables.contains(table) || column != QLatin1String("id_student"))
        throw EDatabaseError(
            QStringLiteral("Invalid table or column for deletion: %1.%2").arg(table, column));
    dbMain.exec(QStringLiteral("delete from \"%1\" where \"%2\" = ?").arg(table, column), {value});
}

// The session stays held for as long as the returned pointer or a copy of it lives, so the caller
// must keep it until the student's own row is gone. It is never null: a refusal is thrown as
// eDeleteException, which DeleteGroupStudents tells apart from other failures.
std::shared_ptr<void> TDM::holdForDeletion(int studentId)
{
    // Tested and held in one step: a workstation that logs the student in meanwhile is refused,
    // and one that holds the session keeps the student.
    std::shared_ptr<void> held = dbMain.holdSession(studentId);
    if (!held)
        throw eDeleteException(
            tr("Can't delete Student %1, because his session is still active").arg(studentId));
    return held;
}

// Leaves the student's own row in place; DeleteGroupStudents or the table itself removes it
// afterwards. Callers take holdForDeletion first.
void TDM::DeleteStudentData(int studentId)
{
    for (const QString &table : PerStudentTables)
        DeleteRows(table, QStringLiteral("id_student"), studentId);
}

// Gives the number of students who stayed, so 0 means the group is empty. With three students, one
// of them logged in, it returns 1 and reports two removed and one name in loggedIn. One student's
// failure does not stop the rest.
int TDM::DeleteGroupStudents(int groupId, GroupStudentsDeletion *report)
{
    const QList<db::FieldDef> fields{db::FieldDef{QStringLiteral("id_student"), db::FieldType::Integer},
                                     db::FieldDef{QStringLiteral("name"), db::FieldType::Text}};
    const db::RowStore ids = dbMain.select(
        QStringLiteral("select id_student, name from student where id_group = ?"), {groupId}, fields);
    GroupStudentsDeletion done;
    int failures = 0;
    for (int r = 0; r < ids.rowCount(); ++r) {
        const int id = int(ids.integer(r, 0));
        try {
            // Lives to the end of the try block, so each student is released before the next one
            // is tried.
            const std::shared_ptr<void> held = holdForDeletion(id);
            DeleteStudentData(id);
            // The student's row goes last: if a table before it fails, the student is still listed
            // and can be removed again later.
            DeleteRows(QStringLiteral("student"), QStringLiteral("id_student"), id);
            ++done.removed;
        } catch (const eDeleteException &) {
            ++failures;
            done.loggedIn << ids.text(r, 1);
        } catch (const std::exception &e) {
            ++failures;
            done.refused.append({ids.text(r, 1), exceptionMessage(e)});
        }
    }
    if (report) *report = done;
    return failures;
}

void TDM::tbStudentBeforeDelete(db::DataSet &ds)
{
    forgetImport();
    const int id = ds.fieldValue(QStringLiteral("ID_STUDENT")).toInt();
    // Spares the user a pointless question. It does not settle the matter, as a login may come
    // while the question is open; holdForDeletion decides after the answer.
    if (StudentSessionActive(id)) {
        ui::messageBox(ui::MsgKind::Information, tr("You cannot remove a presently logged student"),
                       ui::mbOK);
        Abort();
    }
    const QString text =
        tr("Are you sure you want to remove student %1 and all his data from group %2? This operation cannot "
           "be undone.")
            .arg(db::isolated(ds.fieldValue(QStringLiteral("NAME")).toString()),
                 db::isolated(tbGroup.fieldValue(QStringLiteral("NAME")).toString()));
    if (ui::messageBox(ui::MsgKind::Confirmation, text, ui::mbYes | ui::mbNo) != ui::mbYes) Abort();
    try {
        // Held until the table has removed the student's own row too, or failed to, by the next
        // event at the latest.
        m_deletionHold.reset();
        m_deletionHold = holdForDeletion(id);
        // Runs when control is back in the event loop, after the table's own removal. Usually
        // rowRemoved has dropped the hold by then, and a second reset does nothing; this one
        // covers a removal that ends without that signal.
        QTimer::singleShot(0, this, [this] { m_deletionHold.reset(); });
        DeleteStudentData(id);
    } catch (const std::exception &) {
        // Logged in meanwhile, or a table failed: the student stays, and nothing more is said.
        m_deletionHold.reset();
        Abort();
    }
}

void TDM::tbGroupBeforeDelete(db::DataSet &ds)
{
    forgetImport();
    const int id = ds.fieldValue(QStringLiteral("ID_GROUP")).toInt();
    // Group 1 always stays. A group not yet saved has a null id, which converts to 0, and is
    // turned away here as well.
    if (id <= 1) {
        ui::messageBox(ui::MsgKind::Information, tr("This group cannot be removed"), ui::mbOK);
        Abort();
    }
    const QString name = ds.fieldValue(QStringLiteral("NAME")).toString();
    const QString text = tr("Are you sure you want to remove group %1 and all its students data. This "
                            "operation cannot be undone.")
                             .arg(db::isolated(name));
    if (ui::messageBox(ui::MsgKind::Confirmation, text, ui::mbYes | ui::mbNo) != ui::mbYes) Abort();
    GroupStudentsDeletion report;
    const int stayed = DeleteGroupStudents(id, &report);
    // The students went by statement, not through tbStudent: the lists show who is left, also when
    // the group's own row then cannot go.
    if (stayed == 0) {
        // Returning without Abort lets the table go on and remove the group's own row. Abort, at
        // the end, is what keeps that row when students stayed.
        tbStudent.refresh();
        tbGroup.recalculate();
        return;
    }
    tbGroup.refresh();
    tbStudent.refresh();
    // The count goes in as the number argument of tr, so a translation can choose its plural form
    // by it.
    QString said = tr("Group %1 was not removed: %n of its students stayed.", nullptr, stayed).arg(name);
    if (!report.loggedIn.isEmpty())
        said +=
            tr("\n\nLogged in at a workstation, so kept: %1.").arg(report.loggedIn.join(QLatin1String(", ")));
    for (const auto &[student, reason] : std::as_const(report.refused))
        said += tr("\n\n%1 could not be removed: %2").arg(student, reason);
    said += report.removed ? tr("\n\nIts other students were removed with their data.")
                           : tr("\n\nNo student was removed.");
    ui::messageBox(ui::MsgKind::Warning, said, ui::mbOK);
    Abort();
}

QList<roster::Added> TDM::importStudents(int idGroup, const QList<roster::Row> &rows, QStringList *arrived)
{
    // Forgotten before the attempt, so when adding fails there is nothing left to undo, not even
    // the import before it.
    forgetImport();
    const QList<roster::Added> added = roster::addStudents(dbMain, idGroup, rows, arrived);
    m_lastImport = added;
    m_lastImportGroup = idGroup;
    refreshAfter(tr("The students were added"));
    return added;
}

void TDM::undoImport()
{
    if (m_lastImport.isEmpty()) return;
    // Results, sessions and locks are not among the per-student tables and are added for this
    // call. An empty answer means the import was undone, any other text says why it was not.
    const QString why = roster::removeImported(dbMain, m_lastImportGroup, m_lastImport,
                                               PerStudentTables + QStringList{QStringLiteral("results"),
                                                                              QStringLiteral("sessions"),
                                                                              QStringLiteral("locks")});
    // Comes before the throw, so a refused undo is not offered a second time.
    forgetImport();
    if (!why.isEmpty()) throw EDatabaseError(tr("The import cannot be undone: %1.").arg(why));
    refreshAfter(tr("The import was undone"));
}

void TDM::refreshAfter(const QString &done)
{
    try {
        // Refreshes without reconnecting: SwitchDatabase would forget the import that has just
        // been stored for undoing. A failure ends in a warning and not an exception, since the
        // change to the database has already been made.
        SwitchDataSets(true);
    } catch (const std::exception &e) {
        ui::messageBox(ui::MsgKind::Warning,
                       tr("%1, but the lists could not be read again:\n\n%2\n\nRefresh shows them.")
                           .arg(done, exceptionMessage(e)),
                       ui::mbOK);
    }
}

progress::StudentChart TDM::studentProgress(qint64 idStudent, progress::Source source,
                                            progress::Period period)
{
    return progress::readStudent(dbMain, idStudent, source, period, QDate::currentDate());
}

progress::GroupChart TDM::groupProgress(qint64 idGroup, progress::Source source, progress::Period period)
{
    return progress::readGroup(dbMain, idGroup, source, period, QDate::currentDate());
}

std::optional<qint64> TDM::studentOfRow(const db::DataSet &list, int row)
{
    const int field = list.fieldIndex(QStringLiteral("id_student"));
    // A list without an id_student field, a row of -1 or a row past the end gives no student: with
    // three records, rows 0 to 2 are accepted.
    if (field < 0 || row < 0 || row >= list.recordCount()) return std::nullopt;
    const QVariant id = list.value(row, field);
    return id.isNull() ? std::nullopt : std::optional<qint64>(id.toLongLong());
}
