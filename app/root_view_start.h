#pragma once

#include <QStringList>

namespace velmo {

// Runs the root of the user interface in the host's view: the last step of start-up.
void startRootView(const QStringList& arguments);

} // namespace velmo
