#pragma once

#include <QString>
#include <QStringView>

#include <memory>

namespace velmo {

// A compiled regular expression that matches UTF-16 code units one by one, as ECMAScript
// does outside Unicode mode, without the per-match allocations of QRegularExpression.
// Case-insensitive matching folds ASCII letters only.
class CodeUnitPattern {
public:
    class Match {
    public:
        qsizetype start(int group = 0) const;
        qsizetype end(int group = 0) const;
        // Empty for a group that took no part in the match.
        QStringView captured(int group = 0) const;

    private:
        friend class CodeUnitPattern;
        QStringView m_subject;
        const std::size_t* m_offsets = nullptr;
        int m_groups = 0;
    };

    // An anchored pattern matches only where the search starts.
    CodeUnitPattern(const QString& pattern, bool caseInsensitive, bool anchored = false);
    ~CodeUnitPattern();
    CodeUnitPattern(CodeUnitPattern&&) noexcept;
    CodeUnitPattern(const CodeUnitPattern&) = delete;
    CodeUnitPattern& operator=(const CodeUnitPattern&) = delete;

    // The first match starting at or after `from`. The match stays valid until the next
    // search on this thread.
    bool find(QStringView subject, qsizetype from, Match& match) const;
    // False only when no match can begin with the code unit: an anchored search there would
    // fail, so a caller trying many places skips it without a search.
    bool mayStartWith(char16_t c) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> m_compiled;
};

} // namespace velmo
