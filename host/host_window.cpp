#include "host/host_window.h"

#include <QCloseEvent>
#include <QCoreApplication>

namespace velmo {

HostWindow::HostWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint)
{
    // The application paints its own rounded frame. The window must have an alpha channel from
    // the start: X11 keeps the surface's first depth, and turning translucency on after the
    // window exists leaves every paint black.
    setAttribute(Qt::WA_TranslucentBackground);
}

HostWindow::~HostWindow()
{
    if (m_open) {
        m_open = false;
        onWindowDestroyed();
    }
}

bool HostWindow::open(const QString& title, QPoint origin, QSize size)
{
    if (m_open) {
        const bool endsEventLoop = std::exchange(m_endsEventLoop, false);
        closeWindow();
        m_endsEventLoop = endsEventLoop;
    }
    setWindowTitle(title);
    setFixedSize(size);
    move(origin);
    create();
    m_open = true;
    return onWindowCreated();
}

void HostWindow::closeWindow()
{
    if (!m_open)
        return;
    m_open = false;
    onWindowDestroyed();
    m_child = nullptr;
    hide();
    if (m_endsEventLoop)
        QCoreApplication::exit(0);
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    closeWindow();
}

void HostWindow::embedChild(QWidget* child)
{
    m_child = child;
    child->setParent(this);
    child->setGeometry(clientArea());
    child->show();
    child->setFocus();
}

bool HostWindow::showWindow()
{
    const bool wasVisible = isVisible();
    showNormal();
    return wasVisible;
}

bool HostWindow::event(QEvent* event)
{
    if (m_child) {
        if (event->type() == QEvent::Resize)
            m_child->setGeometry(clientArea());
        else if (event->type() == QEvent::WindowActivate)
            m_child->setFocus();
    }
    return QWidget::event(event);
}

} // namespace velmo
