/*
 * Looks for the Google client secret in two install-time files beside the program, the one in its
 * "config" folder first, then the one in the folder itself. Each existing candidate is opened,
 * size-checked and parsed into a JSON object, and the secret is taken from its "web" object or
 * else from its top level. Any failure to read a candidate becomes an UnreadableSecretFile that is
 * caught and logged, and the next candidate is tried. The first nonblank trimmed secret wins; when
 * none is found a warning names the install path and the empty text is returned.
 */
#include "core/services/social_auth/google_oauth_config.h"

#include "core/utils/logging/app_logger.h"
#include "platform/bounded_json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include "platform/json.h"

#include <optional>
#include <stdexcept>

namespace velmo {

namespace {

const QString kFileName = QStringLiteral("google_oauth_web_client.json");
// A client file holds a few short members; anything larger is not one.
constexpr qint64 kMaxFileBytes = 64 * 1024;

// Why a candidate file gave nothing; never holds the file's text.
class UnreadableSecretFile : public std::runtime_error {
public:
    explicit UnreadableSecretFile(const QString& reason) : std::runtime_error(reason.toStdString())
    {
    }
};

// Gives none for a value that is not an object, a missing or non-string "client_secret", or one
// that trims to nothing, so a blank secret counts as absent and lets the search go on.
std::optional<QString> trimmedSecret(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto member = object.find("client_secret");
    if (member == object.end() || !member->is_string())
        return std::nullopt;
    const QString secret = QString::fromStdString(member->get<std::string>()).trimmed();
    if (secret.isEmpty())
        return std::nullopt;
    return secret;
}

nlohmann::json readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UnreadableSecretFile(QStringLiteral("cannot open: ") + file.errorString());
    // Oversized files are refused before any byte of them is read.
    if (file.size() > kMaxFileBytes)
        throw UnreadableSecretFile(QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes));
    // The read is capped one byte past the limit, whatever size() reported.
    const QByteArray text = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw UnreadableSecretFile(QStringLiteral("cannot read: ") + file.errorString());
    nlohmann::json document;
    // parse_error derives from json::exception, so it has to be caught first to keep its byte
    // offset.
    try {
        document = parseBoundedJson(text);
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's own message quotes what it last read, which may be the secret.
        throw UnreadableSecretFile(QStringLiteral("JSON syntax error at byte %1").arg(error.byte));
    } catch (const nlohmann::json::exception&) {
        throw UnreadableSecretFile(QStringLiteral("JSON nested too deeply"));
    }
    if (!document.is_object())
        throw UnreadableSecretFile(QStringLiteral("not a JSON object"));
    return document;
}

// A "web" member that yields no secret falls back to the top level, so both the nested and the
// flat layouts are accepted; read failures propagate to the caller.
std::optional<QString> secretIn(const QString& path)
{
    const nlohmann::json document = readObject(path);
    const auto web = document.find("web");
    if (web != document.end()) {
        if (auto secret = trimmedSecret(*web))
            return secret;
    }
    return trimmedSecret(document);
}

} // namespace

QString GoogleOAuthConfig::resolveWebClientSecret()
{
    return resolveWebClientSecret(QCoreApplication::applicationDirPath());
}

QString GoogleOAuthConfig::resolveWebClientSecret(const QString& programFolder)
{
    const QDir folder(programFolder);
    // The backslash forms of the installer's list name these same files on this platform.
    const QStringList candidates{installedFilePath(programFolder), folder.filePath(kFileName)};
    for (const QString& path : candidates) {
        // A missing candidate is skipped without logging.
        if (!QFile::exists(path))
            continue;
        try {
            if (auto secret = secretIn(path)) {
                // Only the kind of source is logged, never the path's contents or the secret.
                AppLogger::system(QStringLiteral("Google OAuth secret source: install_config"));
                return *secret;
            }
        } catch (const UnreadableSecretFile& error) {
            // Logs the path and reason, then moves on to the next candidate.
            AppLogger::system(QStringLiteral("Could not parse Google OAuth secrets at ") + path +
                              QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
    AppLogger::warning(QStringLiteral("No Google OAuth client secret is installed; place ") +
                           installedFilePath(programFolder) +
                           QStringLiteral(" to enable Google sign-in"),
                       QStringLiteral("auth"));
    return {};
}

QString GoogleOAuthConfig::installedFilePath(const QString& programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("config/") + kFileName);
}

} // namespace velmo
