// The resumable HTTP download: one GET written onto a TCP connection of the module's
// `SocketObject`, its body kept in a file (through a ".tmp" partial file that a later call
// resumes with a Range request) or in memory. Two counters report the progress to
// another thread while the call blocks.
#pragma once

#include "platform/text.h"
#include "toolkit/http_types.h"
#include "toolkit/socket.h"

#include <atomic>
#include <cstdint>

namespace tess {

enum DownloadResult : std::int32_t {
    DownloadOk = 0,
    SocketCreateFailed = 1,
    SocketBindFailed = 2,
    ConnectFailed = 3,
    SendFailed = 4,
    SizeMismatch = 5,
    BadStatusLine = 6,
    DownloadCancelled = 7,
};

// The counters another thread reads while a download runs: 32-bit values written whole.
// Copying one takes its current value, so state objects holding them stay copyable.
struct ByteCounter : std::atomic<std::int32_t>
{
    ByteCounter(std::int32_t value = 0) : std::atomic<std::int32_t>(value) {}
    ByteCounter(const ByteCounter &other) : std::atomic<std::int32_t>(other.load()) {}
    ByteCounter &operator=(const ByteCounter &other)
    {
        store(other.load());
        return *this;
    }
    ByteCounter &operator=(std::int32_t value)
    {
        store(value);
        return *this;
    }
};

// The sockets module's objects. Only one download runs at a time, on `SocketObject`.
struct WinsockModule
{
    // Declared first so that it is destroyed after the starter, as the program's exit
    // routine destroys them.
    Socket SocketObject;
    WinsockStarter WinsockStarterObject;
    std::atomic<bool> DownloadCancelFlag = false;
};

WinsockModule &winsockModule();

// Run by the program start before the main window is loaded.
void InitWinsockModule();
void InitWinsockModuleBody();

// The flush threshold a value of 0 stands for.
inline constexpr std::int32_t DefaultFlushThreshold = 10240;
// The partial file's suffix.
inline constexpr std::string_view PartialFileSuffix = ".tmp";

// Fetches `url` ("http://host[:port]/path"). An empty `localPath` selects memory mode
// (the body goes to `*memoryBody` when it is given). Blocks until the transfer ends.
DownloadResult HttpDownloadFile(const Text &url, const Text &localPath, ByteCounter &totalBytes,
                                ByteCounter &downloadedBytes, bool numberIfExists = false,
                                std::int32_t flushThreshold = 0, bool headOnly = false,
                                const CookieText &cookies = {}, ByteArray *memoryBody = nullptr);

// Ends a running download from another thread: raises `DownloadCancelFlag` and shuts its
// connection down, so the transfer ends at once (file mode: DownloadCancelled, partial
// file kept). A download that has not reached its connection yet resets the flag when it
// starts; a caller that must stop it calls this until the download has returned.
void CancelDownload();

// The name a download with numberIfExists writes to when `target` exists: a free name
// next to it, numbered in its file name (exposed for tests).
Text NumberedDownloadTarget(const Text &target);

} // namespace tess
