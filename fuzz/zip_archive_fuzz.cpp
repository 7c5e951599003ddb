// Arbitrary bytes as an update archive: reading its manifest and unpacking it must never
// crash, and nothing may land in the target folder without a valid signature.
#include "platform/code_signature.h"
#include "platform/codepage.h"
#include "platform/zip.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

const std::filesystem::path &workFolder()
{
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("zip_archive_fuzz." + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "target");
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const auto archive = workFolder() / "input.zip";
    const auto target = workFolder() / "target";
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;

    std::string manifest, comment;
    if (tess::zip::readManifest(archive, manifest, comment)) {
        check(manifest.rfind(tess::zip::ManifestHeader, 0) == 0);
    }
    static const std::string key = tess::signature::generateKeyPair().publicKeyHex;
    check(tess::zip::unpackVerified(archive, target, key) != tess::zip::UnpackResult::Ok);
    check(std::filesystem::is_empty(target));

    // A safe name never climbs out of its folder. Read as the unpack reads it, each GBK
    // character one unit: a 0x5C that is the second byte of a character separates nothing.
    if (tess::zip::isSafeEntryName(bytes)) {
        const std::u16string units = tess::codepage::toUtf16(bytes, tess::codepage::Gbk);
        check(units.front() != u'/' && units.front() != u'\\' &&
              units.find(u':') == std::u16string::npos);
        std::u16string part;
        for (const char16_t c : units + u'/') {
            if (c == u'/' || c == u'\\') {
                check(part != u"..");
                part.clear();
            } else {
                part += c;
            }
        }
    }
    return 0;
}
