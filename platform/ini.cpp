#include "platform/ini.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tess::ini {

namespace {

namespace fs = std::filesystem;

// Of each line only its beginning is looked at; the rest is copied as it is.
constexpr std::size_t HeadLimit = 64 * 1024;
constexpr std::size_t CopyBlock = 64 * 1024;
constexpr std::string_view NewLine = "\r\n";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Bytes of the new file: handed on to `file` in blocks, or, without a file, all kept.
class Sink
{
public:
    explicit Sink(std::FILE *file = nullptr) : m_file(file) {}
    ~Sink() { flush(); }
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;

    void put(char c)
    {
        m_buffer.push_back(c);
        if (m_buffer.size() >= CopyBlock) {
            flush();
        }
    }
    void write(std::string_view bytes)
    {
        m_buffer.append(bytes);
        if (m_buffer.size() >= CopyBlock) {
            flush();
        }
    }
    bool flush()
    {
        if (m_file == nullptr) {
            return true;
        }
        if (!m_buffer.empty() &&
            std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) != m_buffer.size()) {
            m_failed = true;
        }
        m_buffer.clear();
        return !m_failed;
    }
    // Everything written, when there is no file.
    const std::string &kept() const { return m_buffer; }

private:
    std::FILE *m_file;
    std::string m_buffer;
    bool m_failed = false;
};

struct Line
{
    std::string head;       // at most HeadLimit bytes, without the line break
    std::string terminator; // "\r\n", "\n", "\r" or "" for a last line without one
};

// Walks a file line by line; CR LF, LF and a lone CR each end a line, as they end a value.
class LineScanner
{
public:
    explicit LineScanner(std::streambuf &in) : m_in(in) {}

    // The next line; every byte of it goes to `copy` when one is given. False at the end.
    bool next(Line &line, Sink *copy)
    {
        using Traits = std::char_traits<char>;
        line.head.clear();
        line.terminator.clear();
        int c = m_in.sbumpc();
        if (c == Traits::eof()) {
            return false;
        }
        for (; c != Traits::eof(); c = m_in.sbumpc()) {
            const char ch = Traits::to_char_type(c);
            if (ch == '\n' || ch == '\r') {
                line.terminator.push_back(ch);
                if (ch == '\r' && m_in.sgetc() == '\n') {
                    line.terminator.push_back(Traits::to_char_type(m_in.sbumpc()));
                }
                break;
            }
            if (copy != nullptr) {
                copy->put(ch);
            }
            if (line.head.size() < HeadLimit) {
                line.head.push_back(ch);
            }
        }
        if (copy != nullptr) {
            copy->write(line.terminator);
        }
        return true;
    }

private:
    std::streambuf &m_in;
};

enum class LineKind { Other, Blank, Section, Key };

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    std::string_view name;
    std::string_view value;
};

ParsedLine parse(std::string_view head)
{
    std::string_view s = trimBlanks(head);
    if (s.empty()) {
        return {LineKind::Blank, {}, {}};
    }
    if (s.front() == '[') {
        const auto close = s.find(']');
        if (close == std::string_view::npos) {
            return {};
        }
        return {LineKind::Section, trimBlanks(s.substr(1, close - 1)), {}};
    }
    const auto equals = s.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    const std::string_view name = trimBlanks(s.substr(0, equals));
    if (name.empty()) {
        return {};
    }
    return {LineKind::Key, name, s.substr(equals + 1)};
}

// How many bytes of `raw` a read gives back: at most the limit, without splitting a
// two-byte character.
std::size_t readableLength(std::string_view raw)
{
    return text::fittingLength(raw, ValueLimit);
}

// The value as a read gives it: up to a zero byte, without blanks around it, and cut to
// the limit.
Text valueText(std::string_view raw)
{
    const auto zero = raw.find('\0');
    if (zero != std::string_view::npos) {
        raw = raw.substr(0, zero);
    }
    raw = trimBlanks(raw);
    return Text(raw.substr(0, readableLength(raw)));
}

bool isUsableName(std::string_view name, std::string_view forbidden)
{
    return !trimBlanks(name).empty() && name == trimBlanks(name) &&
           name.find_first_of(forbidden) == std::string_view::npos &&
           name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// What of `value` is stored: its first line, and of that no more than a read gives back,
// counted as a read counts it (behind the blanks it skips). A read of the stored value
// gives what a read of the whole gave, but for blanks where the cut falls, which end the
// stored value and so are dropped as at the end of any value.
std::string_view storedValue(std::string_view value)
{
    value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
    const std::size_t blanks = std::min(value.find_first_not_of(" \t"), value.size());
    return value.substr(0, blanks + readableLength(value.substr(blanks)));
}

// Where a write puts its key.
struct Plan
{
    enum class Action { ReplaceLine, InsertAfterLine, AppendSection };
    Action action = Action::AppendSection;
    std::size_t line = 0;
    // For AppendSection: the file's last line has no line break of its own.
    bool needsLineBreakFirst = false;
};

Plan planWrite(std::streambuf &in, std::string_view section, std::string_view key)
{
    LineScanner scanner(in);
    Line line;
    Plan plan;
    bool inSection = false;
    std::size_t lastContent = 0;
    for (std::size_t index = 0; scanner.next(line, nullptr); ++index) {
        plan.needsLineBreakFirst = line.terminator.empty();
        const ParsedLine parsed = parse(line.head);
        if (parsed.kind == LineKind::Section) {
            if (inSection) {
                return {Plan::Action::InsertAfterLine, lastContent, false};
            }
            inSection = text::equalsAsciiNoCase(parsed.name, section);
            lastContent = index;
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (parsed.kind == LineKind::Key && text::equalsAsciiNoCase(parsed.name, key)) {
            return {Plan::Action::ReplaceLine, index, false};
        }
        if (parsed.kind != LineKind::Blank) {
            lastContent = index;
        }
    }
    if (inSection) {
        return {Plan::Action::InsertAfterLine, lastContent, false};
    }
    return plan;
}

bool copyWithKey(std::streambuf *in, Sink &out, const Plan &plan, std::string_view section,
                 std::string_view keyLine)
{
    if (in != nullptr) {
        LineScanner scanner(*in);
        Line line;
        for (std::size_t index = 0;; ++index) {
            const bool replaced = plan.action == Plan::Action::ReplaceLine && index == plan.line;
            if (!scanner.next(line, replaced ? nullptr : &out)) {
                break;
            }
            if (replaced) {
                out.write(keyLine);
                out.write(line.terminator);
            } else if (plan.action == Plan::Action::InsertAfterLine && index == plan.line) {
                if (line.terminator.empty()) {
                    out.write(NewLine);
                }
                out.write(keyLine);
                out.write(NewLine);
            }
        }
    }
    if (plan.action == Plan::Action::AppendSection) {
        if (plan.needsLineBreakFirst) {
            out.write(NewLine);
        }
        out.write("[");
        out.write(section);
        out.write("]");
        out.write(NewLine);
        out.write(keyLine);
        out.write(NewLine);
    }
    return out.flush();
}

// Writers of the same folder take turns, so two programs never lose each other's key.
class FolderLock
{
public:
    explicit FolderLock(const fs::path &folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0) {
            m_held = ::flock(m_fd, LOCK_EX) == 0;
        }
    }
    ~FolderLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // False when the folder could not be opened to be locked (no read access to it).
    bool held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

// The new file until it has been renamed into place; removed when the write fails.
// Under the folder lock it has one fixed name, so a writer killed before its rename leaves
// one file behind, which the next write replaces, instead of one more per kill. Without
// the lock each writer needs a name of its own.
class TemporaryFile
{
public:
    TemporaryFile(const fs::path &target, bool locked)
        : m_path(target.string() + (locked ? ".tmp" : ".XXXXXX")),
          m_fd(locked ? createFixed(m_path) : ::mkstemp(m_path.data()))
    {
    }
    ~TemporaryFile()
    {
        if (m_file != nullptr) {
            std::fclose(m_file);
        } else if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_renamed && m_fd >= 0) {
            ::unlink(m_path.c_str());
        }
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    std::FILE *open()
    {
        if (m_fd >= 0 && m_file == nullptr) {
            m_file = ::fdopen(m_fd, "wb");
        }
        return m_file;
    }
    bool commit(const fs::path &target, mode_t mode)
    {
        if (m_file == nullptr || std::fflush(m_file) != 0 || ::fchmod(m_fd, mode) != 0 ||
            ::fsync(m_fd) != 0) {
            return false;
        }
        const bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        m_fd = -1; // closed with the stream
        m_renamed = closed && ::rename(m_path.c_str(), target.c_str()) == 0;
        if (!m_renamed) {
            ::unlink(m_path.c_str());
        }
        return m_renamed;
    }

private:
    static int createFixed(const std::string &path)
    {
        // A stale one goes first: whatever stands there (a link, a file of another
        // owner) is never written through.
        ::unlink(path.c_str());
        return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }

    std::string m_path;
    int m_fd;
    std::FILE *m_file = nullptr;
    bool m_renamed = false;
};

// Writes `content` over `target` where it stands, for a folder that takes no new file
// while the file itself may be changed. Unlike the rename, a writer killed meanwhile can
// leave a torn file; the folder lock still keeps two writers apart.
bool overwrite(const fs::path &target, std::string_view content)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(target.c_str(), "r+b"),
                                                                std::fclose);
    return file != nullptr &&
           std::fwrite(content.data(), 1, content.size(), file.get()) == content.size() &&
           std::fflush(file.get()) == 0 &&
           ::ftruncate(::fileno(file.get()), static_cast<off_t>(content.size())) == 0 &&
           ::fsync(::fileno(file.get())) == 0;
}

// Links followed before a write gives up, as the system gives up on a loop.
constexpr int LinkHopsAllowed = 40;

// The file a write changes: `file`, or through a link (and a chain of links) the file it
// names, whether that exists yet or not, so a link is never replaced by a plain file.
// Nothing for a loop of links or a link that cannot be read.
std::optional<fs::path> linkTarget(const fs::path &file)
{
    fs::path target = file;
    std::error_code error;
    for (int hops = 0; fs::is_symlink(fs::symlink_status(target, error)); ++hops) {
        const fs::path named = fs::read_symlink(target, error);
        if (hops == LinkHopsAllowed || error) {
            return std::nullopt;
        }
        target = named.is_absolute() ? named : target.parent_path() / named;
    }
    return target;
}

} // namespace

Text readValue(const fs::path &file, std::string_view section, std::string_view key)
{
    std::error_code error;
    // Anything but a regular file (a folder, a pipe that would block) reads as missing.
    if (!fs::is_regular_file(file, error)) {
        return {};
    }
    std::filebuf in;
    if (in.open(file, std::ios::in | std::ios::binary) == nullptr) {
        return {};
    }
    LineScanner scanner(in);
    Line line;
    bool inSection = false;
    while (scanner.next(line, nullptr)) {
        const ParsedLine parsed = parse(line.head);
        if (parsed.kind == LineKind::Section) {
            if (inSection) {
                return {}; // only the first section of that name counts
            }
            inSection = text::equalsAsciiNoCase(parsed.name, section);
        } else if (inSection && parsed.kind == LineKind::Key &&
                   text::equalsAsciiNoCase(parsed.name, key)) {
            return valueText(parsed.value);
        }
    }
    return {};
}

bool writeValue(const fs::path &file, std::string_view section, std::string_view key,
                std::string_view value)
{
    if (!isUsableName(section, "[]") || !isUsableName(key, "=[")) {
        return false;
    }
    std::error_code error;
    const std::optional<fs::path> linked = linkTarget(file);
    if (!linked) {
        return false;
    }
    const fs::path &target = *linked;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const FolderLock lock(folder);
    const fs::file_status status = fs::status(target, error);
    const bool exists = fs::exists(status);
    mode_t mode = 0644;
    if (exists) {
        // A read-only file stays as it is, whoever runs the program, and so does one this
        // process may not write: the rename would replace it, of another owner, with ours.
        if (!fs::is_regular_file(status) ||
            (status.permissions() & fs::perms::owner_write) == fs::perms::none ||
            ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            return false;
        }
        mode = static_cast<mode_t>(status.permissions() & fs::perms::mask);
    }

    std::filebuf in;
    Plan plan;
    if (exists) {
        // A file that exists but cannot be read is never replaced: its content would be lost.
        if (in.open(target, std::ios::in | std::ios::binary) == nullptr) {
            return false;
        }
        plan = planWrite(in, section, key);
        if (in.pubseekpos(0, std::ios::in) != std::streampos(0)) {
            return false;
        }
    }
    const Text keyLine = Text(key) + "=" + Text(storedValue(value));

    TemporaryFile temporary(target, lock.held());
    std::FILE *out = temporary.open();
    if (out == nullptr) {
        // The folder takes no new file; the file itself may still be writable.
        Sink kept;
        return exists && copyWithKey(&in, kept, plan, section, keyLine) &&
               overwrite(target, kept.kept());
    }
    {
        Sink sink(out);
        if (!copyWithKey(exists ? &in : nullptr, sink, plan, section, keyLine)) {
            return false;
        }
    }
    return temporary.commit(target, mode);
}

} // namespace tess::ini
