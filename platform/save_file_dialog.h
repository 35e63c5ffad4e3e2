#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace velmo {

// Asks the user where to save a file. Empty when the user cancelled.
class SaveFileDialog {
public:
    struct Request {
        QString title;
        QString suggestedName;
        // Name filters, such as "Text files (*.txt)".
        QString filter;
    };

    virtual ~SaveFileDialog() = default;
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(Request request) = 0;
};

} // namespace velmo
