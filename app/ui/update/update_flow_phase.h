#pragma once

namespace velmo {

// Where the update flow stands; it picks the header icon of the update card. The client
// only prompts: downloading and installing happen in the browser and the installer.
enum class UpdateFlowPhase { prompt };

} // namespace velmo
