/*
 * Decodes each argument after the program name as UTF-8.
 */
#include "host/entry_point_arguments.h"

#include <QStringDecoder>

namespace velmo {

QStringList entryPointArguments(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int index = 1; index < argc; ++index) {
        // A fresh stateless decoder per argument, so hasError speaks for this argument alone.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(QByteArrayView(argv[index]));
        arguments.append(decoder.hasError() ? QString() : text);
    }
    return arguments;
}

} // namespace velmo
