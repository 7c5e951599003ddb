// Linked into every test of the plain and the ThreadSanitizer build. Every thread of a test
// process starts through pthread_create, which this file takes over to tell the threads of
// ours (the program's and the test's) from those Qt starts for itself. A thread is ours when
// the first caller outside the C library, the C++ library and Qt Core (QThread, QThreadPool)
// lies in the test executable, where the program's layers and the test are linked; threads
// that Qt's other modules start (the file dialog's QFileInfoGatherer, Qt Gui's image
// conversion pool, Qt Test's watchdog) or libcurl's resolver run none of our code.
//
// Plain build: a test without the label "threaded" runs with TESSARINE_THREAD_CENSUS=1
// (tests/CMakeLists.txt). Should it start a thread of ours, the process fails at its exit and
// says where it started it, since the ThreadSanitizer pass only runs the labelled tests.
//
// ThreadSanitizer build: Qt is not built with the sanitizer, so it cannot see Qt's locks (its
// QMutex waits on a futex) and takes every hand-over between Qt's own threads for a race.
// Qt's threads therefore run with its checks off, and ours stay checked.
#include "platform/thread_sanitizer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string_view>

namespace {

using CreateThread = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
using ThreadRoutine = void *(*)(void *);

constexpr int MaxFrames = 32;

// The object file (the executable or a shared library) that holds `address`.
std::string_view objectOf(const void *address, Dl_info &info)
{
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return info.dli_fname;
}

bool startsThreadsForItsCaller(std::string_view object)
{
    const std::string_view name = object.substr(object.rfind('/') + 1);
    for (const std::string_view library : {"libc.so", "libstdc++.so", "libQt6Core.so"}) {
        if (name.starts_with(library)) {
            return true;
        }
    }
    return false;
}

struct Starter
{
    bool ours = false;
    Dl_info info{};
    const void *address = nullptr; // the call that started the thread
};

// Who starts the thread whose pthread_create call (this file's) is on the stack now.
Starter findStarter()
{
    void *frames[MaxFrames];
    const int count = backtrace(frames, MaxFrames);
    Dl_info own{};
    const std::string_view executable = objectOf(reinterpret_cast<void *>(&::pthread_create), own);
    // The frames up to this file's pthread_create are the unwinding's own (and, with a
    // sanitizer, its backtrace interceptor's).
    int first = 0;
    while (first < count) {
        Dl_info info{};
        objectOf(frames[first++], info);
        if (info.dli_saddr == own.dli_saddr) {
            break;
        }
    }
    Starter starter;
    for (int i = first; i < count; ++i) {
        const std::string_view object = objectOf(frames[i], starter.info);
        if (object.empty() || startsThreadsForItsCaller(object)) {
            continue;
        }
        starter.ours = object == executable;
        // The return address lies one byte past the call.
        starter.address = static_cast<const char *>(frames[i]) - 1;
        break;
    }
    return starter;
}

#ifdef __SANITIZE_THREAD__

struct ThreadStart
{
    ThreadRoutine routine;
    void *argument;
};

void *runUnchecked(void *raw)
{
    std::unique_ptr<ThreadStart> owned(static_cast<ThreadStart *>(raw));
    const ThreadStart start = *owned;
    owned.reset();
    // Ends before the thread does: the sanitizer refuses a thread that ends unchecked.
    const tess::UncheckedByThreadSanitizer qtsOwnThread;
    return start.routine(start.argument);
}

#else

bool censusAsked()
{
    static const bool asked = [] {
        const char *value = std::getenv("TESSARINE_THREAD_CENSUS");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return asked;
}

// Where the first thread of ours started; trivially destructible, as threads may still start
// while the process exits.
std::mutex starterMutex;
char firstStarter[512];

void reportAtExit()
{
    const std::lock_guard lock(starterMutex);
    if (firstStarter[0] == '\0') {
        return;
    }
    std::fprintf(stderr,
                 "thread census: this test started a thread (%s), but its source has no line "
                 "\"// Labels: threaded\"; add it, so that the ThreadSanitizer pass runs the "
                 "test\n",
                 firstStarter);
    std::fflush(stderr);
    std::_Exit(1);
}

[[maybe_unused]] const bool reportRegistered = censusAsked() && std::atexit(reportAtExit) == 0;

void count(const Starter &starter)
{
    if (!starter.ours) {
        return;
    }
    const std::lock_guard lock(starterMutex);
    if (firstStarter[0] != '\0') {
        return;
    }
    const auto offset = reinterpret_cast<std::uintptr_t>(starter.address) -
                        reinterpret_cast<std::uintptr_t>(starter.info.dli_fbase);
    int status = -1;
    const char *name = starter.info.dli_sname;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        name != nullptr ? abi::__cxa_demangle(name, nullptr, nullptr, &status) : nullptr,
        &std::free);
    std::snprintf(firstStarter, sizeof firstStarter, "in %s; addr2line -fCe %s %#zx",
                  status == 0 ? demangled.get() : "a function of the test program",
                  starter.info.dli_fname, static_cast<std::size_t>(offset));
}

#endif

} // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
                              ThreadRoutine routine, void *argument)
{
    static const auto next = reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
#ifdef __SANITIZE_THREAD__
    if (!findStarter().ours) {
        auto start = std::make_unique<ThreadStart>(ThreadStart{routine, argument});
        const int result = next(thread, attributes, &runUnchecked, start.get());
        if (result == 0) {
            // The new thread owns it now.
            static_cast<void>(start.release());
        }
        return result;
    }
#else
    if (censusAsked()) {
        count(findStarter());
    }
#endif
    return next(thread, attributes, routine, argument);
}
