/*
 * Owns the loaded application library, the view and the engine. start runs once from the
 * constructor and keeps the view and engine only if the entry returns 0. Frames are reported to
 * the engine both from forced grabs and from real paints caught by the event filter.
 */
#include "embedding/view_controller.h"

#include "embedding/engine.h"

#include <QEvent>

#include <vector>

namespace velmo {

ViewController::ViewController(QSize size, const AppProject& project, OwnedResourceTracker* tracker)
{
    start(size, project, tracker);
}

ViewController::~ViewController()
{
    // The engine first: it tells the application to let go of the view and the table.
    m_engine.reset();
    // m_view is a QPointer, so if the view was already destroyed elsewhere, data() is null and
    // this delete does nothing.
    delete m_view.data();
}

void ViewController::start(QSize size, const AppProject& project, OwnedResourceTracker* tracker)
{
    m_library.setFileName(project.applicationLibraryPath);
    if (!m_library.load()) {
        m_startError = m_library.errorString();
        return;
    }
    const QByteArray entryName = project.entryPointName.isEmpty()
                                     ? QByteArray(VELMO_DEFAULT_APP_ENTRY)
                                     : project.entryPointName;
    const auto entry = reinterpret_cast<VelmoAppEntry>(m_library.resolve(entryName.constData()));
    if (!entry) {
        m_startError = QStringLiteral("no entry %1 in %2")
                           .arg(QString::fromUtf8(entryName), project.applicationLibraryPath);
        return;
    }

    auto view = std::make_unique<QWidget>();
    view->setFixedSize(size);
    view->installEventFilter(this);
    auto engine = std::make_unique<Engine>(view.get(), tracker);

    // The UTF-8 copies must outlive the entry call, since argv points into them. argv ends with a
    // null pointer that the count passed as argc leaves out.
    std::vector<QByteArray> arguments;
    for (const QString& argument : project.entryArguments)
        arguments.push_back(argument.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(argument.constData());
    argv.push_back(nullptr);

    const int status = entry(engine->api(), int(arguments.size()), argv.data());
    // Returning here lets the local unique_ptrs destroy the engine and the view, so engine() and
    // view() stay null.
    if (status != 0) {
        m_startError = QStringLiteral("the application's entry failed with %1").arg(status);
        return;
    }
    m_view = view.release();
    m_engine = std::move(engine);
}

void ViewController::forceRedraw()
{
    // m_framePending keeps at most one drawFrame waiting in the queue, however often this is
    // called.
    if (!m_view || m_framePending)
        return;
    m_framePending = true;
    QMetaObject::invokeMethod(this, &ViewController::drawFrame, Qt::QueuedConnection);
}

void ViewController::drawFrame()
{
    // Cleared first, so that a redraw asked for during the grab queues a new frame.
    m_framePending = false;
    if (!m_view || !m_engine)
        return;
    // Renders the whole view, hidden or not, as the next frame would show it.
    m_view->grab();
    m_engine->notifyFrameDrawn();
}

bool ViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Once shown, every paint of the view is a frame; the callbacks run after it.
    if (watched == m_view && event->type() == QEvent::Paint && m_engine)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again, because the engine may be gone by the time the queued call runs.
                if (m_engine)
                    m_engine->notifyFrameDrawn();
            },
            Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

} // namespace velmo
