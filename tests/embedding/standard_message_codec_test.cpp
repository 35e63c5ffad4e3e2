/*
 * Tests StandardMessageCodec. Every value kind must decode back to an equal value of the same
 * alternative, and encodings must match fixed byte sequences. Doubles must keep their sign bit and
 * NaN, and malformed or cut input must throw MalformedMessageError with a message naming the
 * fault. Two parameterised suites hold the round-trip and fault cases, each named for GoogleTest's
 * output.
 */
#include "embedding/malformed_message_error.h"
#include "embedding/standard_message_codec.h"
#include "embedding/encodable_printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmo {
namespace {

// Builds a message from byte values, narrowing each int to char, so 0xff becomes the byte 0xff.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (const int value : values)
        result.append(char(value));
    return result;
}

// Wraps null in depth single-element lists, so depth 0 is plain null and depth 2 is [[null]].
EncodableValue nested(int depth)
{
    EncodableValue value;
    for (int level = 0; level < depth; ++level)
        value = EncodableList{value};
    return value;
}

struct RoundTripCase {
    const char* name;
    EncodableValue value;
};

class CodecRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CodecRoundTrip, DecodesWhatItEncoded)
{
    const EncodableValue& value = GetParam().value;
    const EncodableValue decoded =
        StandardMessageCodec::decode(StandardMessageCodec::encode(value));
    EXPECT_EQ(decoded, value);
    // The index check also demands the same alternative, so an int32 that comes back as an int64
    // fails even if the two compare equal.
    EXPECT_EQ(decoded.index(), value.index());
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, CodecRoundTrip,
    ::testing::Values(
        RoundTripCase{"null", EncodableValue()}, RoundTripCase{"true", EncodableValue(true)},
        RoundTripCase{"false", EncodableValue(false)},
        RoundTripCase{"int32_min", EncodableValue(std::numeric_limits<std::int32_t>::min())},
        RoundTripCase{"int32_max", EncodableValue(std::numeric_limits<std::int32_t>::max())},
        RoundTripCase{"int64_min", EncodableValue(std::numeric_limits<std::int64_t>::min())},
        RoundTripCase{"int64_small", EncodableValue(std::int64_t(7))},
        RoundTripCase{"double", EncodableValue(-1234.5e-300)},
        RoundTripCase{"double_infinity", EncodableValue(std::numeric_limits<double>::infinity())},
        RoundTripCase{"string_empty", EncodableValue(QString())},
        RoundTripCase{"string_unicode", EncodableValue(QStringLiteral("Zürich – 東京 🚀"))},
        RoundTripCase{"string_with_nul", EncodableValue(QString::fromUtf8("a\0b", 3))},
        RoundTripCase{"bytes", EncodableValue(QByteArray("\x00\xff\x10", 3))},
        RoundTripCase{"int32_list", EncodableValue(QList<std::int32_t>{-1, 0, 65536})},
        RoundTripCase{"int64_list", EncodableValue(QList<std::int64_t>{INT64_MAX, -2})},
        RoundTripCase{"double_list", EncodableValue(QList<double>{0.5, -0.25, 1e100})},
        RoundTripCase{"empty_list", EncodableValue(EncodableList{})},
        RoundTripCase{"list",
                      EncodableValue(EncodableList{EncodableValue(), 1, "x", EncodableList{true}})},
        RoundTripCase{"map", EncodableValue(EncodableMap{
                                 {"handshakeIps", EncodableList{"10.0.0.1", "::1"}},
                                 {std::int32_t(5), EncodableMap{{"inner", 2.5}}},
                                 {EncodableValue(), false},
                             })},
        RoundTripCase{"deepest_nesting", nested(StandardMessageCodec::kMaxDepth)}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(StandardMessageCodec, WritesTheDocumentedBytes)
{
    EXPECT_EQ(StandardMessageCodec::encode(EncodableValue()), bytes({0x00}));
    EXPECT_EQ(StandardMessageCodec::encode(true), bytes({0x01}));
    EXPECT_EQ(StandardMessageCodec::encode(false), bytes({0x02}));
    // After the one-byte kind, numbers are little-endian, so -2 as an int32 is fe ff ff ff.
    EXPECT_EQ(StandardMessageCodec::encode(std::int32_t(-2)),
              bytes({0x03, 0xfe, 0xff, 0xff, 0xff}));
    EXPECT_EQ(StandardMessageCodec::encode(std::int64_t(1)), bytes({0x04, 1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(StandardMessageCodec::encode(1.0), bytes({0x05, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
    // Strings are UTF-8 behind a four-byte length. é is the two bytes c3 a9, so its length is 2
    // rather than one character.
    EXPECT_EQ(StandardMessageCodec::encode("é"), bytes({0x06, 2, 0, 0, 0, 0xc3, 0xa9}));
    EXPECT_EQ(StandardMessageCodec::encode(QByteArray("\x07", 1)), bytes({0x07, 1, 0, 0, 0, 7}));
    EXPECT_EQ(StandardMessageCodec::encode(QList<std::int32_t>{1}),
              bytes({0x08, 1, 0, 0, 0, 1, 0, 0, 0}));
    // An empty typed list still writes its four-byte zero count.
    EXPECT_EQ(StandardMessageCodec::encode(QList<std::int64_t>{}), bytes({0x09, 0, 0, 0, 0}));
    EXPECT_EQ(StandardMessageCodec::encode(QList<double>{}), bytes({0x0a, 0, 0, 0, 0}));
    EXPECT_EQ(StandardMessageCodec::encode(EncodableList{true}), bytes({0x0b, 1, 0, 0, 0, 0x01}));
    // Keys in ascending order whatever the order of insertion.
    EXPECT_EQ(StandardMessageCodec::encode(EncodableMap{{"b", false}, {"a", true}}),
              bytes({0x0c, 2, 0, 0, 0, 0x06, 1, 0, 0, 0, 'a', 0x01, 0x06, 1, 0, 0, 0, 'b', 0x02}));
}

TEST(StandardMessageCodec, KeepsDoublesBitForBit)
{
    // -0.0 compares equal to 0.0, and NaN compares equal to nothing. These are therefore checked
    // by sign bit and isnan rather than by value.
    const double negativeZero =
        std::get<double>(StandardMessageCodec::decode(StandardMessageCodec::encode(-0.0)));
    EXPECT_TRUE(std::signbit(negativeZero));
    const double notANumber = std::get<double>(StandardMessageCodec::decode(
        StandardMessageCodec::encode(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(notANumber));
}

struct MalformedCase {
    const char* name;
    QByteArray message;
    const char* complaint;
};

class CodecMalformed : public ::testing::TestWithParam<MalformedCase> {};

// The complaint is matched as a substring of what(), so each case text may hold only part of the
// message.
TEST_P(CodecMalformed, SaysWhatIsWrong)
{
    try {
        StandardMessageCodec::decode(GetParam().message);
        // This is reached only if decode returns instead of throwing. An exception of another type
        // escapes the catch, and GoogleTest reports it as a failure.
        FAIL() << "decoded a malformed message";
    } catch (const MalformedMessageError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().complaint), std::string::npos)
            << error.what();
    }
}

// Writes kMaxDepth + 1 headers of one-element lists, then a null, which is one level more than the
// deepest_nesting round trip.
QByteArray deeperThanAllowed()
{
    QByteArray message;
    for (int level = 0; level <= StandardMessageCodec::kMaxDepth; ++level)
        message += bytes({0x0b, 1, 0, 0, 0});
    return message + bytes({0x00});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CodecMalformed,
    ::testing::Values(
        MalformedCase{"empty", QByteArray(), "1 bytes needed, 0 left"},
        MalformedCase{"unknown_kind", bytes({0x0d}), "unknown value kind 0x0d"},
        MalformedCase{"int32_cut", bytes({0x03, 1, 0}), "4 bytes needed, 2 left"},
        MalformedCase{"double_cut", bytes({0x05, 0, 0, 0, 0}), "8 bytes needed, 4 left"},
        MalformedCase{"size_cut", bytes({0x06, 1, 0}), "4 bytes needed, 2 left"},
        MalformedCase{"string_longer_than_message", bytes({0x06, 5, 0, 0, 0, 'a'}),
                      "size 5 exceeds the 1 bytes left"},
        MalformedCase{"forged_list_size", bytes({0x0b, 0xff, 0xff, 0xff, 0xff, 0x00}),
                      "size 4294967295 exceeds"},
        MalformedCase{"forged_number_list_size", bytes({0x09, 0xff, 0xff, 0xff, 0x1f, 1, 2}),
                      "exceeds the 2 bytes left"},
        MalformedCase{"list_element_missing", bytes({0x0b, 2, 0, 0, 0, 0x00, 0x0c}),
                      "4 bytes needed"},
        MalformedCase{"map_value_missing", bytes({0x0c, 1, 0, 0, 0, 0x00}),
                      "size 1 exceeds the 1 bytes left"},
        MalformedCase{"repeated_key", bytes({0x0c, 2, 0, 0, 0, 0x01, 0x00, 0x01, 0x02}),
                      "map key repeated"},
        MalformedCase{"stray_bytes", bytes({0x00, 0x00}), "1 stray bytes after the value"},
        MalformedCase{"too_deep", deeperThanAllowed(), "nested deeper than 64 levels"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(StandardMessageCodec, RefusesEveryCutOfAValidMessage)
{
    // A valid map that uses every list kind. Every proper prefix, from empty up to one byte short,
    // must throw.
    const QByteArray whole = StandardMessageCodec::encode(EncodableMap{
        {"list", EncodableList{std::int64_t(1), 2.0, "three", QByteArray("4")}},
        {"numbers", QList<std::int32_t>{5, 6}},
        {"doubles", QList<double>{7.0}},
        {"wide", QList<std::int64_t>{8}},
    });
    for (qsizetype length = 0; length < whole.size(); ++length)
        EXPECT_THROW(StandardMessageCodec::decode(whole.first(length)), MalformedMessageError)
            << "cut at " << length;
}

} // namespace
} // namespace velmo
