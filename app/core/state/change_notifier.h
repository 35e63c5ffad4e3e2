#pragma once

#include "core/utils/broadcast_stream.h"

#include <QString>

#include <functional>

namespace velmo {

// A holder whose listeners are called synchronously when it changes. Listeners may be added
// or removed while it notifies; one that throws is reported and the others still run.
class ChangeNotifier {
public:
    using Id = ListenerList<>::Id;

    // The name tells reported listener failures apart.
    explicit ChangeNotifier(QString name = QStringLiteral("ChangeNotifier"));
    virtual ~ChangeNotifier() = default;
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;

    Id addListener(std::function<void()> listener);
    void removeListener(Id id);
    bool hasListeners() const { return !m_listeners.isEmpty(); }

    virtual void notifyListeners();
    // Drops every listener.
    virtual void dispose();

private:
    ListenerList<> m_listeners;
    QString m_name;
};

} // namespace velmo
