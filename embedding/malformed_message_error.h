#pragma once

#include <stdexcept>
#include <string>

namespace velmo {

// A message that does not follow the codec's format: cut short, of an unknown kind, nested too
// deeply, or followed by stray bytes. Decoding stops at the first fault and reads nothing past
// the end of the input.
class MalformedMessageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace velmo
