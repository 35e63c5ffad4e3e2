#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace velmo {

// Joins the fixed pieces of a wording and its arguments, in order, into one new text.
QString joinTextPieces(std::initializer_list<QStringView> pieces);

} // namespace velmo
