/*
 * Maps two-letter country codes to English names and back through two hash tables built on first
 * use from one fixed list, and picks short location labels for servers. Lookups by code upper-case
 * the input first, while lookups by name compare the text exactly. Both tables are function-local
 * statics, so after the first call they are only read.
 */
#include "core/utils/country_utils.h"

#include <QHash>

#include <array>
#include <utility>

namespace velmo {

namespace {

using CountryRow = std::pair<const char*, const char*>;

// Each code and each name appears once here, so the reverse table gets one entry per row; a
// repeated name would keep only the code inserted last.
constexpr std::array<CountryRow, 42> kCountries{{
    {"US", "United States"},  {"CA", "Canada"},
    {"GB", "United Kingdom"}, {"DE", "Germany"},
    {"FR", "France"},         {"NL", "Netherlands"},
    {"CH", "Switzerland"},    {"SE", "Sweden"},
    {"NO", "Norway"},         {"DK", "Denmark"},
    {"FI", "Finland"},        {"IT", "Italy"},
    {"ES", "Spain"},          {"AT", "Austria"},
    {"BE", "Belgium"},        {"IE", "Ireland"},
    {"PL", "Poland"},         {"CZ", "Czech Republic"},
    {"RU", "Russia"},         {"JP", "Japan"},
    {"KR", "South Korea"},    {"SG", "Singapore"},
    {"HK", "Hong Kong"},      {"AU", "Australia"},
    {"NZ", "New Zealand"},    {"IN", "India"},
    {"TH", "Thailand"},       {"MY", "Malaysia"},
    {"ID", "Indonesia"},      {"PH", "Philippines"},
    {"VN", "Vietnam"},        {"AE", "United Arab Emirates"},
    {"SA", "Saudi Arabia"},   {"IL", "Israel"},
    {"EG", "Egypt"},          {"ZA", "South Africa"},
    {"TR", "Turkey"},         {"BR", "Brazil"},
    {"AR", "Argentina"},      {"CL", "Chile"},
    {"MX", "Mexico"},         {"UA", "Ukraine"},
}};

// Keys are the upper-case codes as the table spells them, so callers upper-case their input before
// looking up.
const QHash<QString, QString>& namesByCode()
{
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> table;
        for (const auto& [code, name] : kCountries)
            table.insert(QString::fromLatin1(code), QString::fromLatin1(name));
        return table;
    }();
    return names;
}

const QHash<QString, QString>& codesByName()
{
    static const QHash<QString, QString> codes = [] {
        QHash<QString, QString> table;
        for (const auto& [code, name] : kCountries)
            table.insert(QString::fromLatin1(name), QString::fromLatin1(code));
        return table;
    }();
    return codes;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

const QString CountryUtils::kUnknownLocation = QStringLiteral("Unknown Location");
const QString CountryUtils::kUnknownCode = QStringLiteral("XX");

QString CountryUtils::getCountryNameFromCode(const QString& code)
{
    // Any other length goes straight to the unknown label, so "U" and "USA" never reach the table,
    // while "us" becomes "US" and gives "United States".
    if (code.size() != 2)
        return kUnknownLocation;
    return namesByCode().value(code.toUpper(), kUnknownLocation);
}

QString CountryUtils::getCountryCodeFromName(const QString& name)
{
    if (name.isEmpty())
        return kUnknownCode;
    // There is no trimming or case folding here, so "united states" gives "XX".
    return codesByName().value(name, kUnknownCode);
}

QString CountryUtils::extractCountryCodeFromServerName(const QString& serverName)
{
    qsizetype start = 0;
    // Leading blanks are skipped, so "  de-fra-01" yields "DE". The size check below keeps the
    // read at start + 1 in range.
    while (start < serverName.size() && serverName.at(start).isSpace())
        ++start;
    if (serverName.size() - start < 2 || !isAsciiLetter(serverName.at(start)) ||
        !isAsciiLetter(serverName.at(start + 1)))
        return kUnknownCode;
    const QString code = serverName.mid(start, 2).toUpper();
    // Two letters the table lacks, such as "ZZ", still give "XX".
    return namesByCode().contains(code) ? code : kUnknownCode;
}

QString CountryUtils::getServerDisplayLabel(const std::optional<QString>& city,
                                            const QString& country)
{
    const QString trimmedCountry = country.trimmed();
    // A blank country falls through to the city, which may itself trim to empty. A missing city
    // gives the empty text.
    if (!trimmedCountry.isEmpty())
        return trimmedCountry;
    if (city)
        return city->trimmed();
    return QString();
}

QString CountryUtils::getServerPlaceLabel(const std::optional<QString>& city, const QString& name,
                                          const QString& country)
{
    // Each candidate is judged after trimming, so a city of spaces falls through to the name and a
    // blank name to the country. The country is returned trimmed even when it is empty.
    if (city && !city->trimmed().isEmpty())
        return city->trimmed();
    if (!name.trimmed().isEmpty())
        return name.trimmed();
    return country.trimmed();
}

} // namespace velmo
