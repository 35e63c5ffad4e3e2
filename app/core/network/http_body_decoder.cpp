/*
 * Decodes an HTTP body incrementally. Identity bytes are kept as they are, and gzip bytes are
 * inflated through a zlib stream the decoder owns, possibly several members in a row. Every
 * decoded byte goes through keep, which caps the buffer at one byte past the limit and moves the
 * state away from reading. After that, append ignores further input. Callers append the pieces,
 * call finish when the body ends, then take the body.
 */
#include "core/network/http_body_decoder.h"

#include <zlib.h>

#include <algorithm>

namespace velmo {

namespace {

// zlib counts its input in 32-bit numbers.
constexpr qsizetype kMaxInflatePiece = 1 << 20;
// Output is taken in pieces of this size from a stack buffer on each pass of inflatePiece.
constexpr int kInflateOutputPiece = 16 * 1024;
// 15 window bits plus 32: inflate only a gzip stream with its header and trailer checked.
constexpr int kGzipWindowBits = 15 + 16;

} // namespace

HttpBodyDecoder::HttpBodyDecoder(const QByteArray& contentEncoding, qint64 limit) : m_limit(limit)
{
    // The coding is trimmed and lowercased, so " GZIP " inflates.
    const QByteArray coding = contentEncoding.trimmed().toLower();
    if (coding.isEmpty() || coding == "identity") {
        m_coding = Coding::identity;
    } else if (coding == "gzip" || coding == "x-gzip") {
        m_coding = Coding::gzip;
        m_stream = std::make_unique<z_stream_s>();
        // If zlib fails to start, the state is corrupt from the outset and m_stream is null.
        // append then returns at its first check, so inflatePiece never touches the missing
        // stream.
        if (inflateInit2(m_stream.get(), kGzipWindowBits) != Z_OK) {
            m_stream.reset();
            m_state = State::corrupt;
        }
    } else {
        m_coding = Coding::unknown;
    }
}

HttpBodyDecoder::~HttpBodyDecoder()
{
    if (m_stream)
        inflateEnd(m_stream.get());
}

HttpBodyDecoder::State HttpBodyDecoder::append(QByteArrayView input)
{
    // Empty input changes nothing, and it does not count as having seen gzip input.
    if (m_state != State::reading || input.isEmpty())
        return m_state;
    switch (m_coding) {
    case Coding::identity:
        keep(input.data(), input.size());
        break;
    case Coding::gzip:
        m_sawInput = true;
        // Input is fed in pieces of at most 1 MiB, and feeding stops as soon as a piece leaves the
        // state other than reading.
        while (!input.isEmpty() && m_state == State::reading) {
            const qsizetype size = std::min(input.size(), kMaxInflatePiece);
            inflatePiece(input.first(size));
            input = input.sliced(size);
        }
        break;
    case Coding::unknown:
        m_state = State::corrupt;
        break;
    }
    return m_state;
}

HttpBodyDecoder::State HttpBodyDecoder::finish()
{
    // Only a gzip body that received bytes but did not end its last member is corrupt. An empty
    // gzip body gives an empty body.
    if (m_state == State::reading && m_coding == Coding::gzip && m_sawInput && !m_streamEnded)
        m_state = State::corrupt;
    return m_state;
}

void HttpBodyDecoder::inflatePiece(QByteArrayView input)
{
    z_stream_s& stream = *m_stream;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = uInt(input.size());
    char output[kInflateOutputPiece];
    for (;;) {
        // Bytes left over after a finished member start a new member on the same stream.
        if (m_streamEnded) {
            if (stream.avail_in == 0)
                return;
            // Members of a gzip body may follow one another; anything else fails the header check.
            if (inflateReset(&stream) != Z_OK) {
                m_state = State::corrupt;
                return;
            }
            m_streamEnded = false;
        }
        stream.next_out = reinterpret_cast<Bytef*>(output);
        stream.avail_out = sizeof output;
        const int result = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress was possible with this input, not that the data are
        // bad.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            m_state = State::corrupt;
            return;
        }
        // The output of this pass is kept before the result is examined, including the last bytes
        // of a member.
        keep(output, qint64(sizeof output - stream.avail_out));
        if (m_state != State::reading)
            return;
        if (result == Z_STREAM_END) {
            m_streamEnded = true;
            continue;
        }
        // Without room left over, inflate may hold more output for this input.
        if (result == Z_BUF_ERROR || (stream.avail_in == 0 && stream.avail_out != 0))
            return;
    }
}

void HttpBodyDecoder::keep(const char* data, qint64 size)
{
    // One byte past the limit is enough to know it was passed.
    const qint64 room = m_limit + 1 - m_body.size();
    m_body.append(data, std::min(size, room));
    if (m_body.size() > m_limit)
        m_state = State::tooLarge;
}

} // namespace velmo
