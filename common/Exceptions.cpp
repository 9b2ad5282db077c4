/*
 * Turns any exception into a class name and a text: the program's own classes answer for
 * themselves, others through their demangled type name and what().
 */
#include "common/Exceptions.h"

#include <cxxabi.h>
#include <memory>
#include <typeinfo>

void Abort()
{
    throw EAbort(QStringLiteral("Operation aborted"));
}

QString exceptionClassName(const std::exception &e)
{
    if (auto *own = dynamic_cast<const Exception *>(&e)) return own->className();
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : typeid(e).name());
}

QString exceptionMessage(const std::exception &e)
{
    if (auto *own = dynamic_cast<const Exception *>(&e)) return own->message();
    return QString::fromLocal8Bit(e.what());
}
