// The logs screen from fixture files: the application log, the OpenVPN log, and a tab whose
// file is not there yet.
#include "gallery.h"

#include "ui/screens/logs/logs_screen.h"
#include "ui/screens/logs/logs_tab.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

namespace velmo::gallery {

namespace {

const char kAppLog[] =
    "[09:05:03.042] ===== VelmoVPN Log Session Started at 2026-03-14T09:05:03.042 =====\n"
    "[09:05:03.118] [VelmoVPN] ⚙️ 📣 Application started (version 2.4.0+118)\n"
    "[09:05:03.402] [VelmoVPN] 🌐 ✅ GET /vpn/servers → 200 in 184 ms\n"
    "[09:05:04.010] [VelmoVPN] 🔐 📣 Signed in as dashboard user\n"
    "[09:05:07.655] [VelmoVPN] 🛡️ 📣 Connecting to de-fra-04 (UDP 1194)\n"
    "[09:05:09.871] [VelmoVPN] 🛡️ ✅ Connected in 2216 ms\n"
    "[09:06:12.300] [VelmoVPN] 🌐 ⚠️ Location lookup slow: 2.4 s\n";

const char kOpenVpnLog[] =
    "[09:05:07.702] ===== OpenVPN Log Session Started at 2026-03-14T09:05:07.702 =====\n"
    "2026-03-14 09:05:07 OpenVPN 2.6.3 x86_64-pc-linux-gnu [SSL (OpenSSL)] [LZO] [LZ4]\n"
    "2026-03-14 09:05:07 TCP/UDP: Preserving recently used remote address: [AF_INET]"
    "203.0.113.24:1194\n"
    "2026-03-14 09:05:08 TLS: Initial packet from [AF_INET]203.0.113.24:1194\n"
    "2026-03-14 09:05:08 VERIFY OK: depth=0, CN=de-fra-04\n"
    "2026-03-14 09:05:09 PUSH: Received control message: 'PUSH_REPLY,redirect-gateway def1'\n"
    "2026-03-14 09:05:09 TUN/TAP device VelmoVPN-TAP opened\n"
    "2026-03-14 09:05:09 Initialization Sequence Completed\n";

// If the file cannot be opened, nothing is written and no error is reported.
void write(const QString& path, const char* text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
}

// Resolves at once with the path it was given.
QCoro::Task<std::optional<QString>> answered(QString path)
{
    co_return path;
}

QCoro::Task<bool> cleared()
{
    co_return true;
}

// With openVpnWritten false, the OpenVPN path is still handed to the screen but no file exists
// there, which gives the tab whose file is missing.
Entry entry(const char* name, LogsScreen::Tab shown, bool openVpnWritten)
{
    return Entry{
        QStringLiteral("logs"),
        QString::fromLatin1(name),
        {420, 842},
        [shown, openVpnWritten](EntryContext& context) {
            // The files live as long as the window.
            auto* folder = new QTemporaryDir;
            // Deleting the QTemporaryDir removes the folder and its files, so they last exactly as
            // long as the window does.
            QObject::connect(&context.window, &QObject::destroyed, [folder] { delete folder; });
            const QString appLog = folder->filePath(QStringLiteral("app.logs"));
            const QString openVpnLog = folder->filePath(QStringLiteral("openvpn.log"));
            write(appLog, kAppLog);
            if (openVpnWritten)
                write(openVpnLog, kOpenVpnLog);

            LogsScreenParts parts;
            parts.sources.appLogPath = [appLog] { return std::optional(appLog); };
            parts.sources.openVpnLogPath = [openVpnLog] { return std::optional(openVpnLog); };
            parts.sources.ensureOpenVpnLogPath = [openVpnLog] { return answered(openVpnLog); };
            parts.sources.clearLogs = [] { return cleared(); };
            auto* screen = new LogsScreen(hostFor(context), std::move(parts));
            // The tab is chosen before the screen is put into the window, so the first layout
            // already shows it.
            screen->selectTab(shown);
            fill(context.window, screen);
            QPointer<LogsScreen> guard(screen);
            // Waits for both tabs to finish loading, not only the one shown, so that no load still
            // running can change the picture after it is taken.
            context.ready = [guard] {
                return guard && !guard->tab(LogsScreen::Tab::app)->isLoading() &&
                       !guard->tab(LogsScreen::Tab::openVpn)->isLoading();
            };
        }};
}

} // namespace

std::vector<Entry> logsEntries()
{
    // Two entries write both files and differ only in the tab shown; the third leaves the OpenVPN
    // file out.
    return {entry("app-tab", LogsScreen::Tab::app, true),
            entry("openvpn-tab", LogsScreen::Tab::openVpn, true),
            entry("openvpn-not-found", LogsScreen::Tab::openVpn, false)};
}

} // namespace velmo::gallery
