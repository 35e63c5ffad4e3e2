#include "core/services/vpn/openvpn/open_vpn_profile_sanitizer.h"

#include <QByteArrayList>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace velmo {

namespace {

// OpenVPN reads a file through a 256-byte buffer: a longer line comes in pieces, and an option
// line that fills the buffer is an error. Inside an inline block the pieces are read as lines.
constexpr qsizetype kLineBuffer = 256;
// The longest line written, its line feed included, safely below that.
constexpr qsizetype kMaxWrittenLine = kLineBuffer - 6;
// OpenVPN's limits for one argument and for the words of one line.
constexpr qsizetype kMaxWordBytes = 256;
constexpr qsizetype kMaxWords = 16;

constexpr char kNumber[] = "[0-9]{1,9}";
constexpr char kWord[] = "[A-Za-z0-9_.:@+=,!-]{1,200}";
constexpr char kText[] = "[^\\x00-\\x1f\\x7f]{1,200}";
constexpr char kProtocol[] = "udp|tcp|tcp-client|udp4|udp6|tcp4|tcp6|tcp4-client|tcp6-client";

struct AllowedOption {
    const char* name;
    int minArgs = 0;
    int maxArgs = 0;
    // The shapes of the arguments in order; the last one given serves every further argument.
    std::array<const char*, 3> shapes{};
};

// The client options a provider's profile legitimately carries. None of them names a file or a
// program. IPv6 routing stays out: the engine keeps IPv6 out of the tunnel, as its pull filters
// do for what the server pushes; so do options the command line owns (management, credentials,
// logging, status, scripts, pull filters, retry of the sign-in).
const std::vector<AllowedOption>& allowedOptions()
{
    static const std::vector<AllowedOption> options = {
        {"client"},
        {"tls-client"},
        {"pull"},
        {"nobind"},
        {"persist-key"},
        {"persist-tun"},
        {"remote-random"},
        {"remote-random-hostname"},
        {"float"},
        {"auth-nocache"},
        {"mute-replay-warnings"},
        {"ping-timer-rem"},
        {"fast-io"},
        {"push-peer-info"},
        {"auth-user-pass"},
        {"remote", 1, 3, {kWord, kNumber, kProtocol}},
        {"proto", 1, 1, {kProtocol}},
        {"port", 1, 1, {kNumber}},
        {"rport", 1, 1, {kNumber}},
        {"dev", 1, 1, {"[A-Za-z0-9_-]{1,15}"}},
        {"dev-type", 1, 1, {"tun|tap"}},
        {"topology", 1, 1, {"net30|p2p|subnet"}},
        {"resolv-retry", 1, 1, {"infinite|[0-9]{1,9}"}},
        {"connect-retry", 1, 2, {kNumber}},
        {"connect-retry-max", 1, 1, {kNumber}},
        {"connect-timeout", 1, 1, {kNumber}},
        {"server-poll-timeout", 1, 1, {kNumber}},
        {"explicit-exit-notify", 0, 1, {kNumber}},
        {"cipher", 1, 1, {kWord}},
        {"auth", 1, 1, {kWord}},
        {"data-ciphers", 1, 1, {kWord}},
        {"data-ciphers-fallback", 1, 1, {kWord}},
        {"ncp-ciphers", 1, 1, {kWord}},
        {"tls-cipher", 1, 1, {kWord}},
        {"tls-ciphersuites", 1, 1, {kWord}},
        {"tls-groups", 1, 1, {kWord}},
        {"ecdh-curve", 1, 1, {kWord}},
        {"tls-cert-profile", 1, 1, {"legacy|preferred|suiteb"}},
        {"tls-version-min", 1, 2, {"1\\.[0-3]", "or-highest"}},
        {"tls-version-max", 1, 1, {"1\\.[0-3]"}},
        {"tls-timeout", 1, 1, {kNumber}},
        {"hand-window", 1, 1, {kNumber}},
        {"tran-window", 1, 1, {kNumber}},
        {"verify-x509-name", 1, 2, {kText, "subject|name|name-prefix"}},
        {"remote-cert-tls", 1, 1, {"server"}},
        {"remote-cert-ku", 1, 6, {"[0-9A-Fa-f]{1,4}"}},
        {"remote-cert-eku", 1, 1, {kText}},
        {"key-direction", 1, 1, {"0|1"}},
        {"compress", 0, 1, {"lzo|lz4|lz4-v2|stub|stub-v2|migrate"}},
        {"comp-lzo", 0, 1, {"yes|no|adaptive"}},
        {"allow-compression", 1, 1, {"no|asym|yes"}},
        {"redirect-gateway", 0, 6, {"def1|bypass-dhcp|bypass-dns|local|autolocal|block-local"}},
        {"route", 1, 4, {kWord}},
        {"route-gateway", 1, 1, {kWord}},
        {"route-metric", 1, 1, {kNumber}},
        {"route-delay", 0, 2, {kNumber}},
        {"dhcp-option",
         1,
         2,
         {"DNS|DOMAIN|DOMAIN-SEARCH|ADAPTER_DOMAIN_SUFFIX|NTP|NBDD|WINS|NBT|NBS|DISABLE-NBT|"
          "DOMAIN-ROUTE",
          kWord}},
        {"tun-mtu", 1, 1, {kNumber}},
        {"tun-mtu-extra", 1, 1, {kNumber}},
        {"link-mtu", 1, 1, {kNumber}},
        {"mssfix", 0, 2, {kNumber, "mtu|fixed"}},
        {"fragment", 1, 2, {kNumber, "mtu"}},
        {"mtu-disc", 1, 1, {"no|maybe|yes"}},
        {"ping", 1, 1, {kNumber}},
        {"ping-restart", 1, 1, {kNumber}},
        {"ping-exit", 1, 1, {kNumber}},
        {"keepalive", 2, 2, {kNumber}},
        {"inactive", 1, 2, {kNumber}},
        {"verb", 1, 1, {kNumber}},
        {"mute", 1, 1, {kNumber}},
        {"reneg-sec", 1, 2, {kNumber}},
        {"reneg-bytes", 1, 1, {kNumber}},
        {"reneg-pkts", 1, 1, {kNumber}},
        {"replay-window", 1, 2, {kNumber}},
        {"sndbuf", 1, 1, {kNumber}},
        {"rcvbuf", 1, 1, {kNumber}},
        {"txqueuelen", 1, 1, {kNumber}},
    };
    return options;
}

// The inline blocks kept as they are: certificates, keys and the profile's own credentials.
bool isAllowedBlock(const QByteArray& tag)
{
    static const QByteArrayList blocks = {"ca",          "cert",          "key",
                                          "tls-auth",    "tls-crypt",     "tls-crypt-v2",
                                          "extra-certs", "auth-user-pass"};
    return blocks.contains(tag);
}

// An allowed option with the shapes of its arguments made ready.
struct CheckedOption {
    const AllowedOption* option = nullptr;
    std::vector<QRegularExpression> shapes;
};

const CheckedOption* allowedOption(const QByteArray& name)
{
    static const QHash<QByteArray, CheckedOption> byName = [] {
        QHash<QByteArray, CheckedOption> table;
        for (const AllowedOption& option : allowedOptions()) {
            CheckedOption& checked = table[QByteArray(option.name)];
            checked.option = &option;
            for (const char* shape : option.shapes)
                if (shape)
                    checked.shapes.emplace_back(
                        QRegularExpression::anchoredPattern(QString::fromLatin1(shape)));
        }
        return table;
    }();
    const auto found = byName.constFind(name);
    return found == byName.constEnd() ? nullptr : &found.value();
}

bool argumentsFit(const CheckedOption& checked, const QByteArrayList& arguments)
{
    if (arguments.size() < checked.option->minArgs || arguments.size() > checked.option->maxArgs)
        return false;
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const auto shape = std::min(static_cast<std::size_t>(index), checked.shapes.size() - 1);
        // Byte for byte: a decoder would drop a byte-order mark.
        if (!checked.shapes.at(shape).match(QString::fromLatin1(arguments.at(index))).hasMatch())
            return false;
    }
    return true;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The words of one line as OpenVPN's line parser gives them: blanks separate, double quotes
// group with backslash escapes, single quotes group literally, and "#" or ";" where a word
// would begin starts a comment. Nothing when OpenVPN would refuse the line.
std::optional<QByteArrayList> wordsOf(const QByteArray& line)
{
    enum class State { Between, Plain, Double, Single };
    QByteArrayList words;
    QByteArray word;
    State state = State::Between;
    bool escaped = false;
    // The line's end reads as the blank that OpenVPN's closing NUL is.
    for (qsizetype at = 0; at <= line.size() && words.size() < kMaxWords; ++at) {
        const char in = at < line.size() ? line.at(at) : '\0';
        const bool blank = in == '\0' || isSpace(in);
        if (!escaped && in == '\\' && state != State::Single) {
            escaped = true;
            continue;
        }
        char out = 0;
        bool done = false;
        switch (state) {
        case State::Between:
            if (blank)
                break;
            if (in == '#' || in == ';')
                return words;
            if (!escaped && in == '"')
                state = State::Double;
            else if (!escaped && in == '\'')
                state = State::Single;
            else {
                out = in;
                state = State::Plain;
            }
            break;
        case State::Plain:
            if (!escaped && blank)
                done = true;
            else
                out = in;
            break;
        case State::Double:
            if (!escaped && in == '"')
                done = true;
            else
                out = in;
            break;
        case State::Single:
            if (in == '\'')
                done = true;
            else
                out = in;
            break;
        }
        if (done) {
            words << word;
            word.clear();
            state = State::Between;
        }
        if (escaped && out != 0 && out != '\\' && out != '"' && !isSpace(out))
            return std::nullopt;
        escaped = false;
        if (out != 0) {
            if (word.size() >= kMaxWordBytes)
                return std::nullopt;
            word += out;
        }
    }
    if (state != State::Between)
        return std::nullopt;
    return words;
}

// A name fit for the log; the rest of a line never reaches it.
QString loggedName(const QByteArray& name)
{
    static const QRegularExpression kPlainName(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
    const QString text = QString::fromLatin1(name);
    return kPlainName.match(text).hasMatch() ? text : QStringLiteral("unnamed option");
}

QByteArray written(const QByteArray& word)
{
    static const QByteArray kPlainMarks = "_.:@+=,!/-";
    const bool plain = !word.isEmpty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               kPlainMarks.contains(c);
    });
    if (plain)
        return word;
    QByteArray quoted = "\"";
    for (const char c : word) {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

// The pieces OpenVPN's reads give: up to 255 bytes, or through a line feed.
QByteArrayList bufferedLines(const QByteArray& bytes)
{
    QByteArrayList lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype feed = bytes.indexOf('\n', start);
        const qsizetype end = std::min(feed < 0 ? bytes.size() : feed + 1, start + kLineBuffer - 1);
        lines << bytes.mid(start, end - start);
        start = end;
    }
    return lines;
}

// A connection block's options, which OpenVPN reads line by line from the block.
QByteArrayList plainLines(const QByteArray& bytes)
{
    QByteArrayList lines = bytes.split('\n');
    for (qsizetype index = 0; index + 1 < lines.size(); ++index)
        lines[index] += '\n';
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool endsLine(const QByteArray& piece)
{
    return piece.endsWith('\n');
}

class ProfileReader {
public:
    ProfileReader(QStringList& dropped) : m_dropped(dropped) {}

    // The kept text of the lines; nothing when a block is never closed.
    std::optional<QByteArray> read(const QByteArrayList& lines, bool inConnection)
    {
        QByteArray kept;
        for (qsizetype index = 0; index < lines.size(); ++index) {
            const QByteArray& line = lines.at(index);
            if (line.size() >= kLineBuffer - 1) {
                // OpenVPN refuses such a line; the rest of it is no line of its own.
                m_dropped << QStringLiteral("over-long line");
                while (!endsLine(lines.at(index)) && index + 1 < lines.size())
                    ++index;
                continue;
            }
            std::optional<QByteArrayList> words = wordsOf(line);
            if (!words) {
                m_dropped << QStringLiteral("unreadable line");
                continue;
            }
            if (words->isEmpty())
                continue;
            if (words->first().startsWith("--"))
                words->first().remove(0, 2);
            const QByteArray& first = words->first();
            if (words->size() == 1 && first.size() >= 2 && first.startsWith('<') &&
                first.endsWith('>')) {
                const QByteArray tag = first.mid(1, first.size() - 2);
                const qsizetype start = index + 1;
                index = closingLine(lines, start, tag);
                if (index >= lines.size())
                    return std::nullopt;
                if (!keepBlock(tag, lines.mid(start, index - start), inConnection, kept))
                    return std::nullopt;
                continue;
            }
            keepOption(*words, kept);
        }
        return kept;
    }

private:
    // The index of the line that closes the block: any that begins with "</tag>" after
    // blanks, as OpenVPN reads it; the number of lines when none does.
    static qsizetype closingLine(const QByteArrayList& lines, qsizetype start,
                                 const QByteArray& tag)
    {
        const QByteArray closing = "</" + tag + '>';
        for (qsizetype index = start; index < lines.size(); ++index) {
            const QByteArray& line = lines.at(index);
            qsizetype at = 0;
            while (at < line.size() && isSpace(line.at(at)))
                ++at;
            if (QByteArrayView(line).sliced(at).startsWith(closing))
                return index;
        }
        return lines.size();
    }

    bool keepBlock(const QByteArray& tag, const QByteArrayList& content, bool inConnection,
                   QByteArray& kept)
    {
        if (!inConnection && tag == "connection") {
            const std::optional<QByteArray> options = read(plainLines(content.join()), true);
            if (!options)
                return false;
            kept += "<connection>\n" + *options + "</connection>\n";
            return true;
        }
        if (inConnection || !isAllowedBlock(tag)) {
            m_dropped << loggedName(tag);
            return true;
        }
        // The pieces go out as they came, so OpenVPN cuts them into the same lines.
        QByteArray block = content.join();
        if (!block.isEmpty() && !block.endsWith('\n'))
            block += '\n';
        kept += '<' + tag + ">\n" + block + "</" + tag + ">\n";
        return true;
    }

    void keepOption(QByteArrayList words, QByteArray& kept)
    {
        QByteArray prefix;
        // "setenv opt" only asks OpenVPN to pass over an option it does not know.
        if (words.size() > 2 && words.at(0) == "setenv" && words.at(1) == "opt") {
            prefix = "setenv opt ";
            words.remove(0, 2);
        }
        const QByteArray name = words.takeFirst();
        const CheckedOption* option = allowedOption(name);
        if (option && name == "auth-user-pass" && !words.isEmpty()) {
            // A file argument would send that file's first lines to the server.
            m_dropped << QStringLiteral("auth-user-pass file");
            words.clear();
        }
        if (!option || !argumentsFit(*option, words)) {
            m_dropped << loggedName(name);
            return;
        }
        QByteArray line = prefix + name;
        for (const QByteArray& word : words)
            line += ' ' + written(word);
        if (line.size() + 1 > kMaxWrittenLine) {
            m_dropped << QStringLiteral("over-long line");
            return;
        }
        kept += line + '\n';
    }

    QStringList& m_dropped;
};

} // namespace

SanitizedOpenVpnProfile OpenVpnProfileSanitizer::sanitize(const QString& profile)
{
    SanitizedOpenVpnProfile result;
    // OpenVPN stops reading a line at a NUL byte and goes on with the next.
    if (profile.contains(QChar(0))) {
        result.refusal = QStringLiteral("the profile holds a NUL byte");
        return result;
    }
    if (profile.size() > kMaxProfileBytes) {
        result.refusal = QStringLiteral("the profile is larger than 1 MiB");
        return result;
    }
    // OpenVPN skips one byte-order mark; none may hide an option behind another.
    qsizetype marks = 0;
    while (marks < profile.size() && profile.at(marks) == QChar(0xFEFF))
        ++marks;
    const QByteArray bytes = QStringView(profile).sliced(marks).toUtf8();
    if (bytes.size() > kMaxProfileBytes) {
        result.refusal = QStringLiteral("the profile is larger than 1 MiB");
        return result;
    }
    const std::optional<QByteArray> kept =
        ProfileReader(result.dropped).read(bufferedLines(bytes), false);
    if (!kept) {
        result.dropped.clear();
        result.refusal = QStringLiteral("an inline block of the profile is never closed");
        return result;
    }
    result.text = QString::fromUtf8(*kept);
    return result;
}

} // namespace velmo
