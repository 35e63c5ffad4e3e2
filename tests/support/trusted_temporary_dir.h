#pragma once

#include <QCoreApplication>
#include <QString>

namespace velmo::test {

// The template of a temporary folder that no one but root or this user may write into, up to
// the root: beside the test program, as the shared temporary folder lets anyone add files.
inline QString trustedTemporaryTemplate()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/trusted-XXXXXX");
}

} // namespace velmo::test
