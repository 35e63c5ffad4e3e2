#pragma once

#include "core/utils/uncaught_errors.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

namespace velmo {

// Ends a stream subscription when cancelled or destroyed.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto cancel = std::exchange(m_cancel, {}))
            cancel();
    }
    bool isActive() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// A broadcast stream whose listeners hear each value later, from the event loop, in the
// order the values were added. Only listeners subscribed when a value is added hear it;
// nothing is stored for later ones. A listener that throws is reported, never propagated.
template <typename T>
class BroadcastStream {
    struct Listener {
        std::function<void(const T&)> callback;
        bool active = true;
    };
    struct State {
        std::map<quint64, std::shared_ptr<Listener>> listeners;
        quint64 nextId = 0;
    };

public:
    explicit BroadcastStream(QString name = QStringLiteral("stream"))
        : m_state(std::make_shared<State>()), m_name(std::move(name))
    {
    }
    BroadcastStream(const BroadcastStream&) = delete;
    BroadcastStream& operator=(const BroadcastStream&) = delete;

    [[nodiscard]] Subscription listen(std::function<void(const T&)> callback)
    {
        auto listener = std::make_shared<Listener>(Listener{std::move(callback), true});
        const quint64 id = ++m_state->nextId;
        m_state->listeners.emplace(id, listener);
        std::weak_ptr<State> weakState = m_state;
        return Subscription([weakState, id, listener] {
            listener->active = false;
            if (auto state = weakState.lock())
                state->listeners.erase(id);
        });
    }

    bool hasListeners() const { return !m_state->listeners.empty(); }

    void add(const T& value)
    {
        if (m_state->listeners.empty())
            return;
        auto payload = std::make_shared<const T>(value);
        for (const auto& [id, listener] : m_state->listeners) {
            // Init-captures: clang 14, which builds the fuzz targets, cannot capture a
            // structured binding.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [listener = listener, payload, name = m_name] {
                    if (!listener->active)
                        return;
                    invokeGuarded(name, [&] { listener->callback(*payload); });
                },
                Qt::QueuedConnection);
        }
    }

private:
    std::shared_ptr<State> m_state;
    QString m_name;
};

// Listeners called synchronously. Changes to the list during a notification take effect
// for the next one; a listener removed during a notification is not called afterwards.
template <typename... Args>
class ListenerList {
    struct Entry {
        std::function<void(Args...)> callback;
        bool active = true;
    };

public:
    using Id = quint64;

    Id add(std::function<void(Args...)> callback)
    {
        const Id id = ++m_nextId;
        m_entries.emplace(id, std::make_shared<Entry>(Entry{std::move(callback), true}));
        return id;
    }

    void remove(Id id)
    {
        auto it = m_entries.find(id);
        if (it == m_entries.end())
            return;
        it->second->active = false;
        m_entries.erase(it);
    }

    bool isEmpty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    void clear()
    {
        for (auto& [id, entry] : m_entries)
            entry->active = false;
        m_entries.clear();
    }

    // Calls every listener; one that throws is reported and the others still run.
    void notify(const QString& context, Args... args) const
    {
        const auto snapshot = m_entries;
        for (const auto& [id, entry] : snapshot) {
            if (!entry->active)
                continue;
            // An init-capture, as in BroadcastStream::add.
            invokeGuarded(context, [&entry = entry, &args...] { entry->callback(args...); });
        }
    }

private:
    std::map<Id, std::shared_ptr<Entry>> m_entries;
    Id m_nextId = 0;
};

} // namespace velmo
