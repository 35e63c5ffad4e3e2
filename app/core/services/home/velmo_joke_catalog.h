#pragma once

#include <QString>
#include <QStringList>

namespace velmo {

// The built-in one-line jokes and the joke of the moment, shared by the whole process.
class VelmoJokeCatalog {
public:
    static const QStringList& jokes();

    // A random catalogue joke other than the previous pick; it becomes the current one.
    static QString pickNew();
    // Makes a joke from elsewhere the current one; blank texts are ignored.
    static void remember(const QString& joke);
    // The current joke, picking one when there is none yet.
    static QString current();
};

} // namespace velmo
