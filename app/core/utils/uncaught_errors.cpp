#include "core/utils/uncaught_errors.h"

#include "platform/json_error_text.h"

#include <QDebug>

namespace velmo {

namespace {

// Qt's message handler, as the runtime would print it: these helpers sit below the logger.
void defaultHandler(std::exception_ptr error, const QString& context)
{
    qCritical().noquote()
        << QStringLiteral("Uncaught error in %1: %2").arg(context, describeException(error));
}

UncaughtErrorHandler& handler()
{
    static UncaughtErrorHandler current = defaultHandler;
    return current;
}

} // namespace

QString describeException(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("null");
    try {
        std::rethrow_exception(error);
    } catch (const nlohmann::json::exception& e) {
        return QString::fromStdString(describeJsonError(e));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (const QString& text) {
        return text;
    } catch (const char* text) {
        return QString::fromUtf8(text);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void setUncaughtErrorHandler(UncaughtErrorHandler newHandler)
{
    handler() = newHandler ? std::move(newHandler) : UncaughtErrorHandler(defaultHandler);
}

void reportUncaughtError(std::exception_ptr error, const QString& context)
{
    try {
        handler()(std::move(error), context);
    } catch (...) {
        // The last resort must not throw into whatever called it.
    }
}

} // namespace velmo
