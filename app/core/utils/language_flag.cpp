/*
 * Finds interface languages in the fixed list by exact code and maps a code to its flag image
 * path.
 */
#include "core/utils/language_flag.h"

namespace velmo {

const InterfaceLanguage* findInterfaceLanguage(QStringView code)
{
    for (const auto& language : interfaceLanguages) {
        if (language.code == code)
            return &language;
    }
    return nullptr;
}

QString LanguageFlag::assetPath(const QString& languageCode)
{
    const auto* language = findInterfaceLanguage(languageCode);
    // An unknown code, such as "pt", or a code in another case, such as "EN", falls back to the
    // first entry, English.
    return (language ? language : &interfaceLanguages.front())->flagPath.toString();
}

} // namespace velmo
