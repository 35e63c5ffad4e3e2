#pragma once

#include <QStringList>

namespace velmo {

// Public root certificates the HTTP clients trust beside the system's roots, as PEM text.
QStringList embeddedRootCertificates();

} // namespace velmo
