#pragma once

namespace velmo {

// A copy of a value that outlives the coroutine returning it. QCoro 0.8 moves out of any
// lvalue named in `co_return` (`co_return m_cache;` leaves m_cache empty), so a member, a
// captured value or a dereferenced pointer is returned as `co_return copyOf(m_cache);`.
// scripts/check_co_return enforces it.
template <class T>
T copyOf(const T& value)
{
    return value;
}

} // namespace velmo
