// Checks the language files of the text table and turns them into C++ code. Any missing or
// extra key, differing argument list, bad brace or empty text stops the build with a
// message that names the file and the key.
//
// Usage: velmo_l10n_gen --output DIR REFERENCE.json [TRANSLATION.json ...]
// The reference file (English) declares each key's arguments; every translation must
// match it. Each file's name is its language code.

#include "language_file.h"
#include "table_writer.h"

#include <algorithm>
#include <iostream>
#include <set>

namespace {

constexpr int kExitInvalidTexts = 1;
constexpr int kExitUsage = 2;

int usage()
{
    std::cerr << "usage: velmo_l10n_gen --output DIR REFERENCE.json [TRANSLATION.json ...]\n";
    return kExitUsage;
}

bool isLanguageCode(const std::string& code)
{
    return code.size() >= 2 && code.size() <= 3 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

} // namespace

int main(int argc, char** argv)
{
    using namespace velmo::l10n_gen;

    std::filesystem::path output;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--output" && i + 1 < argc)
            output = argv[++i];
        else if (!argument.empty() && argument[0] == '-')
            return usage();
        else
            files.emplace_back(argument);
    }
    if (output.empty() || files.empty())
        return usage();

    Diagnostics diagnostics;
    std::set<std::string> codes;
    for (const auto& file : files) {
        const auto code = languageCodeOf(file);
        if (file.extension() != ".json" || !isLanguageCode(code))
            diagnostics.error(file,
                              "a language file is named <language code>.json, such as de.json");
        else if (!codes.insert(code).second)
            diagnostics.error(file, "a second file for the language \"" + code + "\"");
    }

    const auto reference = readReferenceFile(files.front(), diagnostics);
    std::vector<LanguageTexts> languages{reference.language};
    for (std::size_t i = 1; i < files.size(); ++i)
        languages.push_back(readTranslationFile(files[i], reference, diagnostics));

    if (diagnostics.hasErrors()) {
        for (const auto& message : diagnostics.messages())
            std::cerr << message << "\n";
        std::cerr << "velmo_l10n_gen: " << diagnostics.messages().size()
                  << " problem(s) in the language files; no text table written\n";
        return kExitInvalidTexts;
    }

    std::string problem;
    if (!writeTable(output, reference, languages, problem)) {
        std::cerr << "velmo_l10n_gen: " << problem << "\n";
        return kExitInvalidTexts;
    }
    return 0;
}
