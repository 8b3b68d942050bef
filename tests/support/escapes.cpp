/*
 * Turns exceptions that reach the application's net into test failures or expected records. The
 * hook set by WatchEscapes describes the exception in flight and offers it to the living
 * ExpectEscaped objects, innermost first. These form a chain through m_outer, headed by
 * g_innermost and guarded by g_lock.
 */
#include "support/escapes.h"

#include "app/application.h"
#include "app/dm000.h"
#include "platform/seams.h"

#include <cxxabi.h>
#include <exception>
#include <gtest/gtest.h>
#include <mutex>
#include <typeinfo>

namespace {
std::mutex g_lock;
ExpectEscaped *g_innermost = nullptr;

QString typeName(const std::type_info &t)
{
    // The demangled name is allocated with malloc, hence std::free; when demangling fails, the raw
    // name is used.
    int status = 0;
    char *name = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    const QString out = QString::fromLatin1(status == 0 && name ? name : t.name());
    std::free(name);
    return out;
}

// The exception being handled, as the hook is called inside the net's
// catch.
Escape describe(const QString &text)
{
    Escape e{text, QStringLiteral("(none)"), false};
    const std::exception_ptr p = std::current_exception();
    if (!p)
        return e;
    try {
        // Rethrowing lets the catch clauses sort the exception by type. A thrown int, say, ends in
        // the last one and is named "int".
        std::rethrow_exception(p);
    } catch (const DbError &) {
        e.type = QStringLiteral("DbError");
        e.dbError = true;
    } catch (const std::exception &x) {
        e.type = typeName(typeid(x));
    } catch (...) {
        const std::type_info *t = abi::__cxa_current_exception_type();
        e.type = t ? typeName(*t) : QStringLiteral("(unknown)");
    }
    return e;
}
} // namespace

void WatchEscapes()
{
    seams::setEscapedHook([](const QString &text) {
        const Escape e = describe(text);
        {
            // The accept function runs under this lock, so it must not create or destroy an
            // ExpectEscaped.
            const std::lock_guard<std::mutex> hold(g_lock);
            for (ExpectEscaped *x = g_innermost; x; x = x->m_outer)
                if (!x->m_accept || x->m_accept(e)) {
                    x->escapes << e;
                    return;
                }
        }
        ADD_FAILURE() << "a handler let an exception out to the application's net (" << e.type.toStdString()
                      << "), said as: " << e.text.toStdString();
    });
}

ExpectEscaped::ExpectEscaped(Accept accept) : m_accept(std::move(accept))
{
    const std::lock_guard<std::mutex> hold(g_lock);
    m_outer = g_innermost;
    g_innermost = this;
}

ExpectEscaped::~ExpectEscaped()
{
    const std::lock_guard<std::mutex> hold(g_lock);
    // Restores the outer link, which is right as long as the objects die in reverse order of
    // creation, as locals do.
    g_innermost = m_outer;
}

bool ExpectEscaped::ConnectionLost(const Escape &e)
{
    return e.dbError && dbnet::IsConnectionLost(FaultOf(e.text));
}

QStringList ExpectEscaped::texts() const
{
    QStringList out;
    for (const Escape &e : escapes)
        out << e.text;
    return out;
}
