#pragma once

#include <libpq-fe.h>

// The PostgreSQL client library, loaded the first time a server is used: a console on a data
// directory never loads it nor the many libraries it brings (TLS, Kerberos, LDAP), which would
// otherwise be loaded and linked at every start.
namespace db::libpq {

struct Api {
    decltype(&::PQconnectdbParams) PQconnectdbParams;
    decltype(&::PQstatus) PQstatus;
    decltype(&::PQfinish) PQfinish;
    decltype(&::PQerrorMessage) PQerrorMessage;
    decltype(&::PQsetErrorVerbosity) PQsetErrorVerbosity;
    decltype(&::PQtransactionStatus) PQtransactionStatus;
    decltype(&::PQexec) PQexec;
    decltype(&::PQexecParams) PQexecParams;
    decltype(&::PQprepare) PQprepare;
    decltype(&::PQdescribePrepared) PQdescribePrepared;
    decltype(&::PQgetResult) PQgetResult;
    decltype(&::PQgetCopyData) PQgetCopyData;
    decltype(&::PQresultStatus) PQresultStatus;
    decltype(&::PQresultErrorMessage) PQresultErrorMessage;
    decltype(&::PQresultErrorField) PQresultErrorField;
    decltype(&::PQntuples) PQntuples;
    decltype(&::PQnfields) PQnfields;
    decltype(&::PQfname) PQfname;
    decltype(&::PQftype) PQftype;
    decltype(&::PQgetvalue) PQgetvalue;
    decltype(&::PQgetlength) PQgetlength;
    decltype(&::PQgetisnull) PQgetisnull;
    decltype(&::PQcmdTuples) PQcmdTuples;
    decltype(&::PQclear) PQclear;
    decltype(&::PQfreemem) PQfreemem;
    decltype(&::PQconninfoParse) PQconninfoParse;
    decltype(&::PQconninfoFree) PQconninfoFree;
};

// Whether the library can be loaded.
bool available();
// Its functions; throws EDatabaseError saying why when it cannot be loaded.
const Api &api();

} // namespace db::libpq
