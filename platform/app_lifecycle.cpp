/*
 * Follows the GUI application's state through a single Qt connection and fans changes out to two
 * keyed listener maps. Every state change feeds `setResumed`, which tells state listeners only
 * when the foreground state really flips. Activation after an inactive spell also raises the
 * resumed listeners. Both fan-outs run over a copy of their map and skip entries removed during
 * the run.
 */
#include "platform/app_lifecycle.h"

#include <QGuiApplication>

namespace velmo {

AppLifecycle::~AppLifecycle()
{
    // Disconnecting an empty connection does nothing, so this also holds when no application was
    // ever watched.
    QObject::disconnect(m_watch);
}

AppLifecycle& AppLifecycle::instance()
{
    // Holds no Qt object; its connection goes with the application. It starts following the
    // application as soon as there is one.
    static AppLifecycle lifecycle;
    // Called on every access, so the first call after the application exists connects it; later
    // calls return early because `m_watch` is set.
    lifecycle.watchApplication();
    return lifecycle;
}

void AppLifecycle::watchApplication()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application || m_watch)
        return;
    m_watch = QObject::connect(application, &QGuiApplication::applicationStateChanged,
                               [this](Qt::ApplicationState state) {
                                   // State listeners hear the change before any resumed listener
                                   // runs.
                                   setResumed(state == Qt::ApplicationActive);
                                   if (state != Qt::ApplicationActive) {
                                       m_wasInactive = true;
                                       return;
                                   }
                                   // The first activation at startup follows no inactive spell, so
                                   // it raises nothing.
                                   if (m_wasInactive) {
                                       m_wasInactive = false;
                                       raiseResumed();
                                   }
                               });
}

AppLifecycle::ListenerId AppLifecycle::addResumedListener(std::function<void()> listener)
{
    // One counter serves both maps, so ids are never reused and never shared between the kinds.
    const ListenerId id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void AppLifecycle::removeResumedListener(ListenerId id)
{
    // Erasing an unknown or already removed id does nothing.
    m_listeners.erase(id);
}

void AppLifecycle::raiseResumed()
{
    // A listener may remove itself or another while it runs.
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners) {
        // Listeners added during the run are not in the copy, so they wait for the next raise.
        if (m_listeners.count(id))
            listener();
    }
}

AppLifecycle::ListenerId AppLifecycle::addStateListener(std::function<void(bool)> listener)
{
    const ListenerId id = m_nextId++;
    m_stateListeners.emplace(id, std::move(listener));
    return id;
}

void AppLifecycle::removeStateListener(ListenerId id)
{
    m_stateListeners.erase(id);
}

void AppLifecycle::setResumed(bool resumed)
{
    // A repeated state notifies no one.
    if (resumed == m_resumed)
        return;
    m_resumed = resumed;
    const auto listeners = m_stateListeners;
    for (const auto& [id, listener] : listeners) {
        if (m_stateListeners.count(id))
            listener(resumed);
    }
}

} // namespace velmo
