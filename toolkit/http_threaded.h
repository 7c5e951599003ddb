// The threaded HTTP request: a worker thread sends it while the calling thread waits,
// dispatching events, up to a time-out.
#pragma once

#include "platform/clock.h"
#include "platform/internet.h"
#include "toolkit/http_types.h"

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace tess {

// One request handed to a worker and its answer handed back. The caller fills the
// request part before the worker starts; the worker alone writes the answer part and
// then sets `finished`. Shared by both sides and released by the last one.
struct HttpWorkerRecord
{
    // To the worker.
    Text url;
    Text methodWord;
    Text proxy;
    Text headers;
    ByteArray body;
    CookieText cookies;
    bool allowRedirects = true;
    // How long the caller waits: the answer may take that long, even beyond the internet
    // layer's own limit.
    std::chrono::milliseconds callerWaits{0};

    // Back from the worker.
    ByteArray answerBody;
    CookieText returnedCookies;
    Text rawHeaders;

    // Set by the caller when it gives up: the worker's transfer then ends soon.
    internet::CancelFlag abandoned{false};
    clock::WaitSignal finished;
};

using HttpWorkerRecordPtr = std::shared_ptr<HttpWorkerRecord>;
using HttpWorkerThreadProcType = void (*)(HttpWorkerRecordPtr);

// Sends the request on a worker thread and waits for it, dispatching events, at most
// `timeoutSeconds` (60 when left out; 0 is used as given). Returns the body converted as
// `conversion` asks, the time-out text, or empty for an empty address. `url` is completed
// with "http://" in place. `rawHeaders` and `returnedCookies` are written only when given
// and never on a time-out.
ByteArray HttpRequestWithTimeout(Text &url, HttpMethod method = HttpMethodGet,
                                 const Text &proxy = {}, const Text &headers = {},
                                 const ByteArray &body = {}, const CookieText &cookies = {},
                                 std::optional<std::int32_t> timeoutSeconds = std::nullopt,
                                 Text *rawHeaders = nullptr, ResponseConversion conversion = 0,
                                 CookieText *returnedCookies = nullptr,
                                 std::optional<bool> allowRedirects = std::nullopt);

// Starts `proc` with `record` on a new thread; the result is not joinable when no thread
// could be started. Nobody joins it: the caller detaches it.
std::thread StartWorkerThread(HttpWorkerThreadProcType proc, HttpWorkerRecordPtr record);

// The worker thread's entry: runs HttpRequestWorker and then sets the record's signal.
void HttpWorkerThreadProc(HttpWorkerRecordPtr record);

// Performs the request the record describes, writes the answer into it and sets its
// signal, then frees the request's handles.
void HttpRequestWorker(HttpWorkerRecord &record);

// The time-out text, as GBK bytes.
const ByteArray &HttpTimeoutText();

// Workers still running, abandoned ones included (tests wait for them to end).
int HttpWorkersRunning();

} // namespace tess
