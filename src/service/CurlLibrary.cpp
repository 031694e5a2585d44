#include "service/CurlLibrary.h"

#include <dlfcn.h>
#include <mutex>

namespace {

// The library's name with the major version of its interface, as the linker would have recorded it.
constexpr const char *kLibraryName = "libcurl.so.4";

struct Loaded {
    CurlLibrary library{};
    bool ok = false;
    QString error;
};

template <typename Function> bool resolve(void *handle, const char *name, Function &function) {
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

Loaded load() {
    Loaded loaded;
    void *handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        loaded.error = QString::fromLocal8Bit(dlerror());
        return loaded;
    }
    CurlLibrary &l = loaded.library;
    decltype(&::curl_global_init) globalInit = nullptr;
    const bool all = resolve(handle, "curl_global_init", globalInit) &&
                     resolve(handle, "curl_easy_init", l.easyInit) &&
                     resolve(handle, "curl_easy_cleanup", l.easyCleanup) &&
                     resolve(handle, "curl_easy_reset", l.easyReset) &&
                     resolve(handle, "curl_easy_setopt", l.easySetopt) &&
                     resolve(handle, "curl_easy_getinfo", l.easyGetinfo) &&
                     resolve(handle, "curl_easy_strerror", l.easyStrerror) &&
                     resolve(handle, "curl_multi_init", l.multiInit) &&
                     resolve(handle, "curl_multi_cleanup", l.multiCleanup) &&
                     resolve(handle, "curl_multi_setopt", l.multiSetopt) &&
                     resolve(handle, "curl_multi_add_handle", l.multiAddHandle) &&
                     resolve(handle, "curl_multi_remove_handle", l.multiRemoveHandle) &&
                     resolve(handle, "curl_multi_assign", l.multiAssign) &&
                     resolve(handle, "curl_multi_socket_action", l.multiSocketAction) &&
                     resolve(handle, "curl_multi_info_read", l.multiInfoRead) &&
                     resolve(handle, "curl_multi_strerror", l.multiStrerror) &&
                     resolve(handle, "curl_slist_append", l.slistAppend) &&
                     resolve(handle, "curl_slist_free_all", l.slistFreeAll);
    if (!all) {
        loaded.error = QString::fromLocal8Bit(dlerror());
        return loaded;
    }
    const CURLcode initialised = globalInit(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK) {
        loaded.error = QString::fromUtf8(l.easyStrerror(initialised));
        return loaded;
    }
    loaded.ok = true; // the library stays loaded until the program ends
    return loaded;
}

const Loaded &loadedOnce() {
    static Loaded loaded;
    static std::once_flag once;
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

} // namespace

const CurlLibrary *CurlLibrary::get() {
    const Loaded &loaded = loadedOnce();
    return loaded.ok ? &loaded.library : nullptr;
}

QString CurlLibrary::loadError() {
    return loadedOnce().error;
}
