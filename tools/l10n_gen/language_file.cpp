/*
 * Reads the generator's JSON language files into checked texts that are already split into fixed
 * stretches and argument references. The reference file is read first: its "@key" entries become
 * argument declarations, and its texts are checked against them. Each translation is then checked
 * key by key against the reference's key list, so readTranslationFile needs the result of
 * readReferenceFile. Every problem is appended to the shared Diagnostics instead of stopping the
 * run, so one run reports all errors. A text that fails is left out of the texts map.
 */
#include "language_file.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace velmo::l10n_gen {
namespace {

using Json = nlohmann::ordered_json;

// Entries whose name starts with this character are argument declarations, not texts. The
// reference strips it to find the declared key, and translations may not contain such entries.
constexpr char kDeclarationPrefix = '@';

// A key starts with a lowercase ASCII letter and holds only letters and digits: "myKey2" passes,
// while "MyKey" and "my_key" fail.
bool isKeyName(const std::string& name)
{
    if (name.empty() || name[0] < 'a' || name[0] > 'z')
        return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// Unlike a key name, an argument name may contain underscores and start with an uppercase letter
// or an underscore; only an empty name or a leading digit is refused.
bool isArgumentName(const std::string& name)
{
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])))
        return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            return false;
    }
    return true;
}

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Reads a flat JSON object, keeping the file's key order. A key written twice is an error:
// a JSON reader would silently keep only one of the two texts.
std::optional<Json> readJsonObject(const std::filesystem::path& file, Diagnostics& diagnostics)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        diagnostics.error(file, "cannot be read");
        return std::nullopt;
    }
    std::stringstream content;
    content << stream.rdbuf();

    // The callback fills these during parsing, but duplicates are reported only after a successful
    // parse, since a parse error returns first.
    std::set<std::string> seen;
    std::vector<std::string> repeated;
    const Json::parser_callback_t noteKeys = [&](int depth, Json::parse_event_t event,
                                                 Json& parsed) {
        // Depth 1 limits the check to keys of the top-level object, so names repeated inside a
        // counted text's object are not checked here. Returning true keeps every parsed value.
        if (event == Json::parse_event_t::key && depth == 1) {
            auto key = parsed.get<std::string>();
            if (!seen.insert(key).second)
                repeated.push_back(std::move(key));
        }
        return true;
    };

    Json document;
    try {
        document = Json::parse(content.str(), noteKeys);
    } catch (const Json::parse_error& error) {
        diagnostics.error(file, std::string("is not valid JSON: ") + error.what());
        return std::nullopt;
    }
    // Valid JSON whose top level is an array or a string is still refused.
    if (!document.is_object()) {
        diagnostics.error(file, "must hold one JSON object of keys and texts");
        return std::nullopt;
    }
    for (const auto& key : repeated)
        diagnostics.keyError(file, key, "appears more than once");
    return document;
}

// One piece of tokenize's output: fixed text with the doubled braces already reduced to single
// ones, or the name of a placeholder.
struct Token {
    bool isPlaceholder = false;
    std::string text;
};

// Splits a text into fixed stretches and {placeholders}; "{{" and "}}" stand for one brace.
std::optional<std::vector<Token>> tokenize(const std::string& text, std::string& problem)
{
    std::vector<Token> tokens;
    std::string fixed;
    // Gathers consecutive fixed characters into one token; std::exchange empties `fixed` for the
    // next stretch.
    const auto flushFixed = [&] {
        if (!fixed.empty())
            tokens.push_back({false, std::exchange(fixed, {})});
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Doubled braces are tested before single ones, so "{{name}}" becomes the fixed text
        // "{name}" rather than a placeholder.
        if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            fixed += '{';
            ++i;
        } else if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            fixed += '}';
            ++i;
        } else if (c == '{') {
            // The name runs to the first '}' after the brace. "Hi {user}!" splits into "Hi ",
            // placeholder user and "!", while "{a{b}" gives the name "a{b", which isArgumentName
            // refuses.
            const auto close = text.find('}', i + 1);
            const auto name =
                close == std::string::npos ? std::string() : text.substr(i + 1, close - i - 1);
            if (close == std::string::npos || !isArgumentName(name)) {
                problem = "unbalanced or unknown brace at byte " + std::to_string(i) +
                          " (a placeholder is {name}; write {{ for a literal brace)";
                return std::nullopt;
            }
            flushFixed();
            tokens.push_back({true, name});
            // Moves to the closing brace; the loop's ++i then steps past it.
            i = close;
        } else if (c == '}') {
            problem =
                "unbalanced brace at byte " + std::to_string(i) + " (write }} for a literal brace)";
            return std::nullopt;
        } else {
            fixed += c;
        }
    }
    flushFixed();
    return tokens;
}

// Builds the list used in error messages, such as "{name}, {count}", or "none" for a key without
// arguments.
std::string argumentList(const std::vector<Argument>& arguments)
{
    if (arguments.empty())
        return "none";
    std::string list;
    for (const auto& argument : arguments)
        list += (list.empty() ? "{" : ", {") + argument.name + "}";
    return list;
}

// Checks one wording against its key's arguments: each placeholder names an argument and
// each argument appears exactly once, except `omittable`, which may also be left out.
std::optional<PiecedText> parseWording(const std::filesystem::path& file, const std::string& key,
                                       const std::string& form, const Json& value,
                                       const std::vector<Argument>& arguments,
                                       std::optional<std::size_t> omittable,
                                       Diagnostics& diagnostics)
{
    const auto fail = [&](const std::string& problem) {
        diagnostics.keyError(file, key,
                             form.empty() ? problem : "form \"" + form + "\": " + problem);
    };
    if (!value.is_string()) {
        fail("the text must be a JSON string");
        return std::nullopt;
    }
    const auto& text = value.get_ref<const std::string&>();
    if (isBlank(text)) {
        fail("the text is empty");
        return std::nullopt;
    }
    std::string problem;
    const auto tokens = tokenize(text, problem);
    if (!tokens) {
        fail(problem);
        return std::nullopt;
    }

    PiecedText pieces;
    // Counts the placeholders of each argument by index. All problems in one wording are reported
    // before the wording is rejected.
    std::vector<int> uses(arguments.size(), 0);
    bool valid = true;
    for (const auto& token : *tokens) {
        if (!token.isPlaceholder) {
            pieces.push_back({false, token.text, 0});
            continue;
        }
        std::size_t index = 0;
        // The index of the matching name is what the piece stores, so pieces refer to arguments by
        // their declaration order.
        while (index < arguments.size() && arguments[index].name != token.text)
            ++index;
        if (index == arguments.size()) {
            fail("placeholder {" + token.text +
                 "} is not an argument of this key (arguments: " + argumentList(arguments) + ")");
            valid = false;
            continue;
        }
        // Reporting only on the second use gives one message per repeated argument, even when it
        // appears three times.
        if (++uses[index] == 2) {
            fail("argument {" + token.text + "} appears more than once");
            valid = false;
        }
        pieces.push_back({true, {}, index});
    }
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        // When omittable is empty the comparison is always true, so every argument must then
        // appear.
        if (uses[index] == 0 && index != omittable) {
            fail("argument {" + arguments[index].name + "} is missing from the text");
            valid = false;
        }
    }
    if (!valid)
        return std::nullopt;
    return pieces;
}

// Quotes each category name for messages, giving for example "one", "other".
std::string categoryList(std::span<const PluralCategory> categories)
{
    std::string list;
    for (const auto category : categories)
        list += (list.empty() ? "\"" : ", \"") + std::string(pluralCategoryName(category)) + "\"";
    return list;
}

// A key's text in one language: a plain wording, or for a counted key an object with a
// wording for each of the language's plural categories and no other.
std::optional<KeyText> parseText(const std::filesystem::path& file, const std::string& language,
                                 const KeyDeclaration& key, const Json& value,
                                 Diagnostics& diagnostics)
{
    // A key without "plural" has a single wording, stored as one form under the other category; an
    // object of forms is refused for it.
    if (!key.counted) {
        if (value.is_object()) {
            diagnostics.keyError(file, key.name,
                                 "plural forms need \"plural\" in the key's declaration");
            return std::nullopt;
        }
        auto pieces = parseWording(file, key.name, {}, value, key.arguments, {}, diagnostics);
        if (!pieces)
            return std::nullopt;
        return KeyText{{PluralCategory::other, std::move(*pieces)}};
    }
    // The categories come from this file's language code, so each translation supplies its own
    // language's forms, not the reference's.
    const auto categories = pluralCategoriesOf(language);
    if (categories.empty()) {
        diagnostics.keyError(file, key.name,
                             "the language \"" + language + "\" has no plural rules");
        return std::nullopt;
    }
    if (!value.is_object()) {
        diagnostics.keyError(file, key.name,
                             "a counted text is an object of its plural forms: " +
                                 categoryList(categories));
        return std::nullopt;
    }
    KeyText text;
    bool valid = true;
    for (const auto category : categories) {
        const std::string name(pluralCategoryName(category));
        if (!value.contains(name)) {
            diagnostics.keyError(file, key.name, "plural form \"" + name + "\" is missing");
            valid = false;
            continue;
        }
        // Only in a category that pluralCategoryIsSingleNumber marks for this language may the
        // counting argument be left out of the wording. Everywhere else it must appear, like any
        // other argument.
        const auto omittable = pluralCategoryIsSingleNumber(language, category)
                                   ? key.counted
                                   : std::optional<std::size_t>();
        auto pieces =
            parseWording(file, key.name, name, value[name], key.arguments, omittable, diagnostics);
        if (pieces)
            text.push_back({category, std::move(*pieces)});
        else
            valid = false;
    }
    // A second pass reports any name in the object that is not a category of this language.
    for (const auto& [name, form] : value.items()) {
        bool known = false;
        for (const auto category : categories)
            known = known || name == pluralCategoryName(category);
        if (!known) {
            diagnostics.keyError(file, key.name,
                                 "\"" + name + "\" is not a plural form of \"" + language +
                                     "\" (its forms: " + categoryList(categories) + ")");
            valid = false;
        }
    }
    if (!valid)
        return std::nullopt;
    return text;
}

// Any other kind name gives no kind, which parseDeclaration reports together with the three
// allowed names.
std::optional<ArgumentKind> kindNamed(const std::string& name)
{
    if (name == "text")
        return ArgumentKind::Text;
    if (name == "int")
        return ArgumentKind::WholeNumber;
    if (name == "any")
        return ArgumentKind::AnyValue;
    return std::nullopt;
}

// Reads "@key": {"args": [{"name": ..., "kind": "text" | "int" | "any"}, ...]} with, for a
// counted text, "plural": the name of the whole-number argument that counts.
std::optional<KeyDeclaration> parseDeclaration(const std::filesystem::path& file,
                                               const std::string& key, const Json& declaration,
                                               Diagnostics& diagnostics)
{
    // Errors are reported under the "@key" name as written in the file. The lambda returns nullopt
    // so each check can simply return fail(...).
    const auto fail = [&](const std::string& problem) {
        diagnostics.keyError(file, kDeclarationPrefix + key, problem);
        return std::nullopt;
    };
    if (!declaration.is_object() || !declaration.contains("args") ||
        !declaration["args"].is_array())
        return fail("must be an object with an \"args\" array");

    std::vector<Argument> arguments;
    for (const auto& entry : declaration["args"]) {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
            !entry.contains("kind") || !entry["kind"].is_string())
            return fail("each argument needs a \"name\" and a \"kind\"");
        const auto name = entry["name"].get<std::string>();
        const auto kind = kindNamed(entry["kind"].get<std::string>());
        if (!isArgumentName(name))
            return fail("argument name \"" + name + "\" is not a plain identifier");
        if (!kind)
            return fail("argument {" + name + "} has kind \"" + entry["kind"].get<std::string>() +
                        "\"; the kinds are \"text\", \"int\" and \"any\"");
        // An argument declared twice is refused, because placeholders are matched to arguments by
        // name.
        for (const auto& earlier : arguments) {
            if (earlier.name == name)
                return fail("argument {" + name + "} is declared twice");
        }
        arguments.push_back({name, *kind});
    }
    // An empty "args" array is refused, since a key with no arguments needs no declaration.
    if (arguments.empty())
        return fail("declares no arguments; a plain text needs no declaration");
    KeyDeclaration parsed{key, std::move(arguments), std::nullopt};
    // Every argument is tested, so counted is set only when "plural" is a string naming an "int"
    // argument. Naming a "text" argument, or giving a number, fails.
    if (declaration.contains("plural")) {
        const auto& counted = declaration["plural"];
        for (std::size_t index = 0; index < parsed.arguments.size(); ++index) {
            if (counted.is_string() && parsed.arguments[index].name == counted.get<std::string>() &&
                parsed.arguments[index].kind == ArgumentKind::WholeNumber)
                parsed.counted = index;
        }
        if (!parsed.counted)
            return fail("\"plural\" must name one of the key's \"int\" arguments");
    }
    return parsed;
}

} // namespace

void Diagnostics::error(const std::filesystem::path& file, const std::string& message)
{
    // generic_string writes forward slashes, so a message such as "texts/de.json: error: ..."
    // reads the same on every platform.
    m_messages.push_back(file.generic_string() + ": error: " + message);
}

void Diagnostics::keyError(const std::filesystem::path& file, const std::string& key,
                           const std::string& message)
{
    // For the key greeting this gives `texts/de.json: error: key "greeting": the text is empty`.
    error(file, "key \"" + key + "\": " + message);
}

std::string languageCodeOf(const std::filesystem::path& file)
{
    // stem drops only the last extension, so "texts/de.json" gives "de".
    return file.stem().string();
}

ReferenceTexts readReferenceFile(const std::filesystem::path& file, Diagnostics& diagnostics)
{
    ReferenceTexts reference;
    reference.language.code = languageCodeOf(file);
    reference.language.path = file;
    // If the file cannot be read or parsed, the reference comes back with no keys, so every key of
    // each translation is then reported as extra.
    const auto document = readJsonObject(file, diagnostics);
    if (!document)
        return reference;

    std::map<std::string, KeyDeclaration> declarations;
    // Declarations are collected in a first pass, so they are known before any text is parsed,
    // wherever the "@key" entry sits in the file.
    for (const auto& [name, value] : document->items()) {
        if (name.empty() || name[0] != kDeclarationPrefix)
            continue;
        const auto key = name.substr(1);
        // A declaration must name a key of the same file. If parseDeclaration rejects a
        // declaration, its key falls back to having no arguments.
        if (!document->contains(key)) {
            diagnostics.keyError(file, name, "declares the arguments of a key the file lacks");
            continue;
        }
        if (auto declaration = parseDeclaration(file, key, value, diagnostics))
            declarations[key] = std::move(*declaration);
    }

    for (const auto& [name, value] : document->items()) {
        if (!name.empty() && name[0] == kDeclarationPrefix)
            continue;
        if (!isKeyName(name)) {
            diagnostics.keyError(file, name, "a key is a lower camel case identifier");
            continue;
        }
        // An undeclared key has no arguments and is not counted, so any placeholder in its text is
        // reported.
        KeyDeclaration key{name, {}, std::nullopt};
        if (auto found = declarations.find(name); found != declarations.end())
            key = found->second;
        if (auto text = parseText(file, reference.language.code, key, value, diagnostics))
            reference.language.texts[name] = std::move(*text);
        // The key is listed even when its text failed, so translations are still checked for it.
        reference.keys.push_back(std::move(key));
    }
    return reference;
}

LanguageTexts readTranslationFile(const std::filesystem::path& file,
                                  const ReferenceTexts& reference, Diagnostics& diagnostics)
{
    LanguageTexts language;
    language.code = languageCodeOf(file);
    language.path = file;
    const auto document = readJsonObject(file, diagnostics);
    if (!document)
        return language;

    // Messages name the reference by its file name alone, such as "en.json".
    const auto referenceName = reference.language.path.filename().generic_string();
    std::set<std::string> known;
    for (const auto& key : reference.keys) {
        known.insert(key.name);
        if (!document->contains(key.name)) {
            diagnostics.keyError(file, key.name,
                                 "missing (every key of " + referenceName +
                                     " needs a text in every language)");
            continue;
        }
        if (auto text = parseText(file, language.code, key, (*document)[key.name], diagnostics))
            language.texts[key.name] = std::move(*text);
    }
    // Keys the reference refused as badly named never entered `known`, so a translation's copies
    // of them are reported here as extra.
    for (const auto& [name, value] : document->items()) {
        if (!name.empty() && name[0] == kDeclarationPrefix)
            diagnostics.keyError(file, name,
                                 "argument declarations belong in " + referenceName + " only");
        else if (!known.count(name))
            diagnostics.keyError(file, name, "extra key, not in " + referenceName);
    }
    return language;
}

} // namespace velmo::l10n_gen
