#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <chrono>

namespace velmo {

class AppLocalizations;

// Counts, sizes and running times as the language writes them, the one form every screen
// uses: the language's own digits and separators (Arabic-Indic digits in Arabic) and its
// unit texts from the table, the unit after the number in reading order.
class LocalizedFormat {
public:
    LocalizedFormat() = delete;

    // The locale that gives a language's digits and separators (C for an unknown language).
    static const QLocale& localeOf(QStringView languageCode);

    // A whole number without group separators: "1234" in English, "١٢٣٤" in Arabic.
    static QString count(QStringView languageCode, qint64 value);
    static QString count(const AppLocalizations& l10n, qint64 value);

    // Bytes: below 1,024 the whole count in bytes, else KB, MB or GB with one decimal.
    static QString size(const AppLocalizations& l10n, qint64 bytes);

    // A running time: hours, minutes and seconds of two digits each, joined by colons, with
    // the whole days, months of 30 days and years of 365 days in front beyond a day.
    static QString duration(const AppLocalizations& l10n, std::chrono::milliseconds duration);
};

} // namespace velmo
