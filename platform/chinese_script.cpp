#include "platform/chinese_script.h"

#include <exception>
#include <memory>
#include <opencc/SimpleConverter.hpp>

namespace tess::chinese_script {
namespace {

// Loading the dictionaries is costly, so the converter is made once. Its Convert is
// const and the loaded dictionaries are only read, so threads share it without a lock.
const opencc::SimpleConverter *converter()
{
    static const std::unique_ptr<const opencc::SimpleConverter> instance =
        []() -> std::unique_ptr<const opencc::SimpleConverter> {
        try {
            return std::make_unique<const opencc::SimpleConverter>("t2s.json");
        } catch (const std::exception &) {
            return nullptr;
        }
    }();
    return instance.get();
}

} // namespace

std::string toSimplifiedUtf8(std::string_view utf8)
{
    const opencc::SimpleConverter *conv = converter();
    if (conv == nullptr || utf8.empty()) {
        return std::string(utf8);
    }
    try {
        return conv->Convert(std::string(utf8));
    } catch (const std::exception &) {
        return std::string(utf8);
    }
}

} // namespace tess::chinese_script
