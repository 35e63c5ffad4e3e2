#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace velmo {

struct InterfaceLanguage {
    QStringView code;
    QStringView displayName;
    QStringView flagPath;
};

// The languages of the interface, in the order the language picker offers them.
inline constexpr std::array<InterfaceLanguage, 6> interfaceLanguages = {{
    {u"en", u"English", u"assets/icons/flag_us.svg"},
    {u"es", u"Español", u"assets/icons/flag_es.svg"},
    {u"fr", u"Français", u"assets/icons/flag_fr.svg"},
    {u"de", u"Deutsch", u"assets/icons/flag_de.svg"},
    {u"ar", u"العربية", u"assets/icons/flag_sa.svg"},
    {u"ru", u"Русский", u"assets/icons/flag_ru.svg"},
}};

// The entry of an interface language; null for another code.
const InterfaceLanguage* findInterfaceLanguage(QStringView code);

// The flag picture shown beside each language of the interface.
class LanguageFlag {
public:
    // The resource path of the language's flag; the English one for a language without a flag.
    static QString assetPath(const QString& languageCode);
};

} // namespace velmo
