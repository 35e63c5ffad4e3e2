#pragma once

#include "support/api_stand_in.h"

#include <QString>

#include "platform/json.h"

namespace velmo::test {

// The random-joke endpoint of the service on a stand-in.
class JokeServiceStandIn {
public:
    static QString path() { return QStringLiteral("/api/v1/jokes/random"); }

    // The service's answer carrying `joke`.
    static nlohmann::json answerWith(const nlohmann::json& joke)
    {
        return {{"success", true}, {"data", {{"joke", {{"id", 12}, {"body", joke}}}}}};
    }

    // Answers every request with `joke` as the service does.
    static void serve(ApiStandIn& standIn, const QString& joke)
    {
        standIn.route("GET", path(), StandInAnswer::json(200, answerWith(joke.toStdString())));
    }
};

} // namespace velmo::test
