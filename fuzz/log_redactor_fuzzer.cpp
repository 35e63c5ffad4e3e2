// The log redaction on any text: the input as UTF-8, and as UTF-16 code units, which may
// hold broken surrogate halves.

#include "core/utils/logging/log_redactor.h"
#include "fuzz/fuzz_support.h"

#include <cstring>

namespace {

bool isValidUtf16(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isSurrogate())
            continue;
        if (!text[i].isHighSurrogate() || i + 1 == text.size() || !text[i + 1].isLowSurrogate())
            return false;
        ++i;
    }
    return true;
}

// Whatever stands before a secret field on its line (a header, a token, a mask, half a JSON
// document), the field's value is masked: the scan goes on after every masked value.
void leaksNoSecretAfter(const QString& line)
{
    static const QString secret = QStringLiteral("Zq7LeakCanary");
    if (line.contains(u'\n') || line.contains(u'\r') || line.contains(secret, Qt::CaseInsensitive))
        return;
    for (const char* field : {" password=", " {\"pass\":\"", " api_token: "}) {
        const QString redacted = velmo::LogRedactor::sanitize(line + QLatin1String(field) + secret);
        velmo::fuzz::check(!redacted.contains(secret), "a secret field after any text is masked");
    }
}

void redact(const QString& text)
{
    const QString redacted = velmo::LogRedactor::sanitize(text);
    velmo::fuzz::check(text.isEmpty() || !redacted.isEmpty(), "a line keeps some text");
    velmo::fuzz::check(isValidUtf16(redacted), "a redacted line is valid UTF-16");
    leaksNoSecretAfter(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    redact(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, size / 2 * sizeof(char16_t));
    redact(units);
    return 0;
}
