#include "platform/http/tls_share.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "platform/http/roots.hpp"

namespace corvella::http {
namespace {

std::atomic<int> times_parsed{0};

// The content of the DER element at `at` with tag `tag` (its start, and its end, where the next element
// begins), or nothing when the bytes do not hold one. Short and long lengths; nothing longer than 4 GB.
struct Element {
    std::size_t start = 0; // the element's first byte (its tag)
    std::size_t content = 0;
    std::size_t end = 0;
};
std::optional<Element> der_element(std::string_view der, std::size_t at, unsigned char tag)
{
    if (at + 2 > der.size() || static_cast<unsigned char>(der[at]) != tag) {
        return std::nullopt;
    }
    std::size_t length = static_cast<unsigned char>(der[at + 1]);
    std::size_t content = at + 2;
    if (length & 0x80U) {
        const std::size_t bytes = length & 0x7fU;
        if (bytes == 0 || bytes > 4 || content + bytes > der.size()) {
            return std::nullopt;
        }
        length = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            length = (length << 8U) | static_cast<unsigned char>(der[content + i]);
        }
        content += bytes;
    }
    if (length > der.size() - content) {
        return std::nullopt;
    }
    return Element{.start = at, .content = content, .end = content + length};
}

// The subject of a certificate in DER, read without decoding the rest (its public key above all, whose
// decoding is most of the cost of reading a certificate).
X509_NAME* subject_of(std::string_view der)
{
    constexpr unsigned char sequence = 0x30;
    constexpr unsigned char integer = 0x02;
    constexpr unsigned char version = 0xa0;
    const auto certificate = der_element(der, 0, sequence);
    const auto signed_part = certificate ? der_element(der, certificate->content, sequence) : std::nullopt;
    if (!signed_part) {
        return nullptr;
    }
    std::size_t at = signed_part->content;
    if (const auto explicit_version = der_element(der, at, version)) {
        at = explicit_version->end;
    }
    // The serial number, the signature's algorithm, the issuer and the validity come before the subject.
    for (const unsigned char tag : {integer, sequence, sequence, sequence}) {
        const auto skipped = der_element(der, at, tag);
        if (!skipped) {
            return nullptr;
        }
        at = skipped->end;
    }
    const auto subject = der_element(der, at, sequence);
    if (!subject) {
        return nullptr;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data() + subject->start);
    return d2i_X509_NAME(nullptr, &bytes, static_cast<long>(subject->end - subject->start));
}

// The built-in roots, indexed by subject once per process; each certificate is decoded only when a
// verification first asks for it, and then kept. Never changed but under its mutex; never freed.
class BuiltInRoots {
public:
    BuiltInRoots()
    {
        ++times_parsed;
        const std::string_view pem = built_in_roots();
        BIO* input = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        if (input == nullptr) {
            return;
        }
        for (;;) {
            char* name = nullptr;
            char* header = nullptr;
            unsigned char* data = nullptr;
            long length = 0;
            if (PEM_read_bio(input, &name, &header, &data, &length) != 1) {
                break; // the end of the bundle
            }
            if (std::string_view(name) == PEM_STRING_X509 || std::string_view(name) == PEM_STRING_X509_OLD) {
                std::string der(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
                if (X509_NAME* subject = subject_of(der)) {
                    m_roots.push_back({std::move(der), subject, nullptr});
                }
            }
            OPENSSL_free(name);
            OPENSSL_free(header);
            OPENSSL_free(data);
        }
        ERR_clear_error(); // the end of the bundle is reported as an error
        BIO_free(input);
    }
    BuiltInRoots(const BuiltInRoots&) = delete;
    BuiltInRoots& operator=(const BuiltInRoots&) = delete;

    [[nodiscard]] bool empty() const { return m_roots.empty(); }

    // Adds every root with this subject (a renewed root keeps its name, so there may be several) to
    // `store`; gives the first, which the store then holds, or nothing.
    X509* add_by_subject(const X509_NAME* subject, X509_STORE* store)
    {
        X509* first = nullptr;
        const std::scoped_lock lock(m_mutex);
        for (Root& root : m_roots) {
            if (X509_NAME_cmp(root.subject, subject) != 0) {
                continue;
            }
            if (root.certificate == nullptr) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(root.der.data());
                root.certificate = d2i_X509(nullptr, &bytes, static_cast<long>(root.der.size()));
            }
            if (root.certificate != nullptr && X509_STORE_add_cert(store, root.certificate) == 1 && first == nullptr) {
                first = root.certificate;
            }
        }
        return first;
    }

private:
    struct Root {
        std::string der;
        X509_NAME* subject;
        X509* certificate; // decoded on first use
    };
    std::mutex m_mutex;
    std::vector<Root> m_roots;
};

// Nothing when the bundle holds no certificate.
BuiltInRoots* parsed_roots()
{
    static BuiltInRoots* const roots = [] {
        auto* made = new BuiltInRoots();
        return made->empty() ? nullptr : made;
    }();
    return roots;
}

// A lookup for a context's own store: copies the roots with the wanted subject from the built-in set
// into that store, which keeps them for the verification, as OpenSSL's folder lookup does with the files
// it reads.
int take_roots_by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* found)
{
    BuiltInRoots* roots = parsed_roots();
    X509_STORE* own = X509_LOOKUP_get_store(lookup);
    if (roots == nullptr || own == nullptr || type != X509_LU_X509) {
        return 0; // the built-in set holds certificates only
    }
    X509* first = roots->add_by_subject(name, own);
    if (first == nullptr) {
        return 0;
    }
    // The context's store holds a reference; the caller takes its own, so `found` keeps none.
    if (X509_OBJECT_set1_X509(found, first) != 1) {
        return 0;
    }
    X509_free(first);
    return 1;
}

X509_LOOKUP_METHOD* built_in_lookup()
{
    static X509_LOOKUP_METHOD* const method = [] {
        X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("corvella built-in roots");
        if (made != nullptr) {
            X509_LOOKUP_meth_set_get_by_subject(made, take_roots_by_subject);
        }
        return made;
    }();
    return method;
}

class SessionShare {
public:
    SessionShare() : m_handle(curl_share_init())
    {
        if (m_handle == nullptr) {
            return;
        }
        // Sessions only: a connection is never handed from one request to the next.
        if (curl_share_setopt(m_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK ||
            curl_share_setopt(m_handle, CURLSHOPT_LOCKFUNC, &SessionShare::lock) != CURLSHE_OK ||
            curl_share_setopt(m_handle, CURLSHOPT_UNLOCKFUNC, &SessionShare::unlock) != CURLSHE_OK ||
            curl_share_setopt(m_handle, CURLSHOPT_USERDATA, this) != CURLSHE_OK) {
            curl_share_cleanup(m_handle);
            m_handle = nullptr;
        }
    }
    SessionShare(const SessionShare&) = delete;
    SessionShare& operator=(const SessionShare&) = delete;

    [[nodiscard]] CURLSH* handle() const { return m_handle; }

private:
    static void lock(CURL* /*handle*/, curl_lock_data data, curl_lock_access /*access*/, void* self)
    {
        static_cast<SessionShare*>(self)->mutex_for(data).lock();
    }
    static void unlock(CURL* /*handle*/, curl_lock_data data, void* self)
    {
        static_cast<SessionShare*>(self)->mutex_for(data).unlock();
    }
    std::mutex& mutex_for(curl_lock_data data)
    {
        const auto index = static_cast<std::size_t>(data);
        return m_mutexes[index < m_mutexes.size() ? index : 0];
    }

    CURLSH* m_handle;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_mutexes;
};

} // namespace

CURLcode use_built_in_roots(CURL* /*handle*/, void* ssl_ctx, void* /*user*/)
{
    X509_LOOKUP_METHOD* method = built_in_lookup();
    if (parsed_roots() == nullptr || method == nullptr) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    X509_STORE* own = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (own == nullptr || X509_STORE_add_lookup(own, method) == nullptr) {
        return CURLE_OUT_OF_MEMORY;
    }
    return CURLE_OK;
}

CURLSH* session_share()
{
    // Never destroyed: a request still waiting for its reply when the program ends may hold it.
    static SessionShare* const share = new SessionShare();
    return share->handle();
}

int built_in_roots_parsed()
{
    return times_parsed.load();
}

} // namespace corvella::http
