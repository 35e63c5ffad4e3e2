/*
 * Builds the frameless, fill-less vertical scroll area the header declares around a given widget.
 */
#include "ui/widgets/clear_scroll_area.h"

#include <QScrollArea>

namespace velmo {

QScrollArea* clearScrollArea(QWidget* content, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable content follows the viewport's size, as far as its own limits allow.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace velmo
