#pragma once

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

namespace velmo::test {

// The template of a temporary folder that no one but root or this user may write into, up to
// the root: under the user's own data folder, since the shared temporary folder (and a build
// tree checked out inside it) lets anyone add files.
inline QString trustedTemporaryTemplate()
{
    const QString base =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/velmo-trusted";
    QDir().mkpath(base);
    QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return base + QStringLiteral("/trusted-XXXXXX");
}

} // namespace velmo::test
