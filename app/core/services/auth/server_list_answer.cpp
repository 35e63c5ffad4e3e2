#include "core/services/auth/server_list_answer.h"

#include "core/exceptions/platform_errors.h"
#include "core/models/json_fields.h"
#include "platform/bounded_json.h"

#include <string>
#include <vector>

namespace velmo {

namespace {

using nlohmann::json;

// Builds the document as nlohmann's own tree builder does, with two differences: the depth
// limit of bounded parsing, and the rows, each of which is read into a model and dropped as
// soon as it is complete.
class RowStreamingSax {
public:
    explicit RowStreamingSax(ServerListAnswer& answer) : m_answer(answer) {}

    bool null() { return value(nullptr); }
    bool boolean(bool flag) { return value(flag); }
    bool number_integer(json::number_integer_t number) { return value(number); }
    bool number_unsigned(json::number_unsigned_t number) { return value(number); }
    bool number_float(json::number_float_t number, const json::string_t&) { return value(number); }
    bool string(json::string_t& text) { return value(std::move(text)); }
    bool binary(json::binary_t& bytes) { return value(std::move(bytes)); }

    bool start_object(std::size_t)
    {
        enter();
        m_stack.push_back(place(json::object()));
        return true;
    }

    bool key(json::string_t& name)
    {
        // A repeated key replaces the earlier value, its rows included.
        if (m_stack.size() == 1) {
            m_rootKey = name;
            if (name == "data")
                forgetRows();
        } else if (m_stack.size() == 2 && m_rootKey == "data") {
            m_dataKey = name;
            if (name == "servers")
                forgetRows();
        }
        m_member = &(*m_stack.back())[name];
        return true;
    }

    bool end_object() { return leave(); }

    bool start_array(std::size_t)
    {
        enter();
        const bool isRows = (m_stack.size() == 1 && m_rootKey == "data") ||
                            (m_stack.size() == 2 && m_rootKey == "data" &&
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
        if (m_stack.size() == m_rowsAt)
            m_rowsAt = 0;
        return leave();
    }

    template <typename Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error)
    {
        throw error;
    }

private:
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

    // A row is complete when its value has been placed in the rows' list and nothing of it is
    // still open.
    void takeCompleteRow()
    {
        if (m_rowsAt == 0 || m_stack.size() != m_rowsAt)
            return;
        json& rows = *m_stack.back();
        if (!m_answer.rowError) {
            try {
                m_answer.rows->append(VpnServer::fromJson(rows.back()));
            } catch (...) {
                m_answer.rowError = std::current_exception();
            }
        }
        rows.erase(rows.end() - 1);
    }

    void forgetRows()
    {
        m_answer.rows.reset();
        m_answer.rowError = nullptr;
    }

    ServerListAnswer& m_answer;
    std::vector<json*> m_stack;
    json* m_member = nullptr;
    std::string m_rootKey;
    std::string m_dataKey;
    // The stack depth at which the rows' list is open; 0 when it is not.
    std::size_t m_rowsAt = 0;
};

} // namespace

ServerListAnswer ServerListAnswer::decode(const QByteArray& body)
{
    ServerListAnswer answer;
    try {
        RowStreamingSax sax(answer);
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
