#include "core/services/vpn/openvpn/open_vpn_profile_sanitizer.h"

#include <QSet>

#include <optional>

namespace velmo {

namespace {

const QSet<QString>& droppedDirectives()
{
    static const QSet<QString> names = {
        // Programs and code that OpenVPN would run.
        QStringLiteral("up"), QStringLiteral("down"), QStringLiteral("route-up"),
        QStringLiteral("route-pre-down"), QStringLiteral("ipchange"), QStringLiteral("tls-verify"),
        QStringLiteral("auth-user-pass-verify"), QStringLiteral("learn-address"),
        QStringLiteral("client-connect"), QStringLiteral("client-disconnect"),
        QStringLiteral("plugin"), QStringLiteral("script-security"), QStringLiteral("setenv"),
        QStringLiteral("iproute"), QStringLiteral("dns-updown"),
        QStringLiteral("tls-crypt-v2-verify"), QStringLiteral("pkcs11-providers"),
        // Files and folders it would read or write at the profile's choosing.
        QStringLiteral("config"), QStringLiteral("cd"), QStringLiteral("chroot"),
        QStringLiteral("daemon"), QStringLiteral("log"), QStringLiteral("log-append"),
        QStringLiteral("syslog"), QStringLiteral("writepid"), QStringLiteral("status"),
        QStringLiteral("tmp-dir"), QStringLiteral("askpass"), QStringLiteral("dev-node"),
        QStringLiteral("tls-export-cert"), QStringLiteral("replay-persist"),
        QStringLiteral("ifconfig-pool-persist")};
    return names;
}

// The words of a line as OpenVPN reads them: blanks separate, double quotes group with
// backslash escapes, single quotes group literally. Only the first two are needed.
QStringList leadingWords(const QString& line, int count)
{
    QStringList words;
    qsizetype index = 0;
    const qsizetype size = line.size();
    while (words.size() < count) {
        while (index < size && line.at(index).isSpace())
            ++index;
        if (index >= size)
            break;
        QString word;
        QChar quote;
        for (; index < size; ++index) {
            const QChar c = line.at(index);
            if (quote.isNull() && c.isSpace())
                break;
            if (c == quote) {
                quote = QChar();
            } else if (quote.isNull() && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
                quote = c;
            } else if (c == QLatin1Char('\\') && quote != QLatin1Char('\'') && index + 1 < size) {
                word += line.at(++index);
            } else {
                word += c;
            }
        }
        words << word;
    }
    return words;
}

// OpenVPN accepts options in a file with the command line's "--" as well.
QString directiveName(const QString& word)
{
    const QString name = word.toLower();
    return name.startsWith(QLatin1String("--")) ? name.mid(2) : name;
}

bool isDropped(const QString& name)
{
    return droppedDirectives().contains(name) || name.startsWith(QLatin1String("management"));
}

std::optional<QString> inlineBlockStart(const QString& trimmed)
{
    if (trimmed.size() < 3 || !trimmed.startsWith(QLatin1Char('<')) ||
        !trimmed.endsWith(QLatin1Char('>')) || trimmed.at(1) == QLatin1Char('/'))
        return std::nullopt;
    return trimmed.mid(1, trimmed.size() - 2).toLower();
}

} // namespace

SanitizedOpenVpnProfile OpenVpnProfileSanitizer::sanitize(const QString& profile)
{
    SanitizedOpenVpnProfile result;
    QStringList kept;
    std::optional<QString> blockEnd;
    bool droppingBlock = false;
    for (const QString& line : profile.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (blockEnd) {
            if (trimmed.toLower() == *blockEnd)
                blockEnd.reset();
            if (!droppingBlock)
                kept << line;
            continue;
        }
        if (const auto block = inlineBlockStart(trimmed)) {
            kept << line;
            // A connection block holds directives, which the lines below check one by one.
            if (*block == QLatin1String("connection"))
                continue;
            blockEnd = QStringLiteral("</%1>").arg(*block);
            droppingBlock = isDropped(*block);
            if (droppingBlock) {
                kept.removeLast();
                result.dropped << *block;
            }
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';'))) {
            kept << line;
            continue;
        }
        const QStringList words = leadingWords(trimmed, 2);
        const QString name = words.isEmpty() ? QString() : directiveName(words.first());
        if (isDropped(name)) {
            result.dropped << name;
            continue;
        }
        if (name == QLatin1String("auth-user-pass") && words.size() > 1) {
            // The file argument would send that file's first lines to the server.
            result.dropped << QStringLiteral("auth-user-pass file");
            kept << (line.endsWith(QLatin1Char('\r')) ? QStringLiteral("auth-user-pass\r")
                                                      : QStringLiteral("auth-user-pass"));
            continue;
        }
        kept << line;
    }
    result.text = kept.join(QLatin1Char('\n'));
    return result;
}

} // namespace velmo
