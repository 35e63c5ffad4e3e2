#pragma once

#include "embedding/embedder_api.h"

#include <QStringList>

namespace velmo {

// The entry of the application library, run on the UI thread with the command-line arguments
// that follow the program name, once the Qt application exists. The host program owns the
// window; the application draws in the view that EngineConnection gives it.
void appMain(const QStringList& arguments);

} // namespace velmo

// The symbol the host program starts the library by: attaches the engine's table, then runs
// appMain with the arguments. Returns 0 when the application started.
extern "C" Q_DECL_EXPORT int velmo_app_main(const VelmoEngineApi* api, int argc,
                                            const char* const* argv);
