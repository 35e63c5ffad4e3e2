#include "core/services/auth/server_list_answer.h"

#include "core/exceptions/platform_errors.h"
#include "core/models/json_fields.h"
#include "platform/bounded_json.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace velmo {

namespace {

using nlohmann::json;

// Builds the document as nlohmann's own tree builder does, with two differences: the depth
// limit of bounded parsing, and the rows, each of which is read into a model and dropped as
// soon as it is complete. A row that is an object is built in one object kept from row to row:
// the members the rows share keep their places and their texts' storage, so a catalog of
// thousands of rows is not thousands of maps allocated and freed.
class RowStreamingSax {
public:
    RowStreamingSax(ServerListAnswer& answer, ServerListAnswer::RowsIn rowsIn)
        : m_answer(answer), m_cachedFleet(rowsIn == ServerListAnswer::RowsIn::cachedFleet)
    {
    }

    bool null() { return value(nullptr); }
    bool boolean(bool flag) { return value(flag); }
    bool number_integer(json::number_integer_t number) { return value(number); }
    bool number_unsigned(json::number_unsigned_t number) { return value(number); }
    bool number_float(json::number_float_t number, const json::string_t&) { return value(number); }
    bool string(json::string_t& text)
    {
        if (inKeptRow() && m_member->is_string()) {
            m_member->get_ref<json::string_t&>() = text;
            return true;
        }
        return value(std::move(text));
    }
    bool binary(json::binary_t& bytes) { return value(std::move(bytes)); }

    bool start_object(std::size_t)
    {
        enter();
        if (m_rowsAt != 0 && m_stack.size() == m_rowsAt) {
            m_stack.push_back(&m_row);
            return true;
        }
        m_stack.push_back(place(json::object()));
        return true;
    }

    bool key(json::string_t& name)
    {
        // A repeated key replaces the earlier value, its rows included.
        if (m_stack.size() == 1) {
            m_rootKey = name;
            if (name == rowsKey())
                forgetRows();
        } else if (!m_cachedFleet && m_stack.size() == 2 && m_rootKey == "data") {
            m_dataKey = name;
            if (name == "servers")
                forgetRows();
        }
        if (inKeptRow()) {
            m_rowOrder.push_back(keptRowMember(name));
            const auto member = m_rowOrder.back();
            m_member = &member->second;
            return true;
        }
        m_member = &(*m_stack.back())[name];
        return true;
    }

    bool end_object()
    {
        if (inKeptRow()) {
            m_stack.pop_back();
            dropMembersOfEarlierRows();
            read(m_row);
            return true;
        }
        return leave();
    }

    bool start_array(std::size_t)
    {
        enter();
        const bool isRows = (m_stack.size() == 1 && m_rootKey == rowsKey()) ||
                            (!m_cachedFleet && m_stack.size() == 2 && m_rootKey == "data" &&
                             m_stack[1]->is_object() && m_dataKey == "servers");
        m_stack.push_back(place(json::array()));
        if (isRows) {
            m_rowsAt = m_stack.size();
            m_answer.rows.emplace();
        }
        return true;
    }

    bool end_array()
    {
        if (m_stack.size() == m_rowsAt) {
            m_rowsAt = 0;
            gatherRows();
        }
        return leave();
    }

    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        throw error;
    }

private:
    const char* rowsKey() const { return m_cachedFleet ? "servers" : "data"; }

    bool value(json element)
    {
        place(std::move(element));
        takeCompleteRow();
        return true;
    }

    json* place(json element)
    {
        if (m_stack.empty()) {
            m_answer.document = std::move(element);
            return &m_answer.document;
        }
        if (m_stack.back()->is_array()) {
            m_stack.back()->push_back(std::move(element));
            return &m_stack.back()->back();
        }
        *m_member = std::move(element);
        return m_member;
    }

    void enter()
    {
        if (m_stack.size() + 1 > kMaxJsonDepth)
            throw JsonDepthError();
    }

    bool leave()
    {
        m_stack.pop_back();
        takeCompleteRow();
        return true;
    }

    // Rows mostly name their members in the same order, one or two left out or added: the next
    // few members the last row named are looked at before the map is searched.
    json::object_t::iterator keptRowMember(const std::string& name)
    {
        constexpr std::size_t kLookAhead = 3;
        const std::size_t end = std::min(m_lastRowOrder.size(), m_lastRowPlace + kLookAhead);
        for (std::size_t place = m_lastRowPlace; place < end; ++place) {
            if (m_lastRowOrder[place]->first == name) {
                m_lastRowPlace = place + 1;
                return m_lastRowOrder[place];
            }
        }
        auto& members = m_row.get_ref<json::object_t&>();
        const auto spare = std::find_if(m_spareMembers.begin(), m_spareMembers.end(),
                                        [&name](const auto& node) { return node.key() == name; });
        if (spare == m_spareMembers.end())
            return members.try_emplace(name).first;
        const auto member = members.insert(std::move(*spare)).position;
        m_spareMembers.erase(spare);
        return member;
    }

    // Whether the innermost open value is the row kept from row to row.
    bool inKeptRow() const
    {
        return m_rowsAt != 0 && m_stack.size() == m_rowsAt + 1 && m_stack.back() == &m_row;
    }

    // A row that is no object is complete when its value has been placed in the rows' list and
    // nothing of it is still open.
    void takeCompleteRow()
    {
        if (m_rowsAt == 0 || m_stack.size() != m_rowsAt)
            return;
        json& rows = *m_stack.back();
        read(rows.back());
        rows.erase(rows.end() - 1);
    }

    void read(const json& row)
    {
        if (m_answer.rowError)
            return;
        try {
            if (m_readRows.empty() || m_readRows.back().size() == kRowsPerPart) {
                m_readRows.emplace_back();
                m_readRows.back().reserve(kRowsPerPart);
            }
            m_readRows.back().push_back(VpnServer::fromJson(row));
        } catch (...) {
            m_answer.rowError = std::current_exception();
        }
    }

    // The kept row holds what this row set and nothing that only an earlier row did.
    void dropMembersOfEarlierRows()
    {
        auto& members = m_row.get_ref<json::object_t&>();
        m_rowMembers.clear();
        for (const auto member : m_rowOrder)
            m_rowMembers.push_back(&member->second);
        m_lastRowOrder.swap(m_rowOrder);
        m_rowOrder.clear();
        m_lastRowPlace = 0;
        std::sort(m_rowMembers.begin(), m_rowMembers.end(), std::less<>());
        m_rowMembers.erase(std::unique(m_rowMembers.begin(), m_rowMembers.end()),
                           m_rowMembers.end());
        if (m_rowMembers.size() == members.size())
            return;
        // Rows of a few shapes take turns: a member only the other shape has waits aside, its
        // storage kept, rather than being freed here and made again for the next row.
        for (auto member = members.begin(); member != members.end();) {
            const auto next = std::next(member);
            if (!std::binary_search(m_rowMembers.begin(), m_rowMembers.end(), &member->second,
                                    std::less<>()))
                m_spareMembers.push_back(members.extract(member));
            member = next;
        }
        if (m_spareMembers.size() > kMostSpareMembers)
            m_spareMembers.erase(m_spareMembers.begin(),
                                 m_spareMembers.end() - kMostSpareMembers / 2);
    }

    // The rows are read into parts of a fixed size and moved into one list of the right size
    // at the end: a list grown row by row moves every row again at each growth and hands back
    // blocks large enough to make the allocator sweep all its small free ones each time.
    void gatherRows()
    {
        std::size_t count = 0;
        for (const auto& part : m_readRows)
            count += part.size();
        m_answer.rows->reserve(qsizetype(count));
        for (auto& part : m_readRows)
            std::move(part.begin(), part.end(), std::back_inserter(*m_answer.rows));
        m_readRows.clear();
    }

    void forgetRows()
    {
        m_readRows.clear();
        m_answer.rows.reset();
        m_answer.rowError = nullptr;
    }

    ServerListAnswer& m_answer;
    const bool m_cachedFleet;
    std::vector<json*> m_stack;
    json* m_member = nullptr;
    json m_row = json::object();
    // The members the current row set in the order it named them (a repeated key more than
    // once), and those of the row before.
    std::vector<json::object_t::iterator> m_rowOrder;
    std::vector<json::object_t::iterator> m_lastRowOrder;
    std::size_t m_lastRowPlace = 0;
    std::vector<const json*> m_rowMembers;
    static constexpr std::size_t kMostSpareMembers = 16;
    std::vector<json::object_t::node_type> m_spareMembers;
    // Under the size from which a freed block makes the allocator sweep its small free ones.
    static constexpr std::size_t kRowsPerPart = 32;
    std::vector<std::vector<VpnServer>> m_readRows;
    std::string m_rootKey;
    std::string m_dataKey;
    // The stack depth at which the rows' list is open; 0 when it is not.
    std::size_t m_rowsAt = 0;
};

} // namespace

ServerListAnswer ServerListAnswer::decode(const QByteArray& body, RowsIn rowsIn)
{
    ServerListAnswer answer;
    try {
        RowStreamingSax sax(answer, rowsIn);
        json::sax_parse(body.constBegin(), body.constEnd(), &sax, json::input_format_t::json, true,
                        false);
    } catch (const json::exception&) {
        throw FormatError(QStringLiteral("The answer is not JSON"));
    }
    JsonFields::requireObject(answer.document, "The answer");
    return answer;
}

QList<VpnServer> ServerListAnswer::takeRows()
{
    if (rowError)
        std::rethrow_exception(rowError);
    return rows ? std::move(*rows) : QList<VpnServer>();
}

} // namespace velmo
