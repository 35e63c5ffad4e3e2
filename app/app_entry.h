#pragma once

#include <QStringList>

namespace velmo {

// The entry of the application library. The host program calls it on its UI thread, with
// the command-line arguments that follow the program name, once the Qt application exists.
void appMain(const QStringList& arguments);

}  // namespace velmo
