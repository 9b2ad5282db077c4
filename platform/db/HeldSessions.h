#pragma once

#include "platform/db/Connection.h"

namespace db {

// Reads the sessions that workstations hold now: rows of table sessions whose student's session
// lock a program holds. The statement reads from table sessions under its own name, ends with its
// FROM and JOIN clauses and gives the student in a column named id_student.
class HeldSessionsReader {
public:
    // On a server the lock test is a condition of the one statement. On SQLite the statement runs
    // over a few sessions at a time, each finished before the next, so that no read keeps the
    // workstations' writes waiting for long whatever indexes the database has; the lock file is
    // tested afterwards.
    RowStore read(Connection &c, const QString &sql, const QVariantList &params,
                  const QList<FieldDef> &fields);
    // The statement as an engine runs it over every session, to compare with the engine's own shell.
    static QString statement(Engine engine, const QString &sql);
    // Sessions the next statement covers on SQLite: more while statements stay short, fewer when one
    // was long.
    int sessionsPerStatement() const { return m_perStatement; }
    // How long one statement may keep writers waiting on SQLite, about.
    static constexpr int StatementMs = 10;

private:
    void readInParts(Connection &c, const QString &sql, const QVariantList &params,
                     const QList<FieldDef> &fields, RowStore &store);
    int m_perStatement = 1;
};

} // namespace db
