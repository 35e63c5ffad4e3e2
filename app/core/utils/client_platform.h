#pragma once

namespace velmo {

// The platform the program runs on, as the service expects it on the wire.
#if defined(_WIN32)
inline constexpr char kClientPlatform[] = "windows";
#else
inline constexpr char kClientPlatform[] = "linux";
#endif

} // namespace velmo
