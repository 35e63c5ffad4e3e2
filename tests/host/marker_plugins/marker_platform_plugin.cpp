// A platform plugin that leaves a marker as soon as a program loads it and offers no
// platform, so the program goes on with the next one named.
#include "leave_marker.h"

#include <QObject>

[[maybe_unused]] static const bool kMarked = (velmo::test::leaveMarker("platform"), true);

class MarkerPlatformPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "marker_platform.json")
};

#include "marker_platform_plugin.moc"
