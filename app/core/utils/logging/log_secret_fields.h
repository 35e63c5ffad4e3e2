#pragma once

#include <QString>

namespace velmo {

// Masks the value of every field whose key names a secret: a password, passphrase, token,
// secret or API key under any compound name, an Authorization header of any scheme, a
// Cookie or Set-Cookie header. Keys are read in key=value and "Header: value" form, as JSON
// members (also escaped inside a JSON string) and form-encoded (password%3D...). The whole
// value goes, whatever its shape: a quoted string with escaped quotes in it, a number, an
// array or object, a header value to the end of its line, a value cut short. A value that an
// earlier rule already masked stays as it is. One pass, linear in the length of the text.
// True when the text changed.
bool redactSecretFields(QString& text);

} // namespace velmo
