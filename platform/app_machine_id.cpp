/*
 * Derives a salted identifier from a 32-digit hex machine ID: a SHA-256 over the salt and the
 * lower-cased ID, whose first 16 bytes are written in UUID form, in upper case and without braces.
 * The reader applies this to whatever the wrapped system reader answers.
 */
#include "platform/app_machine_id.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUuid>

namespace velmo {

namespace {

// Changing the salt changes every installation's identifier.
constexpr char kSalt[] = "VelmoVPN machine identifier v1:";

} // namespace

QString appMachineId(const QString& machineId)
{
    static const QRegularExpression kMachineIdPattern(QStringLiteral("^[0-9a-fA-F]{32}$"));
    const QString trimmed = machineId.trimmed();
    // Anything other than exactly 32 hex digits after trimming, including empty input, gives an
    // empty string.
    if (!kMachineIdPattern.match(trimmed).hasMatch())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(kSalt));
    // Lower-casing makes upper-case and lower-case forms of the same ID hash alike.
    hash.addData(trimmed.toLower().toLatin1());
    const QUuid uuid = QUuid::fromRfc4122(hash.result().first(16));
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

AppMachineIdReader::AppMachineIdReader(std::shared_ptr<const MachineIdReader> system)
    : m_system(std::move(system))
{
}

QString AppMachineIdReader::readMachineId() const
{
    // An invalid system identifier passes through as an empty string.
    return appMachineId(m_system->readMachineId());
}

} // namespace velmo
