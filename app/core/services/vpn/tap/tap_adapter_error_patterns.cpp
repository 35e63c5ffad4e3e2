/*
 * Keeps one fixed list of lower-case phrases and says whether a message contains any of them. The
 * list is built on the first call and shared by every later call; matching is a plain substring
 * test over the list, with no ranking among hits.
 */
#include "core/services/vpn/tap/tap_adapter_error_patterns.h"

namespace velmo {

const QStringList& TapAdapterErrorPatterns::patterns()
{
    // Function-local static: built once, thread-safe by the language rules, and returned by
    // reference so callers never copy it.
    static const QStringList list{
        QStringLiteral("tap adapter"),
        QStringLiteral("tap driver"),
        QStringLiteral("tap device"),
        QStringLiteral("tap-windows"),
        QStringLiteral("tap0901"),
        QStringLiteral("tun/tap"),
        QStringLiteral("notified tap-windows driver"),
        QStringLiteral("network adapter"),
        QStringLiteral("virtual adapter"),
        QStringLiteral("adapter not found"),
        QStringLiteral("no adapter"),
        QStringLiteral("interface not found"),
        QStringLiteral("network interface"),
        QStringLiteral("device not found"),
        QStringLiteral("cannot open"),
        QStringLiteral("access denied"),
        QStringLiteral("cannot open tun/tap dev"),
        QStringLiteral("tun/tap device"),
        QStringLiteral("permission denied"),
        QStringLiteral("0xe0000203"),
        QStringLiteral("driver not found"),
        QStringLiteral("driver not available"),
        QStringLiteral("driver not installed"),
        QStringLiteral("tapctl.exe not found"),
        QStringLiteral("vpn network error"),
        QStringLiteral("connection failed"),
        QStringLiteral("initialization failed"),
        QStringLiteral("setup failed"),
    };
    return list;
}

bool TapAdapterErrorPatterns::matchesErrorMessage(const QString& text)
{
    for (const QString& pattern : patterns()) {
        // Every pattern is lower case and the test is case-sensitive, so "Access Denied" misses
        // unless the caller lower-cases it first; the first hit ends the loop, and overlapping
        // entries such as "cannot open" and "cannot open tun/tap dev" give the same answer.
        if (text.contains(pattern, Qt::CaseSensitive))
            return true;
    }
    // Also reached for an empty text, since no non-empty pattern is contained in it.
    return false;
}

} // namespace velmo
