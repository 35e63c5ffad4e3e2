#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

namespace velmo {

// A response as received, whatever its status. Header names are lower-case; repeated
// headers are joined with ", ".
struct HttpResponse {
    int statusCode = 0;
    std::map<QString, QString> headers;
    QByteArray body;

    // Looks the name up in lower case.
    std::optional<QString> header(const QString& name) const;
    QString text() const { return QString::fromUtf8(body); }
};

} // namespace velmo
