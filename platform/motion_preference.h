#pragma once

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>

namespace velmo {

// Whether the desktop asks applications to animate. Decorative animations stop while it does
// not; without a readable setting animations stay on.
class MotionPreference {
public:
    using ListenerId = std::uint64_t;

    virtual ~MotionPreference() = default;

    virtual bool animationsEnabled() const = 0;

    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);

    // The process's preference: the desktop's setting, read once in the background.
    static MotionPreference& instance();

protected:
    void notifyListeners();

private:
    std::map<ListenerId, std::function<void()>> m_listeners;
    ListenerId m_nextId = 1;
};

// GNOME's "enable-animations", read through gsettings.
class GnomeMotionPreference : public MotionPreference {
public:
    bool animationsEnabled() const override { return m_enabled; }

    // Reads the setting and tells the listeners when it differs.
    QCoro::Task<void> load();

    // "false" turns animations off; anything else leaves them on.
    static bool parse(const QByteArray& gsettingsOutput);

private:
    bool m_enabled = true;
};

// A preference set by hand, for tests and for builds without a desktop setting.
class FixedMotionPreference : public MotionPreference {
public:
    explicit FixedMotionPreference(bool enabled = true) : m_enabled(enabled) {}

    bool animationsEnabled() const override { return m_enabled; }
    void setAnimationsEnabled(bool enabled);

private:
    bool m_enabled;
};

} // namespace velmo
