// Renders every registered gallery entry offscreen, in English and Arabic, into
// <out>/<area>/<entry>-<lang>.png; a screen inside the program's own window frame. Exits 1 when an
// entry throws, Qt warns while it renders, or its image comes out blank.
#include "gallery.h"

#include "ui/frame/desktop_layout.h"
#include "ui/theme/app_themes.h"
#include "ui/ui_motion.h"

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <exception>
#include <memory>

namespace velmo::gallery {
namespace {

constexpr qint64 kReadyLimitMs = 10'000;

QStringList g_messages;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    // The program's own log: an entry over the real services logs what they do in its state
    // (a failed tunnel logs its error). Only Qt's own warnings are faults of a picture.
    if (context.category && qstrcmp(context.category, "velmo.app") == 0)
        return;
    // The offscreen platform cannot pass size limits to a window; no fault of an entry.
    if (message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    g_messages << message;
    std::fprintf(stderr, "Qt: %s\n", qPrintable(message));
}

bool isBlank(const QImage& image)
{
    if (image.isNull())
        return true;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (line[x] != first)
                return false;
        }
    }
    return true;
}

// Empty when the picture was written; else what went wrong.
QString render(const Entry& entry, const QString& language, const QDir& out)
{
    const std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(language);
    if (!l10n)
        return QStringLiteral("no texts for %1").arg(language);
    g_messages.clear();
    QImage image;
    try {
        QWidget window;
        window.setObjectName(QStringLiteral("galleryWindow"));
        window.setLayoutDirection(l10n->layoutDirection());
        AppThemes::theme().applyTo(window);
        window.setAutoFillBackground(true);
        window.resize(entry.size);
        QWidget* content = &window;
        if (entry.framing == Framing::window) {
            // The frame stays left to right: the content takes the language's direction itself,
            // as the program's root does.
            content = new QWidget;
            content->setObjectName(QStringLiteral("galleryContent"));
            content->setLayoutDirection(l10n->layoutDirection());
            fill(window, new DesktopLayout(content, {}));
        }
        EntryContext context{*l10n, *content, {}};
        entry.build(context);
        window.show();
        // Layouts, queued work and the first paint settle within a few passes.
        for (int pass = 0; pass < 5; ++pass)
            QApplication::processEvents();
        QElapsedTimer waited;
        waited.start();
        while (context.ready && !context.ready()) {
            if (waited.elapsed() > kReadyLimitMs)
                return QStringLiteral("never reached its state");
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        // What reaching the state brought in lays out a level per pass, as the build did.
        for (int pass = 0; pass < 5; ++pass)
            QApplication::processEvents();
        image = window.grab().toImage();
    } catch (const std::exception& error) {
        return QStringLiteral("threw: %1").arg(QString::fromUtf8(error.what()));
    } catch (...) {
        return QStringLiteral("threw");
    }
    QApplication::processEvents();
    if (!g_messages.isEmpty())
        return QStringLiteral("Qt warned: %1").arg(g_messages.join(QStringLiteral(" | ")));
    if (isBlank(image))
        return QStringLiteral("blank image");
    if (!out.mkpath(entry.area))
        return QStringLiteral("cannot make %1").arg(out.filePath(entry.area));
    const QString file =
        out.filePath(QStringLiteral("%1/%2-%3.png").arg(entry.area, entry.name, language));
    if (!image.save(file))
        return QStringLiteral("cannot write %1").arg(file);
    return {};
}

int run(const QStringList& arguments)
{
    QString outDir = QStringLiteral("gallery");
    QRegularExpression only(QStringLiteral("."));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--out") && i + 1 < arguments.size()) {
            outDir = arguments[++i];
        } else if (arguments[i] == QLatin1String("--only") && i + 1 < arguments.size()) {
            only.setPattern(arguments[++i]);
        } else {
            std::fprintf(stderr, "usage: screen_gallery [--out DIR] [--only REGEX]\n");
            return 2;
        }
    }
    if (!only.isValid()) {
        std::fprintf(stderr, "screen_gallery: bad --only pattern\n");
        return 2;
    }
    const QDir out(outDir);
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "screen_gallery: cannot make %s\n", qPrintable(outDir));
        return 1;
    }
    int failures = 0;
    int written = 0;
    for (const Entry& entry : allEntries()) {
        const QString id = entry.area + QLatin1Char('/') + entry.name;
        if (!only.match(id).hasMatch())
            continue;
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
            const QString problem = render(entry, language, out);
            if (problem.isEmpty()) {
                ++written;
                continue;
            }
            ++failures;
            std::fprintf(stderr, "FAIL %s-%s: %s\n", qPrintable(id), qPrintable(language),
                         qPrintable(problem));
        }
    }
    std::printf("%d images in %s, %d failed\n", written, qPrintable(out.absolutePath()), failures);
    return failures == 0 && written > 0 ? 0 : 1;
}

} // namespace
} // namespace velmo::gallery

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Every picture shows the settled state.
    velmo::UiMotion::setAnimationsEnabled(false);
    qInstallMessageHandler(&velmo::gallery::recordMessage);
    return velmo::gallery::run(QApplication::arguments());
}
