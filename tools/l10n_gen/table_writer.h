#pragma once

#include "language_file.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velmo::l10n_gen {

// Writes the C++ text table into `directory`: the abstract class `AppLocalizations`
// (app_localizations.h), one class per language (app_localizations_<code>.h/.cpp) and the
// key list (app_localization_keys.h/.cpp). A file whose content is unchanged is left alone
// so that nothing recompiles needlessly. Returns false with `problem` set when a file
// cannot be written.
bool writeTable(const std::filesystem::path& directory, const ReferenceTexts& reference,
                const std::vector<LanguageTexts>& languages, std::string& problem);

} // namespace velmo::l10n_gen
