#include "toolkit/http_download.h"

#include "platform/gbk_path.h"
#include "platform/internet.h"
#include "platform/partial_file.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

namespace tess {

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t MaxCount = std::numeric_limits<std::int32_t>::max();
// A head that has not ended within this many bytes is not an HTTP head.
constexpr std::size_t MaxHeadBytes = 64 * 1024;
constexpr std::string_view HeadEnd = "\r\n\r\n";

// Each receive waits at most this many seconds for bytes.
constexpr int ReceiveTimeoutSeconds = 15;
// An update is large and may come slowly, but not for ever: every span of the internet
// layer's answer time limit must bring this many bytes a second on average, or the
// transfer ends as one whose receive timed out. A total that fits 32 bits then takes at
// most 2^31 / this many seconds, and a server that sends a few bytes a second is cut off
// after one span.
constexpr std::int64_t FloorBytesPerSecond = 1024;

// Counts the bytes received in the current span and tells when a span brought too few.
class ProgressFloor
{
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressFloor(std::chrono::milliseconds span)
        : m_span(span), m_spanStart(Clock::now()),
          m_needed(std::max<std::int64_t>(1, FloorBytesPerSecond * span.count() / 1000))
    {
    }

    // False once a whole span has passed with fewer bytes than the floor asks.
    bool keepsUp(std::size_t received)
    {
        m_inSpan += static_cast<std::int64_t>(received);
        const Clock::time_point now = Clock::now();
        if (now - m_spanStart < m_span)
            return true;
        if (m_inSpan < m_needed)
            return false;
        m_spanStart = now;
        m_inSpan = 0;
        return true;
    }

private:
    const std::chrono::milliseconds m_span;
    Clock::time_point m_spanStart;
    const std::int64_t m_needed;
    std::int64_t m_inSpan = 0;
};

// Guards the module socket's create and close against CancelDownload's shutdown, so the
// shutdown never reaches a descriptor number that has been closed and given out again.
std::mutex &socketMutex()
{
    static std::mutex mutex;
    return mutex;
}

struct Endpoint
{
    Text hostName;
    std::uint16_t port = 80;
    Text hostHeader;
    Text requestPath;
    bool valid = false;
};

// Digits after leading blanks up to the first other character, as the framework reads
// integers; 0 without digits. Values beyond 32 bits come back as -1.
std::int64_t readCount(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > MaxCount)
            return -1;
    }
    return value;
}

bool hasControlCharacter(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ' ')
            return true;
    }
    return false;
}

Endpoint endpointOf(const Text &url)
{
    Endpoint out;
    const TextArray parts = text::split(url, "/");
    // Line breaks or blanks in the address would end the request line early and let the
    // address write header lines of its own.
    if (parts.size() < 3 || hasControlCharacter(url))
        return out;
    const Text &hostPart = parts[2];
    const int colon = text::find(hostPart, ":");
    if (colon > 0) {
        out.hostName = text::left(hostPart, colon - 1);
        const std::int64_t port = readCount(text::middle(hostPart, colon + 1));
        if (port < 1 || port > 65535)
            return out;
        out.port = static_cast<std::uint16_t>(port);
        out.hostHeader = out.hostName + ":" + std::to_string(out.port);
    } else {
        out.hostName = hostPart;
        out.hostHeader = hostPart;
    }
    out.requestPath = url;
    const Text prefix = "http://" + out.hostHeader + "/";
    const int at = text::find(url, prefix);
    if (at > 0)
        out.requestPath.erase(static_cast<std::size_t>(at - 1), prefix.size());
    out.valid = !out.hostName.empty();
    return out;
}

Text rangeRequest(const Endpoint &endpoint, std::int32_t resumeOffset, const CookieText &cookies)
{
    Text request = "GET /" + endpoint.requestPath + " HTTP/1.1\r\n";
    request += "Host: " + endpoint.hostHeader + "\r\n";
    request += "Accept: */*\r\n";
    request += "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\n";
    request += "Range: bytes=" + std::to_string(resumeOffset) + "-\r\n";
    request += "Pragma: no-cache\r\n";
    request += "Cache-Control: no-cache\r\n";
    request += "Connection: close\r\n";
    if (!cookies.empty())
        request += "Cookie: " + cookies + "\r\n";
    request += "\r\n";
    return request;
}

Text freshRequest(const Endpoint &endpoint, const CookieText &cookies)
{
    Text request = "GET /" + endpoint.requestPath + " HTTP/1.1\r\n";
    request += "Accept: */*\r\n";
    request += "Accept-Language: zh-cn\r\n";
    request += "Host: " + endpoint.hostHeader + "\r\n";
    request += "Connection: Keep-Alive\r\n";
    if (!cookies.empty())
        request += "Cookie: " + cookies + "\r\n";
    request += "\r\n";
    return request;
}

// Something stands at `path`: a file, a folder or a link, dangling or not.
bool nameTaken(const fs::path &path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool fileExists(const fs::path &path)
{
    std::error_code error;
    return fs::exists(path, error);
}

void removeFile(const fs::path &path)
{
    std::error_code error;
    fs::remove(path, error);
}

// The status line reads "HTTP/1.1 20x".
bool isSuccessStatus(std::string_view head)
{
    return head.size() >= 12 && head.starts_with("HTTP/1.1 20") && head[11] >= '0' &&
           head[11] <= '9' && (head.size() == 12 || head[12] == ' ' || head[12] == '\r');
}

bool isPartialContent(std::string_view head)
{
    return head.starts_with("HTTP/1.1 206");
}

// The value of the head's field `name` (matched without regard to case), blanks trimmed;
// nullopt when the head has no such field.
std::optional<std::string_view> headField(std::string_view head, std::string_view name)
{
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
        const std::size_t start = at + 2;
        at = head.find("\r\n", start);
        const std::string_view line =
            head.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            !text::equalsAsciiNoCase(line.substr(0, colon), name))
            continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        return value;
    }
    return std::nullopt;
}

// A decimal number that takes all of `text`; nullopt when it is empty, holds anything
// else or does not fit 32 bits.
std::optional<std::int64_t> wholeCount(std::string_view text)
{
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value <= MaxCount ? std::optional(value) : std::nullopt;
}

// Where a 206 answer's body lies in the resource: "Content-Range: bytes F-L/C".
struct ContentRange
{
    std::int64_t first = 0;
    std::optional<std::int64_t> complete; // nullopt for "*"
};

std::optional<ContentRange> contentRange(std::string_view head)
{
    const auto value = headField(head, "Content-Range");
    if (!value || !value->starts_with("bytes "))
        return std::nullopt;
    const std::string_view range = value->substr(6);
    const std::size_t dash = range.find('-');
    const std::size_t slash = range.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    const auto first = wholeCount(range.substr(0, dash));
    const auto last = wholeCount(range.substr(dash + 1, slash - dash - 1));
    const std::string_view completeText = range.substr(slash + 1);
    const auto complete = wholeCount(completeText);
    if (!first || !last || *last < *first || (!complete && completeText != "*") ||
        (complete && *last >= *complete))
        return std::nullopt;
    return ContentRange{*first, complete};
}

// The announced length: the digits after the first "Content-Length: " of the head; 0 when
// the field is missing. -1 when it does not fit 32 bits.
std::int64_t contentLength(std::string_view head)
{
    const std::size_t at = head.find("Content-Length: ");
    if (at == std::string_view::npos)
        return 0;
    return readCount(head.substr(at + 16));
}

// Closes the module socket before every return once it has been created.
class SocketSession
{
public:
    explicit SocketSession(Socket &socket) : m_socket(socket) {}
    ~SocketSession() { close(); }
    SocketSession(const SocketSession &) = delete;
    SocketSession &operator=(const SocketSession &) = delete;

    bool create()
    {
        const std::lock_guard lock(socketMutex());
        m_created = m_socket.SocketCreate(false);
        return m_created;
    }
    void close()
    {
        const std::lock_guard lock(socketMutex());
        m_socket.SocketClose();
    }

private:
    Socket &m_socket;
    bool m_created = false;
};

class Transfer
{
public:
    Transfer(ByteCounter &total, ByteCounter &downloaded, std::int32_t flushThreshold,
             ByteArray *memoryBody)
        : m_total(total), m_downloaded(downloaded), m_flushThreshold(flushThreshold),
          m_memoryBody(memoryBody)
    {
    }

    void setFile(fs::path partialPath) { m_partialPath = std::move(partialPath); }
    bool fileMode() const { return !m_partialPath.empty(); }

    // Takes the whole head and the body bytes that came with it; `resumeOffset` is the
    // partial file's size when the Range request was sent. False with `result` set when
    // the transfer must end here.
    bool takeHead(std::string_view head, std::string_view body,
                  std::optional<std::int64_t> resumeOffset, bool headOnly, DownloadResult &result)
    {
        if (!isSuccessStatus(head)) {
            result = BadStatusLine;
            return false;
        }
        // A part of the resource, though no part was asked for: wherever it starts, it is
        // not the whole file.
        if (!resumeOffset && isPartialContent(head)) {
            result = SizeMismatch;
            return false;
        }
        const std::int64_t announced = contentLength(head);
        // Without the field, the body's end is the connection's end: a head that came
        // alone is not yet a complete empty resource.
        m_lengthAnnounced = head.find("Content-Length: ") != std::string_view::npos;
        std::int64_t total = announced < 0 ? -1 : announced + resumeOffset.value_or(0);
        // A server that ignores the Range sends the whole resource: the partial file starts
        // again from its first byte instead of holding its first bytes twice. A 206 is
        // appended only when its range starts where the partial file ends; one that starts
        // at the first byte restarts the file as a whole resource would, and one whose
        // bytes cannot be placed ends the transfer, so the next one starts afresh. A total
        // that the range names is the size the file must reach, whatever length the part
        // announces.
        bool restart = false;
        if (resumeOffset && !isPartialContent(head)) {
            total = announced;
            restart = *resumeOffset > 0;
        }
        if (resumeOffset && isPartialContent(head)) {
            const std::optional<ContentRange> range = contentRange(head);
            const bool continues = range && range->first == *resumeOffset;
            if (!continues && !(range && range->first == 0 && range->complete)) {
                result = SizeMismatch;
                return false;
            }
            if (range->complete) {
                total = *range->complete;
                m_lengthAnnounced = true;
            }
            restart = !continues;
        }
        const std::int64_t start = restart ? 0 : resumeOffset.value_or(0);
        if (total < 0 || total > MaxCount) {
            result = SizeMismatch;
            m_oversize = true;
            return false;
        }
        m_total = static_cast<std::int32_t>(total);
        if (headOnly) {
            result = DownloadOk;
            return false;
        }
        if (fileMode()) {
            if (restart)
                removeFile(m_partialPath);
            // A fresh file must be a new one; a resumed one the regular file that was there.
            m_file = std::make_unique<files::PartialFile>(
                m_partialPath, resumeOffset && !restart ? files::PartialFile::Mode::Resume
                                                        : files::PartialFile::Mode::Fresh);
            m_file->append(body);
        } else if (m_memoryBody != nullptr) {
            m_memoryBody->assign(body);
        }
        m_count = start + static_cast<std::int64_t>(body.size());
        m_headSeen = true;
        return publishCount(result);
    }

    // False with `result` set when the transfer must end here.
    bool takeChunk(std::string_view chunk, DownloadResult &result)
    {
        m_pending.append(chunk);
        if (m_pending.size() >= static_cast<std::size_t>(m_flushThreshold))
            flush();
        m_count += static_cast<std::int64_t>(chunk.size());
        return publishCount(result);
    }

    void flush()
    {
        if (m_pending.empty())
            return;
        if (fileMode()) {
            if (m_file)
                m_file->append(m_pending);
        } else if (m_memoryBody != nullptr) {
            m_memoryBody->append(m_pending);
        }
        m_pending.clear();
    }

    bool complete() const { return m_headSeen && m_count == m_total.load(); }
    bool headSeen() const { return m_headSeen; }
    bool oversize() const { return m_oversize; }
    void closeFile()
    {
        if (m_file)
            m_file->close();
    }
    // Puts the partial file in place when it is the whole resource that was written here.
    bool moveFileTo(const fs::path &target)
    {
        return complete() && m_file && m_file->moveTo(target, m_total.load());
    }
    const fs::path &partialPath() const { return m_partialPath; }

private:
    bool publishCount(DownloadResult &result)
    {
        if (m_count > MaxCount) {
            // Counts are 32-bit: a body that runs past them cannot be a resource of ours.
            m_oversize = true;
            result = SizeMismatch;
            return false;
        }
        m_downloaded = static_cast<std::int32_t>(m_count);
        if (m_count == m_total.load() && m_lengthAnnounced) {
            result = DownloadOk;
            return false;
        }
        // A file that has passed its announced size can only fail the size check; bytes
        // sent beyond it are not written to the disk.
        if (fileMode() && m_count > m_total.load()) {
            result = SizeMismatch;
            return false;
        }
        return true;
    }

    ByteCounter &m_total;
    ByteCounter &m_downloaded;
    const std::int32_t m_flushThreshold;
    ByteArray *m_memoryBody;
    fs::path m_partialPath;
    std::unique_ptr<files::PartialFile> m_file;
    ByteArray m_pending;
    std::int64_t m_count = 0;
    bool m_headSeen = false;
    bool m_oversize = false;
    bool m_lengthAnnounced = true;
};

DownloadResult finishTransfer(Transfer &transfer, const fs::path &target)
{
    transfer.flush();
    if (!transfer.fileMode())
        return transfer.oversize() ? SizeMismatch : DownloadOk;
    if (winsockModule().DownloadCancelFlag.load()) {
        transfer.closeFile();
        return DownloadCancelled;
    }
    // Moved while still open, so that nothing put at its name meanwhile passes for it.
    if (transfer.moveFileTo(target))
        return DownloadOk;
    transfer.closeFile();
    removeFile(transfer.partialPath());
    return SizeMismatch;
}

} // namespace

WinsockModule &winsockModule()
{
    static WinsockModule module;
    return module;
}

void InitWinsockModule()
{
    winsockModule().WinsockStarterObject.WinsockStarterStartup();
    InitWinsockModuleBody();
}

void InitWinsockModuleBody() {}

void CancelDownload()
{
    WinsockModule &module = winsockModule();
    const std::lock_guard lock(socketMutex());
    module.DownloadCancelFlag = true;
    module.SocketObject.shutdownFromAnyThread();
}

Text NumberedDownloadTarget(const Text &target)
{
    const fs::path path = pathFromText(target);
    const fs::path folder = path.parent_path();
    const Text name = textFromPath(path.filename());
    // The number goes before the file name's last dot, or at its end when it has none;
    // for a name with one dot this is base(n).ext.
    const std::size_t dot = name.rfind('.');
    const Text extension = dot == Text::npos ? Text() : name.substr(dot);
    Text stem = dot == Text::npos ? name : name.substr(0, dot);
    fs::path candidate = path;
    for (int n = 1; n <= 100; ++n) {
        const Text previous = "(" + std::to_string(n - 1) + ")";
        const Text current = "(" + std::to_string(n) + ")";
        if (stem.ends_with(previous))
            stem.replace(stem.size() - previous.size(), previous.size(), current);
        else if (!stem.ends_with(current))
            stem += current;
        candidate = folder / pathFromText(stem + extension);
        if (!fileExists(candidate))
            break;
    }
    return textFromPath(candidate);
}

DownloadResult HttpDownloadFile(const Text &url, const Text &localPath, ByteCounter &totalBytes,
                                ByteCounter &downloadedBytes, bool numberIfExists,
                                std::int32_t flushThreshold, bool headOnly,
                                const CookieText &cookies, ByteArray *memoryBody)
{
    WinsockModule &module = winsockModule();
    module.DownloadCancelFlag = false;
    if (flushThreshold <= 0)
        flushThreshold = DefaultFlushThreshold;
    const Endpoint endpoint = endpointOf(url);

    Socket &socket = module.SocketObject;
    SocketSession session(socket);
    if (!session.create())
        return SocketCreateFailed;
    if (!socket.SocketBind(0))
        return SocketBindFailed;
    // A cancel shuts the socket down; the connect or send it breaks reads as the cancel.
    const auto failedUnlessCancelled = [&module](DownloadResult failure) {
        return module.DownloadCancelFlag.load() ? DownloadCancelled : failure;
    };
    if (!endpoint.valid || !socket.SocketConnect(endpoint.hostName, endpoint.port))
        return failedUnlessCancelled(ConnectFailed);

    const bool fileMode = !localPath.empty();
    fs::path target;
    if (fileMode) {
        Text targetText = localPath;
        if (numberIfExists && fileExists(pathFromText(targetText)))
            targetText = NumberedDownloadTarget(targetText);
        target = pathFromText(targetText);
    }
    const fs::path partial =
        fileMode ? fs::path(target.native() + std::string(PartialFileSuffix)) : fs::path();
    std::int64_t resumeOffset = 0;
    bool resuming = false;
    if (fileMode && nameTaken(partial)) {
        resumeOffset = files::resumableSize(partial);
        resuming = true;
        if (resumeOffset < 0 || resumeOffset > MaxCount) {
            // Not a partial file this download could have written: only its name goes,
            // whatever file it may be a second name of.
            removeFile(partial);
            return SizeMismatch;
        }
    }
    const Text request =
        resuming ? rangeRequest(endpoint, static_cast<std::int32_t>(resumeOffset), cookies)
                 : freshRequest(endpoint, cookies);
    if (!socket.SocketSend(request))
        return failedUnlessCancelled(SendFailed);

    Transfer transfer(totalBytes, downloadedBytes, flushThreshold, memoryBody);
    if (fileMode)
        transfer.setFile(partial);
    ByteArray head;
    ByteArray chunk;
    bool awaitingHead = true;
    ProgressFloor floor(internet::answerTimeLimit());
    while (socket.SocketReceive(chunk, ReceiveTimeoutSeconds)) {
        if (!floor.keepsUp(chunk.size()))
            break;
        DownloadResult early = DownloadOk;
        if (awaitingHead) {
            // The head may arrive over several receives; it is read once it is whole.
            head += chunk;
            const std::size_t end = head.find(HeadEnd);
            if (end == ByteArray::npos) {
                if (head.size() > MaxHeadBytes || (head.size() >= 12 && !isSuccessStatus(head)))
                    return BadStatusLine;
                continue;
            }
            awaitingHead = false;
            const std::string_view whole(head);
            if (!transfer.takeHead(
                    whole.substr(0, end + HeadEnd.size()), whole.substr(end + HeadEnd.size()),
                    resuming ? std::optional(resumeOffset) : std::nullopt, headOnly, early)) {
                if (early == BadStatusLine || headOnly)
                    return early;
                if (!transfer.headSeen()) {
                    if (fileMode)
                        removeFile(partial);
                    return SizeMismatch;
                }
                break;
            }
            continue;
        }
        if (!transfer.takeChunk(chunk, early))
            break;
    }
    if (awaitingHead && !head.empty() && !isSuccessStatus(head))
        return BadStatusLine;
    return finishTransfer(transfer, target);
}

} // namespace tess
