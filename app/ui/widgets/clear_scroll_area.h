#pragma once

class QScrollArea;
class QWidget;

namespace velmo {

// A vertical scroll area that paints nothing of its own (no frame, no fill), so the surface it
// sits on shows behind the scrolled widget. The widget is left clear after it is set, because
// setting it turns its fill on.
QScrollArea* clearScrollArea(QWidget* content, QWidget* parent = nullptr);

} // namespace velmo
