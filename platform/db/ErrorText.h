#pragma once

#include <QString>

// What messages may say of a statement or a connection string: a statement can be long and a
// connection string may hold a password, and messages are shown in boxes and kept in logs.
namespace db {

// What a statement does, from its verb and the first table it names: "insert into student",
// "read of practice", "update of group". Never the statement's text.
QString statementSubject(const QString &sql);

// A libpq connection string (key=value pairs or a postgresql:// address) without its password,
// as key=value pairs; one libpq cannot read is not shown at all.
QString connectionWithoutPassword(const QString &connection);

// Whether a libpq connection string holds a password, or may: one libpq cannot read and that
// names one.
bool connectionHoldsPassword(const QString &connection);

// Whether libpq can read the string: a bare database's name always is.
bool connectionReadable(const QString &connection);

// libpq's words on a failed connection. For a string it cannot read, libpq quotes the part it
// stopped at, which may be the password: then only that the string cannot be read.
QString connectionFailure(const QString &libpqMessage, const QString &connection);

// Whether the connection goes over the network with nothing saying how its channel is secured:
// then the server has to prove itself (channel binding) before a password goes to it, or a server
// that declines TLS would be sent it in clear.
bool needsAuthenticatedChannel(const QString &connection);

} // namespace db
