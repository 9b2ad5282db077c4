/*
 * Resolves the PostgreSQL client functions at run time into one table of pointers that the rest of
 * the program calls through. The first call to available or api loads the library and looks up
 * each name; both then answer from that one stored result, a failure included, so a failed load is
 * not tried again before a restart.
 */
#include "platform/db/LibPq.h"

#include "common/Exceptions.h"

#include <QLibrary>
#include <mutex>

namespace db::libpq {
namespace {
struct Loaded {
    QLibrary library;
    Api api = {};
    QString error;

    // Doesn't throw: a failure is left in the error text, and an empty text means that the whole
    // table is filled.
    Loaded()
    {
#ifdef Q_OS_WIN
        library.setFileName(QStringLiteral("libpq"));
#else
        // Asks for major version 5, on Linux libpq.so.5, since the unversioned name often comes
        // only with development packages.
        library.setFileNameAndVersion(QStringLiteral("pq"), 5);
#endif
        if (!library.load()) {
            error = library.errorString();
            return;
        }
        const auto take = [this](auto &f, const char *name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(library.resolve(name));
            // Keeps the first missing name only; one is enough to make api refuse the whole table,
            // so no caller meets a null pointer.
            if (!f && error.isEmpty())
                error = QStringLiteral("%1 is missing from it").arg(QLatin1String(name));
        };
        take(api.PQconnectdbParams, "PQconnectdbParams");
        take(api.PQstatus, "PQstatus");
        take(api.PQfinish, "PQfinish");
        take(api.PQerrorMessage, "PQerrorMessage");
        take(api.PQsetErrorVerbosity, "PQsetErrorVerbosity");
        take(api.PQtransactionStatus, "PQtransactionStatus");
        take(api.PQexec, "PQexec");
        take(api.PQexecParams, "PQexecParams");
        take(api.PQprepare, "PQprepare");
        take(api.PQdescribePrepared, "PQdescribePrepared");
        take(api.PQgetResult, "PQgetResult");
        take(api.PQgetCopyData, "PQgetCopyData");
        take(api.PQresultStatus, "PQresultStatus");
        take(api.PQresultErrorMessage, "PQresultErrorMessage");
        take(api.PQresultErrorField, "PQresultErrorField");
        take(api.PQntuples, "PQntuples");
        take(api.PQnfields, "PQnfields");
        take(api.PQfname, "PQfname");
        take(api.PQftype, "PQftype");
        take(api.PQgetvalue, "PQgetvalue");
        take(api.PQgetlength, "PQgetlength");
        take(api.PQgetisnull, "PQgetisnull");
        take(api.PQcmdTuples, "PQcmdTuples");
        take(api.PQclear, "PQclear");
        take(api.PQfreemem, "PQfreemem");
        take(api.PQconninfoParse, "PQconninfoParse");
        take(api.PQconninfoFree, "PQconninfoFree");
    }
};

const Loaded &loaded()
{
    // Never unloaded: connections may live until the program ends.
    static const Loaded *once = new Loaded;
    return *once;
}
} // namespace

bool available()
{
    // Asking already loads the library if nothing has yet.
    return loaded().error.isEmpty();
}

const Api &api()
{
    const Loaded &l = loaded();
    if (!l.error.isEmpty())
        throw EDatabaseError(
            QStringLiteral("The PostgreSQL client library (libpq) cannot be loaded: %1").arg(l.error));
    return l.api;
}

} // namespace db::libpq
