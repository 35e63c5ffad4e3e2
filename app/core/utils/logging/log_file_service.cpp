/*
 * Reads a log file whole for the logs screen, as UTF-8 text with a flag for undecodable bytes or
 * as raw bytes, and checks whether a file exists. The coroutines do all their work synchronously
 * before co_return. readAll throws FileSystemException on an open or read failure.
 */
#include "core/utils/logging/log_file_service.h"

#include "core/exceptions/file_system_exception.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace velmo {

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemException(QStringLiteral("Cannot open file"), path, file.errorString());
    QByteArray content = file.readAll();
    // readAll can return partial data when a read fails, so the error state is checked after it.
    if (file.error() != QFileDevice::NoError)
        throw FileSystemException(QStringLiteral("Cannot read file"), path, file.errorString());
    return content;
}

} // namespace

QCoro::Task<LogFileText> LogFileService::readAsText(QString path)
{
    const QByteArray bytes = readAll(path);
    QStringDecoder decoder(QStringDecoder::Utf8);
    LogFileText read;
    read.text = decoder.decode(bytes);
    read.hadInvalidBytes = decoder.hasError();
    co_return read;
}

QCoro::Task<QByteArray> LogFileService::readAsBytes(QString path)
{
    co_return readAll(path);
}

QCoro::Task<bool> LogFileService::exists(QString path)
{
    // isFile is false for a folder, so a folder at the path counts as absent.
    co_return QFileInfo(path).isFile();
}

} // namespace velmo
