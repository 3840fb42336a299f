#include "platform/http/tls_share.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <string_view>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "platform/http/roots.hpp"

namespace corvella::http {
namespace {

std::atomic<int> times_parsed{0};

// The built-in roots as one store, parsed on first use and never changed afterwards: only read, under
// its own lock, by the lookups below. Nothing when the bundle holds no certificate.
X509_STORE* parsed_roots()
{
    static X509_STORE* const roots = []() -> X509_STORE* {
        ++times_parsed;
        const std::string_view pem = built_in_roots();
        BIO* input = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        if (input == nullptr) {
            return nullptr;
        }
        STACK_OF(X509_INFO)* entries = PEM_X509_INFO_read_bio(input, nullptr, nullptr, nullptr);
        BIO_free(input);
        X509_STORE* store = entries != nullptr ? X509_STORE_new() : nullptr;
        int added = 0;
        for (int i = 0; store != nullptr && i < sk_X509_INFO_num(entries); ++i) {
            const X509_INFO* entry = sk_X509_INFO_value(entries, i);
            if (entry->x509 != nullptr && X509_STORE_add_cert(store, entry->x509) == 1) {
                ++added;
            }
        }
        sk_X509_INFO_pop_free(entries, X509_INFO_free);
        if (added == 0) {
            X509_STORE_free(store);
            return nullptr;
        }
        return store;
    }();
    return roots;
}

// A lookup for a context's own store: copies the roots with the wanted subject (a renewed root keeps its
// name, so there may be several) from the shared set into that store, which keeps them for the
// verification, as OpenSSL's folder lookup does with the files it reads.
int take_roots_by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* found)
{
    X509_STORE* roots = parsed_roots();
    X509_STORE* own = X509_LOOKUP_get_store(lookup);
    if (roots == nullptr || own == nullptr || type != X509_LU_X509) {
        return 0; // the built-in set holds certificates only
    }
    X509* first = nullptr;
    X509_STORE_lock(roots);
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(roots);
    const int start = X509_OBJECT_idx_by_subject(objects, X509_LU_X509, name);
    for (int i = start; start >= 0 && i < sk_X509_OBJECT_num(objects); ++i) {
        X509* root = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        if (root == nullptr || X509_NAME_cmp(X509_get_subject_name(root), name) != 0) {
            break; // sorted by subject: the run of this name has ended
        }
        if (X509_STORE_add_cert(own, root) == 1 && first == nullptr) {
            first = root;
        }
    }
    X509_STORE_unlock(roots);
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
