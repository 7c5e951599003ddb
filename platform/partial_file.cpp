/*
 * Writes a partial file without following links, refusing anything but a regular file with a
 * single name, and moves it to the target only while the name still leads to the open file at the
 * expected size. namesOpenFile compares the device and inode of the descriptor with what lstat
 * finds at the name.
 */
#include "platform/partial_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tess::files {

namespace {

// A hard link is not refused by O_NOFOLLOW: a file with a second name would have what is
// written here land in that other file too.
bool isLoneRegularFile(const struct stat &status)
{
    return S_ISREG(status.st_mode) && status.st_nlink == 1;
}

} // namespace

bool namesOpenFile(int fd, const std::filesystem::path &path)
{
    struct stat opened = {};
    struct stat named = {};
    // Either call failing leaves its own errno, such as ENOENT when nothing stands at the name.
    if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0) {
        return false;
    }
    // lstat does not follow links, so a link at the name fails S_ISREG here.
    if (!S_ISREG(named.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        errno = EEXIST;
        return false;
    }
    return true;
}

std::int64_t resumableSize(const std::filesystem::path &path)
{
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0 || !isLoneRegularFile(status)) {
        return -1;
    }
    return static_cast<std::int64_t>(status.st_size);
}

PartialFile::PartialFile(std::filesystem::path path, Mode mode) : m_path(std::move(path))
{
    // Non-blocking, so that a pipe put at the name cannot hold the open; it is refused below.
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    if (mode == Mode::Fresh) {
        flags |= O_CREAT | O_EXCL;
    }
    do {
        m_fd = ::open(m_path.c_str(), flags, 0644);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
        return;
    }
    struct stat status = {};
    // Checked through the descriptor, so it describes the file actually opened; anything else is
    // closed and isOpen() reads false.
    if (::fstat(m_fd, &status) != 0 || !isLoneRegularFile(status)) {
        close();
    }
}

PartialFile::~PartialFile()
{
    close();
}

bool PartialFile::append(std::string_view bytes)
{
    while (isOpen() && !bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        // A short write drops what was written and loops for the rest; zero counts as failure so
        // the loop cannot spin.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return isOpen();
}

void PartialFile::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool PartialFile::moveTo(const std::filesystem::path &target, std::int64_t size)
{
    struct stat written = {};
    if (!isOpen() || !namesOpenFile(m_fd, m_path) || ::fstat(m_fd, &written) != 0 ||
        written.st_size != size) {
        return false;
    }
    std::error_code error;
    // A failed removal is ignored: the rename alone decides the result.
    std::filesystem::remove(target, error);
    const bool moved = std::rename(m_path.c_str(), target.c_str()) == 0;
    // Closed whether or not the rename worked.
    close();
    return moved;
}

} // namespace tess::files
