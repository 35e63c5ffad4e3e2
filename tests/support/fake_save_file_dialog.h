#pragma once

#include "platform/save_file_dialog.h"
#include "platform/copy_of.h"

#include <vector>

namespace velmo::test {

// Answers every request with `answer` (empty: the user cancelled) and records the requests.
class FakeSaveFileDialog final : public SaveFileDialog {
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(Request request) override
    {
        requests.push_back(request);
        co_return copyOf(answer);
    }

    std::optional<QString> answer;
    std::vector<Request> requests;
};

} // namespace velmo::test
