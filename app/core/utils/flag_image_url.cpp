/*
 * Turns a two-letter country code, trimmed and lower-cased, into either a flag image address under
 * the web origin's flags folder or a flag emoji. "xx" and malformed codes give no image and the
 * globe emoji.
 */
#include "core/utils/flag_image_url.h"

#include "core/utils/build_settings.h"

#include <QRegularExpression>

namespace velmo {

namespace {

bool isTwoAsciiLetters(const QString& code)
{
    // Only called on lower-cased text, so only a to z is tested.
    return code.size() == 2 && code.at(0) >= u'a' && code.at(0) <= u'z' && code.at(1) >= u'a' &&
           code.at(1) <= u'z';
}

// Every catalog row asks, so the origin is trimmed once.
const QString& flagsFolder()
{
    static const QString folder = [] {
        // Trailing slashes are removed so that an origin ending in "/" does not produce
        // "//images".
        static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
        return QString::fromUtf8(build_settings::kWebOrigin).remove(trailingSlashes) +
               QStringLiteral("/images/flags/");
    }();
    return folder;
}

} // namespace

std::optional<QString> flagImageUrl(const std::optional<QString>& countryCode)
{
    if (!countryCode)
        return std::nullopt;
    const QString normalized = countryCode->trimmed().toLower();
    // "xx" stands for an unknown country and has no flag.
    if (normalized == u"xx" || !isTwoAsciiLetters(normalized))
        return std::nullopt;
    return flagsFolder() + normalized + QStringLiteral(".png");
}

std::optional<QString> flagImageUrlOr(const std::optional<QString>& given,
                                      const std::optional<QString>& countryCode)
{
    // An empty given text counts as none, so the country code decides.
    if (given && !given->isEmpty())
        return given;
    return flagImageUrl(countryCode);
}

QString countryFlagEmoji(const std::optional<QString>& countryCode)
{
    const QString code = countryCode.value_or(QString()).trimmed().toLower();
    if (code == u"xx" || !isTwoAsciiLetters(code))
        return QString::fromUcs4(U"\U0001F30D");
    // Each letter becomes the regional indicator symbol at the same offset from U+1F1E6. For
    // example, "de" gives U+1F1E9 U+1F1EA, which renderers show as one flag.
    const char32_t indicators[] = {U'\U0001F1E6' + (code.at(0).unicode() - u'a'),
                                   U'\U0001F1E6' + (code.at(1).unicode() - u'a')};
    return QString::fromUcs4(indicators, 2);
}

} // namespace velmo
