#pragma once

#include "core/models/vpn_server.h"

#include <QByteArray>
#include <QList>

#include "platform/json.h"

#include <exception>
#include <optional>

namespace velmo {

// A catalog answer read in one pass. The rows (the elements of "data" when it is a list, or of
// "data"."servers") become models as the parser meets them and are not kept in the document: a
// catalog of thousands of servers would otherwise be held twice, as a JSON tree and as models.
struct ServerListAnswer {
    // The document without the rows it streamed; their list is left empty.
    nlohmann::json document;
    // The rows' models when the document held a list of rows where they are read from.
    std::optional<QList<VpnServer>> rows;
    // The failure of the first row that could not be read; later rows are not read. Kept apart so
    // that the document's own verdict ("success": false) is looked at first.
    std::exception_ptr rowError;

    // Where the rows are: a catalog answer's "data" list or "data"."servers", or the "servers"
    // list at the top of the cached fleet.
    enum class RowsIn { answer, cachedFleet };

    // Throws FormatError "The answer is not JSON" for a body that is no JSON (or is nested
    // too deep), and FormatError for one that is no object.
    static ServerListAnswer decode(const QByteArray& body, RowsIn rowsIn = RowsIn::answer);

    // The models of the rows; rethrows the row failure.
    QList<VpnServer> takeRows();
};

} // namespace velmo
