/*
 * Undoes UTF-8 bytes that were read as Latin-1 by taking each code unit back as one byte and
 * decoding the bytes as UTF-8.
 */
#include "core/utils/text_encoding_utils.h"

#include <QStringList>

namespace velmo {

namespace {

// How many kinds of the usual signs of a misread text it holds.
int mojibakeSigns(const QString& text)
{
    static const QStringList signs = {QStringLiteral("Ã"), QStringLiteral("Ä"),
                                      QStringLiteral("â€"), QStringLiteral("ï¿½")};
    int count = 0;
    for (const auto& sign : signs)
        if (text.contains(sign))
            ++count;
    return count;
}

bool looksMisread(const QString& text)
{
    return text.contains(u'Ã') || text.contains(u'Ä') || text.contains(u'Å') ||
           text.contains(QStringLiteral("â€")) || text.contains(QStringLiteral("ï¿½"));
}

} // namespace

QString TextEncodingUtils::repairUtf8Mojibake(const QString& text)
{
    // Only text holding at least one of the signs is re-decoded.
    if (text.isEmpty() || !looksMisread(text))
        return text;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        // A unit above 0xFF cannot have come from a single Latin-1 byte, so such text is returned
        // as is.
        if (c.unicode() > 0xFF)
            return text;
        bytes += char(c.unicode());
    }
    const QString decoded = QString::fromUtf8(bytes);
    // The decoding is refused when it is empty, unchanged, or holds more kinds of the sign strings
    // than the input.
    if (decoded.isEmpty() || decoded == text || mojibakeSigns(decoded) > mojibakeSigns(text))
        return text;
    return decoded;
}

} // namespace velmo
