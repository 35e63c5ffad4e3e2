/*
 * A named wrapper around a listener collection. Listeners are added and removed by id, notified
 * together with the name as context, and all dropped by dispose.
 */
#include "core/state/change_notifier.h"

namespace velmo {

ChangeNotifier::ChangeNotifier(QString name) : m_name(std::move(name))
{
}

ChangeNotifier::Id ChangeNotifier::addListener(std::function<void()> listener)
{
    return m_listeners.add(std::move(listener));
}

void ChangeNotifier::removeListener(Id id)
{
    m_listeners.remove(id);
}

void ChangeNotifier::notifyListeners()
{
    // A local copy: a listener may destroy this holder.
    const QString context = m_name + QStringLiteral(" listener");
    m_listeners.notify(context);
}

void ChangeNotifier::dispose()
{
    m_listeners.clear();
}

} // namespace velmo
