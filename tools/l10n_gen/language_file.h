#pragma once

#include "l10n/plural_rules.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmo::l10n_gen {

enum class ArgumentKind { Text, WholeNumber, AnyValue };

struct Argument {
    std::string name;
    ArgumentKind kind = ArgumentKind::Text;
};

// One key of the reference language: its name, its arguments in call order and, for a
// counted text, the whole-number argument whose plural category picks the wording.
struct KeyDeclaration {
    std::string name;
    std::vector<Argument> arguments;
    std::optional<std::size_t> counted;
};

// A stretch of a text: fixed UTF-8 text, or the argument at `argument` of its key.
struct TextPiece {
    bool isArgument = false;
    std::string text;
    std::size_t argument = 0;
};

using PiecedText = std::vector<TextPiece>;

// One wording of a key: the only one, or the one for a plural category of the language.
struct PluralForm {
    PluralCategory category = PluralCategory::other;
    PiecedText pieces;
};

// A key's text: one form, or for a counted key one per category of the language, in the
// order of `pluralCategoriesOf`.
using KeyText = std::vector<PluralForm>;

struct LanguageTexts {
    std::string code;
    std::filesystem::path path;
    std::map<std::string, KeyText> texts;
};

// The reference language file: the keys in file order with their argument declarations,
// and its own texts.
struct ReferenceTexts {
    std::vector<KeyDeclaration> keys;
    LanguageTexts language;
};

// Problems found in the language files, each as "<file>: error: <what>", compiler style.
class Diagnostics {
public:
    void error(const std::filesystem::path& file, const std::string& message);
    void keyError(const std::filesystem::path& file, const std::string& key,
                  const std::string& message);
    bool hasErrors() const { return !m_messages.empty(); }
    const std::vector<std::string>& messages() const { return m_messages; }

private:
    std::vector<std::string> m_messages;
};

// The language code a file stands for: its name without ".json" ("de" for "texts/de.json").
std::string languageCodeOf(const std::filesystem::path& file);

// Reads the reference file, whose "@key" entries declare each parameterised key's arguments
// and, with "plural", the argument that counts. A counted text is an object from each of
// the language's plural categories to its wording.
ReferenceTexts readReferenceFile(const std::filesystem::path& file, Diagnostics& diagnostics);

// Reads a translation and checks it against the reference: the same keys, no more, and in
// every text exactly the declared arguments, each once; a counted text has the language's
// plural categories, and may leave the count out only where a category is one number.
LanguageTexts readTranslationFile(const std::filesystem::path& file,
                                  const ReferenceTexts& reference, Diagnostics& diagnostics);

} // namespace velmo::l10n_gen
