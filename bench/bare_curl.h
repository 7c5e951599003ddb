// The references the benchmarks measure the program against: plain libcurl requests,
// a new handle each time as every request of the program opens its own.
#pragma once

#include <cstddef>
#include <curl/curl.h>
#include <string>

namespace tess::bench {

// A write callback that drops the answer.
inline std::size_t discardBody(char *, std::size_t size, std::size_t count, void *)
{
    return size * count;
}

// A GET of `url` whose answer is dropped.
inline void bareCurlGet(const std::string &url)
{
    CURL *easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discardBody);
    curl_easy_perform(easy);
    curl_easy_cleanup(easy);
}

} // namespace tess::bench
