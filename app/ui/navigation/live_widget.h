#pragma once

#include <QPointer>

namespace velmo {

// The one live widget of a kind, for code that has no widget of its own to find it from.
// It reads null once that widget is gone.
template <typename T>
class LiveWidget {
public:
    static T* get() { return slot().data(); }
    static void set(T* widget) { slot() = widget; }

private:
    static QPointer<T>& slot()
    {
        static QPointer<T> widget;
        return widget;
    }
};

} // namespace velmo
