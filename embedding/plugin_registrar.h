#pragma once

#include "embedding/binary_messenger.h"

#include <QString>

class QWidget;

namespace velmo {

// What a plugin gets when it registers with the engine: its name, the messenger for its
// channels and the view.
struct PluginRegistrar {
    QString registrationName;
    BinaryMessenger& messenger;
    QWidget* view;
};

} // namespace velmo
