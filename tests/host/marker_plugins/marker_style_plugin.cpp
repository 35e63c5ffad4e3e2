// A style plugin that leaves a marker as soon as a program loads it.
#include "leave_marker.h"

#include <QStylePlugin>

[[maybe_unused]] static const bool kMarked = (velmo::test::leaveMarker("style"), true);

class MarkerStylePlugin : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "marker_style.json")

public:
    QStyle* create(const QString&) override { return nullptr; }
};

#include "marker_style_plugin.moc"
