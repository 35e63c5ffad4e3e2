/*
 * Classifies the service's refusal of a tunnel session into a reason, a suggested action, a
 * message and, for a profile connected elsewhere, takeover data. tryParse looks for a code only
 * inside the answer's "data" object and maps it through reasonOfCode. Explicit "action" and
 * message fields then override the defaults the constructor took from defaultAction and
 * defaultMessage. resolveAuthFailure wraps tryParse so callers always get a failure, falling back
 * to an unknown reason with the caller's message. The takeover readers skip unusable profiles
 * instead of failing the whole context.
 */
#include "core/models/vpn_auth_failure.h"

#include "core/models/json_fields.h"

#include "platform/json.h"

namespace velmo {

namespace {

// The member's text form, trimmed; none when absent, null or blank.
std::optional<QString> filledText(const nlohmann::json& object, const char* key)
{
    // Through the blank check below, a value that trims to nothing, e.g. "  ", counts as absent,
    // so the caller tries its next key.
    const auto* value = JsonFields::member(object, key);
    if (!value || value->is_null())
        return std::nullopt;
    const QString text = JsonFields::textForm(*value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

VpnAuthFailureReason reasonOfCode(QString code)
{
    // The code is normalised first, so "profile-not-ready" and "PROFILE_NOT_READY" both match the
    // same case.
    code = code.toUpper().replace(QLatin1Char('-'), QLatin1Char('_'));
    if (code == QLatin1String("ACCOUNT_SUSPENDED"))
        return VpnAuthFailureReason::accountSuspended;
    // PROFILE_NOT_FOUND is grouped with bad credentials, not with a profile that is still being
    // set up.
    if (code == QLatin1String("INVALID_CREDENTIALS") || code == QLatin1String("PROFILE_NOT_FOUND"))
        return VpnAuthFailureReason::invalidCredentials;
    if (code == QLatin1String("PROVISION_PENDING") ||
        code == QLatin1String("VPN_PROFILE_PENDING") ||
        code == QLatin1String("NO_PRIMARY_PROFILE") || code == QLatin1String("PROFILE_NOT_READY"))
        return VpnAuthFailureReason::profileNotReady;
    if (code == QLatin1String("PROFILE_ALREADY_CONNECTED"))
        return VpnAuthFailureReason::profileAlreadyConnected;
    if (code == QLatin1String("ACCOUNT_EXPIRED"))
        return VpnAuthFailureReason::accountExpired;
    // Any unlisted code maps to unknown instead of failing the read.
    return VpnAuthFailureReason::unknown;
}

} // namespace

QString VpnAuthFailure::defaultMessage(VpnAuthFailureReason reason)
{
    switch (reason) {
    case VpnAuthFailureReason::accountSuspended:
        return QStringLiteral("Account suspended");
    case VpnAuthFailureReason::invalidCredentials:
        return QStringLiteral("Invalid credentials");
    case VpnAuthFailureReason::profileNotReady:
        return QStringLiteral("VPN profile is still being set up");
    case VpnAuthFailureReason::profileAlreadyConnected:
        return QStringLiteral("This profile is already connected on another device");
    case VpnAuthFailureReason::accountExpired:
        return QStringLiteral("VPN access has expired");
    case VpnAuthFailureReason::unknown:
        break;
    }
    // Reached by unknown and by any value outside the listed cases.
    return QStringLiteral("Authentication failed");
}

// Only three reasons suggest an action. Invalid credentials, a pending profile and unknown fall to
// none.
VpnAuthFailureAction VpnAuthFailure::defaultAction(VpnAuthFailureReason reason)
{
    switch (reason) {
    case VpnAuthFailureReason::accountSuspended:
    case VpnAuthFailureReason::accountExpired:
        return VpnAuthFailureAction::contactSupport;
    case VpnAuthFailureReason::profileAlreadyConnected:
        return VpnAuthFailureAction::switchProfile;
    default:
        return VpnAuthFailureAction::none;
    }
}

std::optional<TakeoverProfile> TakeoverProfile::tryParse(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    // A profile without an id that reads as an integer is dropped. name and username stay empty
    // when absent or null.
    const auto id = JsonFields::looseInteger(value, "id");
    if (!id)
        return std::nullopt;
    TakeoverProfile profile;
    profile.id = *id;
    if (const auto* name = JsonFields::member(value, "name"); name && !name->is_null())
        profile.name = JsonFields::textForm(*name);
    if (const auto* username = JsonFields::member(value, "username");
        username && !username->is_null())
        profile.username = JsonFields::textForm(*username);
    profile.isConnected = JsonFields::boolean(value, "is_connected").value_or(false);
    return profile;
}

std::optional<ProfileTakeoverContext> ProfileTakeoverContext::tryParse(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    // At least one of the three keys must be present, otherwise there is no takeover data and the
    // caller keeps none.
    if (!value.contains("available_profiles") && !value.contains("active_sessions_count") &&
        !value.contains("can_create_profile"))
        return std::nullopt;
    ProfileTakeoverContext context;
    if (const auto* profiles = JsonFields::member(value, "available_profiles");
        profiles && profiles->is_array()) {
        for (const auto& element : *profiles) {
            // Unreadable entries are skipped, so the list can be shorter than the answer's array.
            if (auto profile = TakeoverProfile::tryParse(element))
                context.availableProfiles.append(std::move(*profile));
        }
    }
    // profileId, usedSlots and maxVpnAccounts stay none when missing, while a missing session
    // count reads as 0.
    context.profileId = JsonFields::looseInteger(value, "profile_id");
    context.activeSessionsCount =
        JsonFields::looseInteger(value, "active_sessions_count").value_or(0);
    context.canCreateProfile = JsonFields::boolean(value, "can_create_profile").value_or(false);
    context.usedSlots = JsonFields::looseInteger(value, "used_slots");
    context.maxVpnAccounts = JsonFields::looseInteger(value, "max_vpn_accounts");
    return context;
}

std::optional<VpnAuthFailure> VpnAuthFailure::tryParse(const nlohmann::json& answer)
{
    if (!answer.is_object())
        return std::nullopt;
    // Codes are searched only inside "data", so a root-level failure_reason is ignored and gives
    // none.
    const auto* data = JsonFields::member(answer, "data");
    if (!data || !data->is_object())
        return std::nullopt;
    // failure_reason takes precedence over entitlement_denial_code, even when both are present.
    auto code = filledText(*data, "failure_reason");
    if (!code)
        code = filledText(*data, "entitlement_denial_code");
    if (!code)
        return std::nullopt;

    // The constructor sets the reason's default action and message, and the steps below may
    // override them.
    VpnAuthFailure failure(reasonOfCode(*code));
    // The match ignores case. Any other text, e.g. "retry", keeps the reason's default action.
    if (const auto action = filledText(*data, "action")) {
        const QString lowered = action->toLower();
        if (lowered == QLatin1String("contact_support"))
            failure.action = VpnAuthFailureAction::contactSupport;
        else if (lowered == QLatin1String("switch_profile"))
            failure.action = VpnAuthFailureAction::switchProfile;
    }
    // The first message present decides, even when it is blank.
    for (const auto& [object, key] : {std::pair{&answer, "message"}, std::pair{data, "message"},
                                      std::pair{data, "entitlement_denial_message"}}) {
        // The root message is tried first, then data's message, then entitlement_denial_message.
        // For example, a root "message": "  " stops the search and keeps the reason's default
        // text, even when data has text.
        const auto* value = JsonFields::member(*object, key);
        if (!value || value->is_null())
            continue;
        const QString text = JsonFields::textForm(*value).trimmed();
        if (!text.isEmpty())
            failure.message = text;
        break;
    }
    // Takeover data is read only for a profile that is already connected. For other reasons it
    // stays none, even when present.
    if (failure.reason == VpnAuthFailureReason::profileAlreadyConnected)
        failure.takeoverContext = ProfileTakeoverContext::tryParse(*data);
    return failure;
}

VpnAuthFailure VpnAuthFailure::resolveAuthFailure(const nlohmann::json& answer,
                                                  const std::optional<QString>& message)
{
    // A recognised failure ignores `message`, and the service's own text or the reason's text is
    // used instead.
    if (auto parsed = tryParse(answer))
        return *parsed;
    VpnAuthFailure failure;
    const QString text = message ? message->trimmed() : QString();
    failure.message = text.isEmpty() ? defaultMessage(VpnAuthFailureReason::unknown) : text;
    return failure;
}

} // namespace velmo
