#pragma once

namespace velmo {

class Engine;

// Registers the plugins the application uses with the engine, in their fixed order.
void registerPlugins(Engine& engine);

} // namespace velmo
