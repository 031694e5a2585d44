// Loads libcurl when the first request goes out instead of at every start.
#pragma once

#include <QString>
#include <curl/curl.h>

// libcurl, loaded when the first request is sent. Linked to the program, it and the many libraries it needs
// were loaded at every start, before the window could show: about 18 ms on the test machine.
struct CurlLibrary {
    // The loaded and initialised library; null when it cannot be loaded, and loadError() says why.
    static const CurlLibrary *get();
    static QString loadError();

    decltype(&::curl_easy_init) easyInit;
    decltype(&::curl_easy_cleanup) easyCleanup;
    decltype(&::curl_easy_reset) easyReset;
    CURLcode (*easySetopt)(CURL *, CURLoption, ...);
    CURLcode (*easyGetinfo)(CURL *, CURLINFO, ...);
    decltype(&::curl_easy_strerror) easyStrerror;
    decltype(&::curl_multi_init) multiInit;
    decltype(&::curl_multi_cleanup) multiCleanup;
    CURLMcode (*multiSetopt)(CURLM *, CURLMoption, ...);
    decltype(&::curl_multi_add_handle) multiAddHandle;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle;
    decltype(&::curl_multi_assign) multiAssign;
    decltype(&::curl_multi_socket_action) multiSocketAction;
    decltype(&::curl_multi_info_read) multiInfoRead;
    decltype(&::curl_multi_strerror) multiStrerror;
    decltype(&::curl_slist_append) slistAppend;
    decltype(&::curl_slist_free_all) slistFreeAll;
};
