// A file that a transfer writes piece by piece beside its target and then puts in place.
// A link at its name is never followed, a file that has a second name elsewhere is never
// written, and only the regular file written through it is ever moved to the target: what
// stands at the name may be changed from outside meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tess::files {

// Whether `path` names, without a link, the regular file open as `fd`, and not something
// put at the name since it was opened. False with errno set (EEXIST for another file).
bool namesOpenFile(int fd, const std::filesystem::path &path);

// The size of what stands at `path` when a transfer may resume it: a regular file, not
// through a link, with no other name; -1 for anything else or nothing.
std::int64_t resumableSize(const std::filesystem::path &path);

class PartialFile
{
public:
    enum class Mode {
        Fresh,  // creates the file, which must not exist yet
        Resume, // appends to the regular file that is there
    };

    // Opens the file at `path`, never through a link nor a file with a second name;
    // isOpen() tells whether it worked.
    PartialFile(std::filesystem::path path, Mode mode);
    ~PartialFile();
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Appends `bytes` at the file's end; false unless every byte was written.
    bool append(std::string_view bytes);
    void close();

    // Moves the file written here to `target`, replacing what is there, and closes it,
    // when the file at the partial name is still that regular file and holds `size`
    // bytes. False, with nothing moved, otherwise. The file must still be open: held open,
    // its number cannot be given to a file put at the name meanwhile.
    bool moveTo(const std::filesystem::path &target, std::int64_t size);

private:
    std::filesystem::path m_path;
    int m_fd = -1;
};

} // namespace tess::files
