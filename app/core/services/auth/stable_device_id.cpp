/*
 * Resolves the device identifier once per process: the trimmed machine identifier when it can be
 * read, else a stored or newly made random UUID kept under "stable_device_id". resolve serves the
 * cached value, joins a resolution already running through a shared completer, or starts one
 * through resolveUncached, which fills the cache. When the machine identifier is used, it is also
 * copied into the store if no usable value is there yet.
 */
#include "core/services/auth/stable_device_id.h"

#include "core/services/preview/desktop_machine_id.h"
#include "platform/copy_of.h"

#include <QRandomGenerator>

#include <array>

namespace velmo {

namespace {

const QString kStableDeviceIdKey = QStringLiteral("stable_device_id");

// A random version 4 UUID in lower-case hexadecimal groups of 8, 4, 4, 4 and 12.
QString newVersion4Uuid()
{
    std::array<quint32, 4> words{};
    // Four random 32-bit words give the 16 bytes; byte i comes from word i / 4, lowest byte first.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    std::array<quint8, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = quint8(words[i / 4] >> (8 * (i % 4)));
    // Sets the version nibble to 4 and the two variant bits to binary 10, as a version 4 UUID
    // needs.
    bytes[6] = quint8((bytes[6] & 0x0F) | 0x40);
    bytes[8] = quint8((bytes[8] & 0x3F) | 0x80);
    QString text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping of two hex digits per
        // byte.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += QLatin1Char('-');
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0'));
    }
    return text;
}

// Nothing for absent or blank text; otherwise the text without surrounding whitespace.
std::optional<QString> nonEmptyTrimmed(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

} // namespace

StableDeviceId::StableDeviceId(SecureCredentialStore& store, ReadOsDeviceId readOsDeviceId)
    : m_store(store), m_readOsDeviceId(std::move(readOsDeviceId))
{
}

StableDeviceId& StableDeviceId::instance()
{
    static StableDeviceId deviceId(SecureCredentialStore::instance());
    return deviceId;
}

QCoro::Task<std::optional<QString>> StableDeviceId::defaultReadOsDeviceId()
{
    try {
        co_return co_await DesktopMachineId::read();
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<QString> StableDeviceId::resolve()
{
    // An empty cached value is not served, so resolution runs again.
    if (m_cached && !m_cached->isEmpty())
        co_return copyOf(*m_cached);
    if (m_pending) {
        // The completer is copied before waiting, so the first call resetting m_pending does not
        // touch what this waiter holds.
        const auto pending = *m_pending;
        co_return co_await pending.wait();
    }
    Completer<QString> pending;
    m_pending = pending;
    QString identifier;
    try {
        identifier = co_await resolveUncached();
    } catch (...) {
        // Reset before failing, so later calls start a fresh attempt instead of joining the
        // finished one.
        m_pending.reset();
        pending.fail(std::current_exception());
        throw;
    }
    m_pending.reset();
    pending.complete(identifier);
    co_return identifier;
}

QCoro::Task<QString> StableDeviceId::resolveUncached()
{
    if (const auto machineId = nonEmptyTrimmed(co_await m_readOsDeviceId())) {
        // Cached before the store is touched, so a store failure below still leaves the machine
        // identifier in use.
        m_cached = *machineId;
        try {
            const auto stored = co_await m_store.readGeneric(kStableDeviceIdKey);
            // An earlier stored identifier, such as a random one, is kept; the machine identifier
            // is written only when nothing usable is stored.
            if (!nonEmptyTrimmed(stored))
                co_await m_store.writeGeneric(kStableDeviceIdKey, *machineId);
        } catch (...) {
            // The machine identifier serves without its stored copy.
        }
        co_return copyOf(*machineId);
    }

    QString identifier;
    if (const auto stored = nonEmptyTrimmed(co_await m_store.readGeneric(kStableDeviceIdKey))) {
        identifier = *stored;
    } else {
        identifier = newVersion4Uuid();
        co_await m_store.writeGeneric(kStableDeviceIdKey, identifier);
    }
    m_cached = identifier;
    co_return identifier;
}

} // namespace velmo
