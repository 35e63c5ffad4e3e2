#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace velmo {

// The service's field errors in the order it sent them: field name and its messages. The order
// counts: the first field the screens know decides what they say.
using ValidationErrors = std::vector<std::pair<QString, QStringList>>;

} // namespace velmo
