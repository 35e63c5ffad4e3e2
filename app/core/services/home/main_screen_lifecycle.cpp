/*
 * Subscribes a resumed listener and a state listener to the given AppLifecycle on construction and
 * removes both in the destructor. The state listener calls onPaused only for a not-resumed state,
 * and only when onPaused is set.
 */
#include "core/services/home/main_screen_lifecycle.h"

namespace velmo {

MainScreenLifecycleBinding::MainScreenLifecycleBinding(AppLifecycle& lifecycle,
                                                       std::function<void()> onResumed,
                                                       std::function<void()> onPaused)
    : m_lifecycle(lifecycle), m_resumedListener(lifecycle.addResumedListener(std::move(onResumed))),
      m_stateListener(lifecycle.addStateListener([onPaused = std::move(onPaused)](bool resumed) {
          if (!resumed && onPaused)
              onPaused();
      }))
{
}

MainScreenLifecycleBinding::~MainScreenLifecycleBinding()
{
    m_lifecycle.removeResumedListener(m_resumedListener);
    m_lifecycle.removeStateListener(m_stateListener);
}

} // namespace velmo
