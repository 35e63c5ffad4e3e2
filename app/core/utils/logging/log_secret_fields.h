#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

namespace velmo {

// Finds the value of every field whose key names a secret: a password, passphrase, token,
// secret or API key under any compound name, an Authorization header of any scheme, a
// Cookie or Set-Cookie header. Keys are read in key=value and "Header: value" form, as JSON
// members (also escaped inside a JSON string) and form-encoded (password%3D...). The whole
// value goes, whatever its shape: a quoted string with escaped quotes in it, a number, an
// array or object, a header value to the end of its line, a value cut short. A value that an
// earlier rule already masked stays as it is. An unquoted value after a password-like key runs to
// the end of its line, commas, semicolons and spaces included: a pass phrase may hold any of them.
// `found` gets each field's [start, end) and the text that replaces it, and says where the search
// goes on (at `end` or beyond). One pass, linear in the length of the text.
// Every secret key's name holds one of the words "token", "pass", "pwd", "secret", "key",
// "authorization" or "cookie": `wordStarts` lists, in order, every place where one of them
// begins (ASCII letters in any case), and only the names holding those places are read.
// `maskedUntil` answers, for a place inside a stretch an earlier rule already masked, where that
// stretch ends (else the place itself): a key whose value begins there is left to that mask, and
// the search goes on just after it, over the rest of the line ("Authorization: Bearer <token>
// password=...").
using SecretFieldFound =
    std::function<qsizetype(qsizetype start, qsizetype end, QString replacement)>;
using MaskedUntil = std::function<qsizetype(qsizetype at)>;
void findSecretFields(QStringView text, const std::vector<qsizetype>& wordStarts,
                      const SecretFieldFound& found, const MaskedUntil& maskedUntil);

} // namespace velmo
