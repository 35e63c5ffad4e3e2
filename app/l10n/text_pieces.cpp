/*
 * Sums the piece lengths first so the text is allocated once before the pieces are appended.
 */
#include "l10n/text_pieces.h"

namespace velmo {

QString joinTextPieces(std::initializer_list<QStringView> pieces)
{
    qsizetype length = 0;
    for (const auto piece : pieces)
        length += piece.size();
    QString text;
    text.reserve(length);
    for (const auto piece : pieces)
        text.append(piece);
    return text;
}

} // namespace velmo
