#pragma once

#include <QString>

namespace velmo {

class TextEncodingUtils {
public:
    // Repairs a place name whose UTF-8 bytes were read as Latin-1 ("ZÃ¼rich" becomes
    // "Zürich"); any other text, or one the repair would make worse, comes back unchanged.
    static QString repairUtf8Mojibake(const QString& text);
};

} // namespace velmo
