#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmo {

// One tunnel device of a listing. The kernel's interface index stands where Windows has the
// adapter's interface GUID.
struct TapAdapter {
    QString interfaceGuid;
    QString name;
    bool isUp = false;
};

struct TapAdapterStatus {
    bool exists = false;
    bool enabled = false;
    QString message;
};

// The outcome of a device command and of making the adapter ready.
struct TapResult {
    bool success = false;
    QString message;
    bool needsElevation = false;
};

struct DriverStatus {
    bool hasDcoAdapter = false;
    bool hasTapAdapter = false;
    bool hasOpenVpn = false;
    std::optional<QString> openVpnPath;
    bool isFullyInstalled = false;
    std::optional<QString> error;

    QString toString() const;
};

struct InstallationResult {
    bool success = false;
    QString message;

    QString toString() const;
};

struct TapRecoveryResult {
    bool success = false;
    QString message;
    QString action;
    bool needsElevation = false;

    QString toString() const;
};

enum class TapAdapterEventType { added, removed, modified, enabled, disabled };

QString toString(TapAdapterEventType type);

struct TapAdapterEvent {
    TapAdapterEventType type = TapAdapterEventType::modified;
    QString adapter;
    QDateTime time;

    QString toString() const;
};

} // namespace velmo
