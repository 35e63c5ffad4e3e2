/*
 * Reads the account answers into their models, working from the profile answer down.
 * AccountMeResponse picks the source object, then hands its "user", "account", "vpn", "next_steps"
 * and "capabilities" members to their own readers. Each reader goes through JsonFields, so a
 * member of the wrong JSON kind throws FormatError while a missing or null member keeps its
 * default.
 */
#include "core/models/account_models.h"

#include "core/models/json_fields.h"

namespace velmo {

DashboardPasswordInfo DashboardPasswordInfo::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "dashboard_password");
    DashboardPasswordInfo info;
    const auto status = JsonFields::text(object, "status");
    // Only the text "unset" changes the status, in any letter case. For example, "Unset" gives
    // unset, while "pending", an absent member or null keeps set.
    if (status && status->compare(QStringLiteral("unset"), Qt::CaseInsensitive) == 0)
        info.status = DashboardPasswordStatus::unset;
    info.canSet = JsonFields::boolean(object, "can_set").value_or(false);
    // The two defaults differ: with neither flag present, the password can be changed but not set.
    info.canChange = JsonFields::boolean(object, "can_change").value_or(true);
    info.setVia = JsonFields::textList(JsonFields::member(object, "set_via"));
    return info;
}

AccountUser AccountUser::fromJson(const nlohmann::json& object)
{
    JsonFields::requireObject(object, "user");
    AccountUser user;
    user.id = JsonFields::integer(object, "id").value_or(0);
    user.email = JsonFields::text(object, "email").value_or(QString());
    // A missing or null "dashboard_password" keeps the default info, but a non-object value
    // throws.
    if (const auto* password = JsonFields::object(object, "dashboard_password"))
        user.dashboardPassword = DashboardPasswordInfo::fromJson(*password);
    return user;
}

AccountStatusInfo AccountStatusInfo::fromJson(const nlohmann::json* object)
{
    AccountStatusInfo info;
    // A null pointer means the answer had no "account" object, so every default is returned.
    if (!object)
        return info;
    JsonFields::requireObject(*object, "account");
    info.emailVerified = JsonFields::boolean(*object, "email_verified").value_or(false);
    info.dashboardReady = JsonFields::boolean(*object, "dashboard_ready").value_or(false);
    info.signupSource = JsonFields::text(*object, "signup_source");
    return info;
}

AccountMeResponse AccountMeResponse::fromJson(const nlohmann::json& answer)
{
    JsonFields::requireObject(answer, "the profile answer");
    const auto* data = JsonFields::object(answer, "data");
    // For {"data":{"user":{...}}} the user comes from data.user. For a flat {"id":1,"email":"..."}
    // the whole answer is read as the user.
    const nlohmann::json& source = data ? *data : answer;
    const auto* user = JsonFields::object(source, "user");

    AccountMeResponse response;
    response.user = AccountUser::fromJson(user ? *user : source);
    response.account = AccountStatusInfo::fromJson(JsonFields::object(source, "account"));
    response.vpn = VpnProfileInfo::fromJson(JsonFields::object(source, "vpn"));
    response.nextSteps = JsonFields::textList(JsonFields::member(source, "next_steps"));
    response.capabilities =
        AccountCapabilities::fromJson(JsonFields::object(source, "capabilities"));
    return response;
}

} // namespace velmo
