#pragma once

#include <QString>
#include <QStringView>

namespace velmo {

// Masks the values of sensitive parameters in a URL's query and name=value fragment. A URL
// that does not parse, or has neither a query nor a fragment, comes back unchanged.
QString redactUrlParameters(QStringView url);

} // namespace velmo
