#include "numerics/fft.hpp"

#include <fftw3.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace numerics {

namespace {

// The forward and backward real-to-real plans of one length. FFTW's
// half-complex order (r_0, r_1, ..., r_(N/2), i_((N+1)/2-1), ..., i_1) is
// mapped to and from the interleaved coefficient layout through a scratch
// array, so each plan is out of place.
struct fft_plans {
    int n = 0;
    fftw_plan forward = nullptr;
    fftw_plan backward = nullptr;
    ~fft_plans() {
        if (forward) fftw_destroy_plan(forward);
        if (backward) fftw_destroy_plan(backward);
    }
};

// FFTW's planner and plan destruction are not thread-safe: every use of them
// and of the cache goes through the mutex. Plans are kept for the whole run,
// so a transform that picked one up stays valid while another thread selects
// another length. Executing a plan on new arrays is thread-safe.
struct fft_setup {
    std::mutex mutex;
    std::map<int, std::unique_ptr<fft_plans>> plans;
    const fft_plans* current = nullptr;
};

fft_setup& setup() {
    static fft_setup instance;
    return instance;
}

const fft_plans* current_plans() {
    fft_setup& s = setup();
    std::lock_guard lock(s.mutex);
    return s.current;
}

// Per-thread scratch in half-complex order; grows once to the largest length.
double* scratch(int n) {
    thread_local std::vector<double> buffer;
    if (buffer.size() < static_cast<std::size_t>(n)) buffer.resize(static_cast<std::size_t>(n));
    return buffer.data();
}

std::unique_ptr<fft_plans> make_plans(int n) {
    auto plans = std::make_unique<fft_plans>();
    plans->n = n;
    double* in = fftw_alloc_real(static_cast<std::size_t>(n));
    double* out = fftw_alloc_real(static_cast<std::size_t>(n));
    // FFTW_ESTIMATE gives the same plan, and so bit-identical results, on every
    // run; FFTW_UNALIGNED because the plans are executed on the caller's arrays.
    const unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
    plans->forward = fftw_plan_r2r_1d(n, in, out, FFTW_R2HC, flags | FFTW_PRESERVE_INPUT);
    plans->backward = fftw_plan_r2r_1d(n, in, out, FFTW_HC2R, flags | FFTW_DESTROY_INPUT);
    fftw_free(in);
    fftw_free(out);
    if (!plans->forward || !plans->backward) return nullptr;
    return plans;
}

}  // namespace

void init_fft(int n, double*) {
    fft_setup& s = setup();
    std::lock_guard lock(s.mutex);
    s.current = nullptr;
    if (n < 1) return;
    auto found = s.plans.find(n);
    if (found == s.plans.end()) {
        std::unique_ptr<fft_plans> plans = make_plans(n);
        if (!plans) return;
        found = s.plans.emplace(n, std::move(plans)).first;
    }
    s.current = found->second.get();
}

void fft_forward(int, const double* seq, double* coef, double*) {
    const fft_plans* plans = current_plans();
    if (!plans) return;
    const int n = plans->n;
    double* hc = scratch(n);
    // The forward plan preserves its input, so seq is only read.
    fftw_execute_r2r(plans->forward, const_cast<double*>(seq), hc);
    coef[0] = hc[0];
    for (int k = 1; 2 * k < n; ++k) {
        coef[2 * k - 1] = hc[k];
        coef[2 * k] = hc[n - k];
    }
    if (n % 2 == 0 && n > 1) coef[n - 1] = hc[n / 2];
}

void fft_backward(int, const double* coef, double* seq, double*) {
    const fft_plans* plans = current_plans();
    if (!plans) return;
    const int n = plans->n;
    double* hc = scratch(n);
    hc[0] = coef[0];
    for (int k = 1; 2 * k < n; ++k) {
        hc[k] = coef[2 * k - 1];
        hc[n - k] = coef[2 * k];
    }
    if (n % 2 == 0 && n > 1) hc[n / 2] = coef[n - 1];
    fftw_execute_r2r(plans->backward, hc, seq);
}

}  // namespace numerics
