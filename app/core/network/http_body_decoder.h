#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

struct z_stream_s;

namespace velmo {

// Takes in an answer body piece by piece as it arrives, decoded by its content coding, and
// stops once the decoded body passes its limit: neither a long answer nor a small compressed
// one that inflates without end can exhaust memory.
class HttpBodyDecoder {
public:
    enum class State {
        reading,
        tooLarge, // the decoded body passed the limit; it holds one byte more than the limit
        corrupt,  // the bytes are not valid for the coding, or the coding is unknown
    };

    // `contentEncoding` as the answer's header gives it: none or "identity" keeps the bytes as
    // they are, "gzip" or "x-gzip" inflates them; any other coding is corrupt.
    HttpBodyDecoder(const QByteArray& contentEncoding, qint64 limit);
    ~HttpBodyDecoder();
    HttpBodyDecoder(const HttpBodyDecoder&) = delete;
    HttpBodyDecoder& operator=(const HttpBodyDecoder&) = delete;

    // Decodes the next bytes of the body; does nothing once the state is no longer `reading`.
    State append(QByteArrayView input);
    // The body ended: a compressed stream that stopped short is corrupt.
    State finish();

    State state() const { return m_state; }
    QByteArray takeBody() { return std::move(m_body); }

private:
    enum class Coding { identity, gzip, unknown };

    void inflatePiece(QByteArrayView input);
    void keep(const char* data, qint64 size);

    Coding m_coding;
    qint64 m_limit;
    State m_state = State::reading;
    QByteArray m_body;
    std::unique_ptr<z_stream_s> m_stream;
    bool m_sawInput = false;
    bool m_streamEnded = false;
};

} // namespace velmo
