#pragma once

#include "common/Exceptions.h"
#include "data/Backup.h"
#include "data/Progress.h"
#include "data/Roster.h"
#include "data/SharedOptions.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Database.h"
#include "platform/db/Session.h"
#include "platform/lists/ImageList.h"

#include <QDate>
#include <QLocale>
#include <QObject>
#include <memory>
#include <optional>

// The one owner of the connection to the shared database, its tables and list queries, the item
// models that the views bind to, the shared pictures and the shared configuration.
class TDM : public QObject {
    Q_OBJECT
public:
    explicit TDM(QObject *parent = nullptr);
    ~TDM() override;

    db::Session seMain;
    db::Database dbMain;
    db::Table tbGroup;
    db::Table tbStudent;
    db::Table TbConfig;
    db::Query qSessions;
    db::Query qAllStudents;
    db::Query qAllResults;
    db::Query qAllPractices;

    db::DataSetModel dsGroup;
    db::DataSetModel dsStudent;
    db::DataSetModel dsSessions;
    db::DataSetModel dsAllStudents;
    db::DataSetModel dsAllResults;
    db::DataSetModel dsAllPractices;

    ui::ImageList ilMain;

    TSharedOptions *SharedOptions() const { return m_sharedOptions.get(); }
    // The stored active group; none when no whole number is stored.
    std::optional<int> ActiveGroup() const;
    void setActiveGroup(int idGroup);

    // Connects the database and runs the start-up steps; errors leave the remaining steps undone.
    void DataModuleCreate();
    // The database found at start was refused (not the shared schema): nothing was read from it.
    bool databaseRefused() const { return m_databaseRefused; }
    void SwitchDatabase(bool on);
    // Off while a restore may replace the database: windows that read on their own wait meanwhile.
    bool databaseOn() const { return m_databaseOn; }
    void SwitchDataSets(bool on);
    void SwitchTable(db::Table &table, bool on);
    void ReopenQuery(db::Query &query, bool on);
    void RefreshSessions();
    // The large lists (results, history) read on another thread, so the window never waits for them.
    void setBackgroundLoading(bool on);
    bool loadingLists() const;
    // Held, the large lists wait to be read until the window is on screen.
    void holdLists(bool hold);
    void NormalizeSex();
    // The database cannot be written here (a read-only folder or file, or a read-only connection):
    // it is browsed and exported, and nothing writes to it. Known from the last connection.
    bool readOnly() const { return m_readOnly; }

    // Finds the data directory from the registry; ends the program when it does not exist.
    void dbMainBeforeConnect(db::Database &database);
    static void seMainStartup(db::Session &session);

    void tbGroupAfterInsert(db::DataSet &ds);
    void tbStudentNewRecord(db::DataSet &ds);
    void tbStudentAfterInsert(db::DataSet &ds);
    void tbGroupCalcFields(db::CalcContext &ctx);
    void tbStudentCalcFields(db::CalcContext &ctx);

    // Writes a backup of the database to FileName; safe on a worker thread while the window waits.
    void BackupData(const QString &FileName, const BackupProgress &progress);
    // Puts a checked backup's database in place of the current one; the caller switches the data
    // sets off before and on afterwards. Safe on a worker thread while the window waits.
    void RestoreData(const QString &FileName, const BackupProgress &progress);

    // Session guard and cascading deletion.
    bool StudentSessionActive(int studentId);
    void DeleteRows(const QString &table, const QString &column, int value);
    // The student's rows of the per-student tables; the caller holds the student's session
    // (holdForDeletion) from its test to the student's own row.
    void DeleteStudentData(int studentId);
    // Keeps the student's session from any workstation while it lives; throws eDeleteException when
    // one holds it.
    std::shared_ptr<void> holdForDeletion(int studentId);

    // What a group's deletion did to its students: how many went, and who stayed and why.
    struct GroupStudentsDeletion {
        int removed = 0;
        QStringList loggedIn;                   // names of students kept by their session
        QList<QPair<QString, QString>> refused; // name and the database's reason
    };
    // Returns how many students stayed; report, when given, says which.
    int DeleteGroupStudents(int groupId, GroupStudentsDeletion *report = nullptr);
    void tbStudentBeforeDelete(db::DataSet &ds);
    void tbGroupBeforeDelete(db::DataSet &ds);
    // Tables a removed student's rows are deleted from, in this order.
    static const QStringList PerStudentTables;

    // A class list's students added to a group in one transaction, as new records are (no course);
    // the lists are read again (a failure to read them is said, not thrown: the students are in).
    // The last import can be undone while nothing else has changed here. Names another program put
    // into the group meanwhile are not added again: arrived lists them.
    QList<roster::Added> importStudents(int idGroup, const QList<roster::Row> &rows,
                                        QStringList *arrived = nullptr);
    bool canUndoImport() const { return !m_lastImport.isEmpty(); }
    int lastImportGroup() const { return m_lastImportGroup; }
    // Removes the last import's students; says why not (and removes none) when one of them has
    // logged in, has data or has gone meanwhile.
    void undoImport();
    // Any other change to groups or students ends the chance to undo an import.
    void forgetImport() { m_lastImport.clear(); }

    // The progress charts' data, for today's periods.
    progress::StudentChart studentProgress(qint64 idStudent, progress::Source source,
                                           progress::Period period);
    progress::GroupChart groupProgress(qint64 idGroup, progress::Source source, progress::Period period);
    std::optional<qint64> groupOfStudent(qint64 idStudent) { return progress::groupOf(dbMain, idStudent); }
    // The student a row of the lists of students, results or history belongs to.
    static std::optional<qint64> studentOfRow(const db::DataSet &list, int row);

Q_SIGNALS:
    // The data sets were read again (Refresh, an import): windows that read on their own follow.
    void dataRefreshed();
    void databaseSwitched(bool on);

private:
    bool m_databaseRefused = false;
    // The session of the student being removed, held from its test until its row is gone.
    std::shared_ptr<void> m_deletionHold;
    void defineFields();
    std::unique_ptr<TSharedOptions> m_sharedOptions;
    void refreshAfter(const QString &done);
    void setDatabaseOn(bool on);
    QList<roster::Added> m_lastImport;
    int m_lastImportGroup = -1;
    bool m_readOnly = false;
    bool m_databaseOn = false;
    bool m_passwordWarned = false;
};

// A student's data cannot go while the student is logged in; never shown to the user.
QX_EXCEPTION_CLASS(eDeleteException, Exception);

// The program's data module, created before any window.
extern TDM *DM;

// A new group's DATE: the locale's short date, or day.month.year where that would not fit.
QString groupDateText(const QDate &date, const QLocale &locale);

// The data directory that the registry settings name, and whether a directory of that name exists.
QString locateDataDirectory();
// The shared database the settings name: "Engine" ("sqlite", the default, or "postgresql") and, for a
// server, "Connection" (a libpq connection string), read from the same place as the directory.
db::Location locateDatabase();
// Said when a connection string holds a password, which belongs in libpq's password file instead.
QString storedPasswordWarning();
