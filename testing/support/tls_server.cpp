/*
 * Runs a TLS test server on loopback with one background thread. The constructor listens, makes a
 * P-256 key and a self-signed certificate, builds the SSL context with a ClientHello callback, and
 * only then starts the thread. The thread accepts and serves one connection at a time, appends
 * each connection's record under the mutex and wakes the condition variable that waitFor sleeps
 * on. serve peeks at the first byte to choose between reading a plain line and running the
 * handshake. The ClientHello callback reaches the connection's record through the SSL app data
 * pointer.
 */
#include "testing/support/tls_server.h"

#include "testing/support/closed_port.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tess::testing {

namespace {

// How long one connection may stand still before the server gives up on it.
constexpr int StillSeconds = 10;
// How long each poll waits for a connection before the loop checks again whether a stop was asked,
// which bounds how long an idle server delays its destruction.
constexpr int PollMs = 20;
// The first byte of a TLS handshake record.
constexpr unsigned char HandshakeRecord = 0x16;
// Caps the bytes either reader gathers while looking for its line end, so a peer that never sends
// one cannot grow the buffer without end; the last read may overshoot the cap by up to one
// 1024-byte buffer.
constexpr std::size_t LongestHead = 16 * 1024;
constexpr std::string_view Answer =
    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// One deleter for every OpenSSL type held here; overloading lets OpenSslPtr<T> pick the matching
// free call by the pointer's type.
struct OpenSslFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
    void operator()(X509 *certificate) const { X509_free(certificate); }
    void operator()(X509_EXTENSION *extension) const { X509_EXTENSION_free(extension); }
    void operator()(SSL_CTX *context) const { SSL_CTX_free(context); }
    void operator()(SSL *ssl) const { SSL_free(ssl); }
};
template <typename T> using OpenSslPtr = std::unique_ptr<T, OpenSslFree>;

// Owns a descriptor and closes it on destruction. A negative value, as a failed accept4 gives, is
// held but never closed, and copying is deleted so one descriptor is never closed twice.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A certificate for 127.0.0.1 and localhost, valid from an hour ago for a day, signed by
// its own key.
OpenSslPtr<X509> selfSignedCertificate(EVP_PKEY *key)
{
    // Each setter reports failure through its return value; any failure returns null, and the
    // unique pointer frees the half-built certificate. Version value 2 means X.509 v3, which
    // extensions need.
    OpenSslPtr<X509> certificate(X509_new());
    if (!certificate || X509_set_version(certificate.get(), 2) != 1 ||
        ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600) == nullptr ||
        X509_set_pubkey(certificate.get(), key) != 1)
        return nullptr;
    // Subject and issuer are set to the same name object, which makes the certificate self-issued;
    // the certificate owns that name.
    X509_NAME *name = X509_get_subject_name(certificate.get());
    const auto *commonName = reinterpret_cast<const unsigned char *>("127.0.0.1");
    if (X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, commonName, -1, -1, 0) != 1 ||
        X509_set_issuer_name(certificate.get(), name) != 1)
        return nullptr;
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context names the certificate as both issuer and subject so the subjectAltName value can
    // be built against it without a config database.
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    const OpenSslPtr<X509_EXTENSION> names(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"));
    // Signing comes after the extension is added, because the signature covers everything set
    // before it.
    if (!names || X509_add_ext(certificate.get(), names.get(), -1) != 1 ||
        X509_sign(certificate.get(), key, EVP_sha256()) == 0)
        return nullptr;
    return certificate;
}

int listenOnLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    // SO_REUSEADDR lets a fixed port be bound again while an earlier socket on it lingers in
    // TIME_WAIT; a failure here is not checked.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (!bindLoopback(fd, port) || ::listen(fd, SOMAXCONN) != 0) {
        // errno is saved before close can overwrite it, so the thrown error reports the bind or
        // listen failure.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(),
                                "127.0.0.1:" + std::to_string(port));
    }
    return fd;
}

int boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // When port 0 was asked for, the kernel chose the port and getsockname reads it back; 0 is
    // returned if that call fails.
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// The bytes up to the first CR LF, or all of them when there is none.
std::string firstLine(const std::string &bytes)
{
    // For "GET / HTTP/1.1\r\nHost: x\r\n\r\n" this gives "GET / HTTP/1.1"; when there is no CR LF,
    // find returns npos and substr clamps it to the whole string.
    return bytes.substr(0, bytes.find("\r\n"));
}

} // namespace

class TlsLoopbackServer::Impl
{
public:
    // If any later step throws, the members already built, including the listening descriptor, are
    // destroyed, and no thread has started yet.
    explicit Impl(int port) : m_listening(listenOnLoopback(port))
    {
        m_port = boundPort(m_listening.get());
        m_key.reset(EVP_EC_gen("P-256"));
        if (!m_key)
            throw std::runtime_error("no key for the TLS server");
        m_certificate = selfSignedCertificate(m_key.get());
        m_context.reset(SSL_CTX_new(TLS_server_method()));
        if (!m_certificate || !m_context ||
            SSL_CTX_use_certificate(m_context.get(), m_certificate.get()) != 1 ||
            SSL_CTX_use_PrivateKey(m_context.get(), m_key.get()) != 1)
            throw std::runtime_error("no certificate for the TLS server");
        SSL_CTX_set_client_hello_cb(m_context.get(), &Impl::onClientHello, nullptr);
        // Started last, once every member the thread uses is ready; destroying the jthread
        // requests a stop, which ends serveUntil, and then joins.
        m_thread = std::jthread([this](const std::stop_token &stop) { serveUntil(stop); });
    }

    int port() const { return m_port; }

    bool waitFor(std::size_t count, std::chrono::milliseconds longest) const
    {
        std::unique_lock lock(m_mutex);
        // The predicate is checked before waiting and after each wake, so connections that ended
        // before the call count and spurious wakes are ignored; with count 2 and one record, this
        // waits for a second record or until longest runs out.
        return m_ended.wait_for(lock, longest, [&] { return m_seen.size() >= count; });
    }

    std::vector<TlsConnectionSeen> seen() const
    {
        const std::scoped_lock lock(m_mutex);
        return m_seen;
    }

private:
    // Runs inside SSL_accept on the server thread, while the app data still points at that
    // connection's local record; returning success lets the handshake go on.
    static int onClientHello(SSL *ssl, int *, void *)
    {
        static_cast<TlsConnectionSeen *>(SSL_get_app_data(ssl))->clientHello = true;
        return SSL_CLIENT_HELLO_SUCCESS;
    }

    void serveUntil(const std::stop_token &stop)
    {
        while (!stop.stop_requested()) {
            // Polling with a timeout instead of blocking in accept lets the loop see a stop
            // request within PollMs when no client comes.
            pollfd waiting{m_listening.get(), POLLIN, 0};
            if (::poll(&waiting, 1, PollMs) <= 0)
                continue;
            // Descriptor closes the connection at the end of this iteration, after serve, and with
            // it SSL_shutdown, has finished using it.
            const Descriptor connection(
                ::accept4(m_listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.get() < 0)
                continue;
            // Connections are served one after another, so the next is not accepted until this one
            // ends; a record is pushed even when nothing was read.
            const TlsConnectionSeen seen = serve(connection.get());
            {
                const std::scoped_lock lock(m_mutex);
                m_seen.push_back(seen);
            }
            m_ended.notify_all();
        }
    }

    TlsConnectionSeen serve(int fd)
    {
        // Send and receive timeouts make a silent peer end recv, SSL_accept and SSL_read with an
        // error after StillSeconds instead of holding the thread.
        const timeval still{StillSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &still, sizeof still);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &still, sizeof still);
        TlsConnectionSeen seen;
        unsigned char first = 0;
        // MSG_PEEK leaves the byte in the socket, so the plain reader or the handshake still reads
        // it; a closed or timed-out connection yields an all-false record.
        if (::recv(fd, &first, 1, MSG_PEEK) != 1)
            return seen;
        // A plain HTTP request, for example, starts with the G of GET, so it takes this branch.
        if (first != HandshakeRecord) {
            seen.plainFirstLine = firstLine(readPlainLine(fd));
            return seen;
        }
        const OpenSslPtr<SSL> ssl(SSL_new(m_context.get()));
        if (!ssl || SSL_set_fd(ssl.get(), fd) != 1)
            return seen;
        // seen lives in this frame for the whole of SSL_accept, which is when onClientHello writes
        // through this pointer.
        SSL_set_app_data(ssl.get(), &seen);
        // A client that rejects the certificate aborts the handshake, leaving handshakeDone false
        // while clientHello may already be true.
        seen.handshakeDone = SSL_accept(ssl.get()) == 1;
        if (seen.handshakeDone) {
            seen.requestLine = firstLine(readHead(ssl.get()));
            SSL_write(ssl.get(), Answer.data(), static_cast<int>(Answer.size()));
            // A single SSL_shutdown sends close_notify without waiting for the client's.
            SSL_shutdown(ssl.get());
        }
        // Empties this thread's OpenSSL error queue so a failed handshake's errors are not left
        // for the next connection.
        ERR_clear_error();
        return seen;
    }

    // Reads until a CR LF arrives, LongestHead is reached, or the peer closes, errs or times out;
    // bytes past the line end come back too, and firstLine cuts them off.
    static std::string readPlainLine(int fd)
    {
        std::string bytes;
        char buffer[1024];
        while (bytes.find("\r\n") == std::string::npos && bytes.size() < LongestHead) {
            const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        return bytes;
    }

    // Same loop over SSL_read, but it waits for the blank line that ends an HTTP head, so the
    // whole head is read before the answer goes out.
    static std::string readHead(SSL *ssl)
    {
        std::string bytes;
        char buffer[1024];
        while (bytes.find("\r\n\r\n") == std::string::npos && bytes.size() < LongestHead) {
            const int count = SSL_read(ssl, buffer, sizeof buffer);
            if (count <= 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(count));
        }
        return bytes;
    }

    const Descriptor m_listening;
    int m_port = 0;
    OpenSslPtr<EVP_PKEY> m_key;
    OpenSslPtr<X509> m_certificate;
    OpenSslPtr<SSL_CTX> m_context;
    // mutable so that the const waitFor and seen can lock it and wait.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    // Guarded by m_mutex and appended only by the server thread, in the order that connections
    // ended.
    std::vector<TlsConnectionSeen> m_seen;
    // Last: stopped and joined before anything it uses goes.
    std::jthread m_thread;
};

TlsLoopbackServer::TlsLoopbackServer(int port) : m_impl(std::make_unique<Impl>(port)) {}

// Defined here, where Impl is complete, so unique_ptr can delete it; destroying Impl stops and
// joins the server thread.
TlsLoopbackServer::~TlsLoopbackServer() = default;

int TlsLoopbackServer::port() const
{
    return m_impl->port();
}

bool TlsLoopbackServer::waitForConnections(std::size_t count,
                                           std::chrono::milliseconds longest) const
{
    return m_impl->waitFor(count, longest);
}

std::vector<TlsConnectionSeen> TlsLoopbackServer::connections() const
{
    return m_impl->seen();
}

} // namespace tess::testing
