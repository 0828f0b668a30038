// The binder behind the stubs of a lazily loaded library (cmake/LazyLibrary.cmake): loads the
// library the first time one of its functions is called and binds each function as it is first
// called. It may run on any thread, and on several at once.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Laid out as the generated stubs lay it out.
struct LazyLibrary {
    const char* soname;
    const char* strings;
    const int32_t* nameOffsets;
    void** slots;
    void* handle;
};

[[noreturn]] void fail(const char* what, const char* name) {
    const char* reason = dlerror();
    std::fprintf(stderr, "%s %s: %s\n", what, name, reason ? reason : "not found");
    std::abort();
}

void* handleOf(LazyLibrary& library) {
    if (void* handle = __atomic_load_n(&library.handle, __ATOMIC_ACQUIRE)) return handle;
    static std::mutex loading;
    const std::lock_guard<std::mutex> lock(loading);
    if (!__atomic_load_n(&library.handle, __ATOMIC_RELAXED)) {
        // A library the program cannot load is as fatal here as it is to the loader at start.
        void* handle = dlopen(library.soname, RTLD_NOW | RTLD_LOCAL);
        if (!handle) fail("cannot load", library.soname);
        __atomic_store_n(&library.handle, handle, __ATOMIC_RELEASE);
    }
    return library.handle;
}

}  // namespace

extern "C" __attribute__((visibility("hidden"))) void* quillory_bind_lazy_function(LazyLibrary* library,
                                                                                  uint32_t index) {
    const char* name = library->strings + library->nameOffsets[index];
    void* function = dlsym(handleOf(*library), name);
    if (!function) fail("cannot bind", name);
    // Threads binding the same function at once store the same address.
    __atomic_store_n(&library->slots[index], function, __ATOMIC_RELEASE);
    return function;
}
