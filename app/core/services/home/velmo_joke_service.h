#pragma once

#include "core/network/http_client.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velmo {

struct VelmoJokeTimings {
    std::chrono::milliseconds requestLimit{8000};
};

// Fetches the home screen's joke from the service and falls back to the catalogue on any
// failure, so the caller always gets a joke.
class VelmoJokeService {
public:
    explicit VelmoJokeService(std::shared_ptr<HttpClient> client = nullptr,
                              VelmoJokeTimings timings = {});

    static VelmoJokeService& instance();

    // A joke answer is a few hundred bytes; anything far larger is no joke.
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024;

    QCoro::Task<QString> nextJoke();

    // The joke of an answer with whitespace runs folded to single blanks; none for any other
    // shape or a blank joke.
    static std::optional<QString> jokeFrom(const HttpResponse& response);

private:
    std::shared_ptr<HttpClient> m_client;
    VelmoJokeTimings m_timings;
};

} // namespace velmo
