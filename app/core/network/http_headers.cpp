/*
 * Keeps request headers as an ordered list of name and value pairs, found by exact spelling with a
 * linear scan; only removal ignores letter case.
 */
#include "core/network/http_headers.h"

#include <QStringList>

namespace velmo {

HttpHeaders::HttpHeaders(std::initializer_list<Entry> entries)
{
    // Repeated names collapse: {{"Accept","a"},{"Accept","b"}} leaves one entry, Accept=b, in the
    // first one's place.
    for (const auto& [name, value] : entries)
        set(name, value);
}

void HttpHeaders::set(const QString& name, const QString& value)
{
    // "Accept" and "accept" are different names here, so both can be present.
    for (auto& entry : m_entries) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({name, value});
}

void HttpHeaders::setAll(const HttpHeaders& other)
{
    for (const auto& [name, value] : other.m_entries)
        set(name, value);
}

std::optional<QString> HttpHeaders::value(const QString& name) const
{
    for (const auto& entry : m_entries)
        if (entry.first == name)
            return entry.second;
    return std::nullopt;
}

void HttpHeaders::removeIgnoringCase(const QString& name)
{
    m_entries.removeIf(
        [&](const Entry& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QStringList HttpHeaders::names() const
{
    QStringList result;
    for (const auto& entry : m_entries)
        result << entry.first;
    return result;
}

} // namespace velmo
