#pragma once

#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

namespace velmo {

// Request headers in the order they were set. Setting a name that is already present
// (exact spelling) replaces its value in place.
class HttpHeaders {
public:
    using Entry = std::pair<QString, QString>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Entry> entries);

    void set(const QString& name, const QString& value);
    // Every entry of `other`, in its order, set over these.
    void setAll(const HttpHeaders& other);
    std::optional<QString> value(const QString& name) const;
    bool contains(const QString& name) const { return value(name).has_value(); }
    // Removes every entry whose name matches in any letter case.
    void removeIgnoringCase(const QString& name);

    const QList<Entry>& entries() const { return m_entries; }
    QStringList names() const;
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    friend bool operator==(const HttpHeaders&, const HttpHeaders&) = default;

private:
    QList<Entry> m_entries;
};

} // namespace velmo
