/*
 * Keeps one heap record per thread under a shared pthread key, whose destructor calls the stored
 * function when the thread ends.
 */
#include <pthread.h>

#include <cstdlib>

#include "bridge/thread_exit.h"

namespace qob {

namespace {

struct Registration {
    void (*fn)(void*);
    void* arg;
};

void on_thread_end(void* value) {
    auto* r = static_cast<Registration*>(value);
    if (!r) return;
    r->fn(r->arg);
    std::free(r);
}

struct Key {
    pthread_key_t key;
    bool ok;
    Key() { ok = pthread_key_create(&key, on_thread_end) == 0; }
};

Key& key() {
    static Key k;
    return k;
}

}  // namespace

bool at_thread_exit(void (*fn)(void*), void* arg) {
    Key& k = key();
    if (!k.ok) return false;
    auto* r = static_cast<Registration*>(std::malloc(sizeof(Registration)));
    if (!r) return false;
    r->fn = fn;
    r->arg = arg;
    auto* old = static_cast<Registration*>(pthread_getspecific(k.key));
    // The old record is freed only after this succeeds, so a failure keeps the earlier
    // registration. A replaced function is never called.
    if (pthread_setspecific(k.key, r) != 0) {
        std::free(r);
        return false;
    }
    std::free(old);
    return true;
}

}  // namespace qob
