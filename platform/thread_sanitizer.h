// Qt is not built with the thread sanitizer, which cannot see the locks inside Qt (its QMutex
// waits on a futex): data that Qt passes from one thread to another under them reads to it as
// a race. While an UncheckedByThreadSanitizer lives, the calling thread's memory accesses go
// unchecked. It wraps only Qt's own work: a call into one of Qt's thread-safe queues
// (QCoreApplication::postEvent), or a thread that Qt starts for itself. In other builds it
// does nothing.
#pragma once

#ifdef __SANITIZE_THREAD__
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace tess {

class UncheckedByThreadSanitizer
{
public:
#ifdef __SANITIZE_THREAD__
    UncheckedByThreadSanitizer()
    {
        __tsan_ignore_thread_begin();
    }
    ~UncheckedByThreadSanitizer()
    {
        __tsan_ignore_thread_end();
    }
#else
    // Not trivial, so that a guard reads as used in this build too.
    UncheckedByThreadSanitizer() {}
    ~UncheckedByThreadSanitizer() {}
#endif
    UncheckedByThreadSanitizer(const UncheckedByThreadSanitizer &) = delete;
    UncheckedByThreadSanitizer &operator=(const UncheckedByThreadSanitizer &) = delete;
};

} // namespace tess
