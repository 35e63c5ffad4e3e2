/*
 * Implements the text forms used inside event text. Durations render as hours followed by
 * zero-padded minutes, seconds and microseconds. Doubles render as shortest round-trip text with a
 * forced fraction or exponent. QVariant values render recursively as JSON-like text with unquoted
 * strings, and optionals render as their value or "null". The local helpers turn std::to_chars
 * output into a QString and tidy the exponent of scientific text.
 */
#include "core/events/event_text.h"

#include <QVariantList>
#include <QVariantMap>

#include <charconv>
#include <cmath>

namespace velmo {

namespace {

QString nullText()
{
    return QStringLiteral("null");
}

QString paddedNumber(qint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString toChars(double value, std::chars_format format)
{
    // to_chars writes no terminator, so the length is taken from result.ptr. The shortest fixed
    // form of any double below 1e21 and any scientific form fit in the buffer.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

// "1e-07" becomes "1e-7" and "1e21" keeps an explicit "+".
QString normalizedExponent(const QString& scientific)
{
    // Relies on the text containing an 'e', as scientific to_chars output always does.
    const int e = scientific.indexOf(QLatin1Char('e'));
    QString mantissa = scientific.left(e);
    QString exponent = scientific.mid(e + 1);
    // Defaults to '+' so that an exponent written without a sign still gets one.
    QChar sign = QLatin1Char('+');
    if (exponent.startsWith(QLatin1Char('-')) || exponent.startsWith(QLatin1Char('+'))) {
        sign = exponent.front();
        exponent.remove(0, 1);
    }
    // Leading zeros are stripped but one digit always remains, so an exponent of "00" becomes "0"
    // rather than empty.
    while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
        exponent.remove(0, 1);
    return mantissa + QLatin1Char('e') + sign + exponent;
}

} // namespace

QString durationText(std::chrono::microseconds duration)
{
    using namespace std::chrono;
    const bool negative = duration.count() < 0;
    // Split before negating so that the smallest value does not overflow.
    const auto hours = duration_cast<std::chrono::hours>(duration);
    auto rest = duration - hours;
    qint64 hourCount = hours.count();
    if (negative) {
        hourCount = -hourCount;
        rest = -rest;
    }
    const auto minutes = duration_cast<std::chrono::minutes>(rest);
    rest -= minutes;
    const auto seconds = duration_cast<std::chrono::seconds>(rest);
    rest -= seconds;
    // Trace for -90500000 µs: the hour cast truncates toward zero, giving 0 hours and a rest of
    // -90.5 s. Negating gives 90.5 s, which splits into 1 minute, 30 seconds and 500000 µs, so the
    // result is "-0:01:30.500000".
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(hourCount)
        .arg(paddedNumber(minutes.count(), 2), paddedNumber(seconds.count(), 2),
             paddedNumber(rest.count(), 6));
}

QString doubleText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Zero keeps its sign, so -0.0 stays distinguishable from 0.0.
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
    const double magnitude = std::fabs(value);
    // Plain notation is used only from 1e-6 up to 1e21. For example, 2.0 comes out of to_chars as
    // "2" and gains ".0", while 1e-7 falls through to scientific form.
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        QString text = toChars(value, std::chars_format::fixed);
        if (!text.contains(QLatin1Char('.')))
            text += QStringLiteral(".0");
        return text;
    }
    return normalizedExponent(toChars(value, std::chars_format::scientific));
}

QString valueText(const QVariant& value)
{
    // Null and invalid variants print "null". Strings, integers and other types fall to toString,
    // so texts are unquoted. Lists and maps recurse, and maps print in QMap key order.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return nullText();
    case QMetaType::Bool:
        return boolText(value.toBool());
    case QMetaType::Double:
    case QMetaType::Float:
        return doubleText(value.toDouble());
    case QMetaType::QStringList:
        return listText(value.toStringList());
    case QMetaType::QVariantList: {
        QStringList items;
        for (const auto& item : value.toList())
            items << valueText(item);
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QMetaType::QVariantMap: {
        QStringList entries;
        const auto map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            entries << it.key() + QStringLiteral(": ") + valueText(it.value());
        return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    default:
        return value.toString();
    }
}

QString listText(const QStringList& values)
{
    return QLatin1Char('[') + values.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString textOrNull(const std::optional<QString>& value)
{
    return value ? *value : nullText();
}

QString textOrNull(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : nullText();
}

QString textOrNull(const std::optional<bool>& value)
{
    return value ? boolText(*value) : nullText();
}

QString textOrNull(const std::optional<std::chrono::microseconds>& duration)
{
    return duration ? durationText(*duration) : nullText();
}

} // namespace velmo
