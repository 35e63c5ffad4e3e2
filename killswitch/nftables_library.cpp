/*
 * Loads libnftables at run time with dlopen and hands out one shared table of its function
 * pointers per file name. load keeps a weak pointer per file under a mutex. Sessions on any thread
 * reuse a library that someone still holds, and the library is loaded afresh once every holder has
 * let go. The shared pointer's deleter frees the table and then unloads the library.
 */
#include "nftables_library.h"

#include <dlfcn.h>

#include <cstddef>

#include <map>
#include <mutex>

namespace velmo::killswitch {

namespace {

// Resolves one symbol into a typed function pointer; false when the library does not export it.
template <typename Function>
bool resolve(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

// libnftables points GMP's allocator at functions of its own on its first use, and those go with
// it: GMP gets its own back first, for anything else in the process that uses it.
void unload(void* handle)
{
    using SetMemoryFunctions =
        void (*)(void* (*)(std::size_t), void* (*)(void*, std::size_t, std::size_t),
                 void (*)(void*, std::size_t));
    // Null pointers given to __gmp_set_memory_functions restore GMP's default allocators; the
    // reset is made only when the symbol is found through this handle.
    if (auto reset =
            reinterpret_cast<SetMemoryFunctions>(::dlsym(handle, "__gmp_set_memory_functions")))
        reset(nullptr, nullptr, nullptr);
    ::dlclose(handle);
}

std::shared_ptr<const NftablesLibrary> loadFrom(const std::string& file)
{
    // RTLD_NOW resolves every symbol at load, so a library with unmet dependencies fails here
    // rather than at a first call; RTLD_LOCAL keeps its symbols out of the global namespace.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    NftablesLibrary library;
    // A library lacking any of the eight functions is closed again at once and reported as null.
    if (!resolve(handle, "nft_ctx_new", library.ctxNew) ||
        !resolve(handle, "nft_ctx_free", library.ctxFree) ||
        !resolve(handle, "nft_ctx_output_set_flags", library.outputSetFlags) ||
        !resolve(handle, "nft_ctx_buffer_output", library.bufferOutput) ||
        !resolve(handle, "nft_ctx_buffer_error", library.bufferError) ||
        !resolve(handle, "nft_ctx_get_output_buffer", library.outputBuffer) ||
        !resolve(handle, "nft_ctx_get_error_buffer", library.errorBuffer) ||
        !resolve(handle, "nft_run_cmd_from_buffer", library.runFromBuffer)) {
        ::dlclose(handle);
        return nullptr;
    }
    // The handle lives in the deleter, so the library stays mapped exactly as long as some holder
    // keeps this pointer.
    return std::shared_ptr<const NftablesLibrary>(new NftablesLibrary(library),
                                                  [handle](const NftablesLibrary* loaded) {
                                                      delete loaded;
                                                      unload(handle);
                                                  });
}

} // namespace

std::shared_ptr<const NftablesLibrary> NftablesLibrary::load(const std::string& file)
{
    // Sessions open on any thread.
    static std::mutex guard;
    static std::map<std::string, std::weak_ptr<const NftablesLibrary>> inUse;
    const std::lock_guard lock(guard);
    // A failed load stores an empty pointer, so the next call with the same file tries to load
    // again.
    auto& shared = inUse[file];
    auto library = shared.lock();
    if (!library) {
        library = loadFrom(file);
        shared = library;
    }
    return library;
}

} // namespace velmo::killswitch
