#include "tools/check/scaler_model.h"

#include <algorithm>
#include <cmath>

namespace {

// Below this distance the Lanczos kernel is taken at its limit, 1.
constexpr double kLanczosCentre = 1e-9;

// Length of the overlap of [a0, a1) and [b0, b1).
double Overlap(double a0, double a1, double b0, double b1) {
  return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// A resampler's kernel at distance x, in units of the coarser of the two
// grids.
double KernelAt(StampKernel kernel, double x) {
  x = std::fabs(x);
  switch (kernel) {
    case StampKernel::kBilinear:
    case StampKernel::kFastBilinear:
      return x < 1 ? 1 - x : 0;
    case StampKernel::kBicubic: {  // as scalers commonly weigh (B = 0, C = 0.6)
      constexpr double c = 0.6;
      if (x < 1) return (2 - c) * x * x * x - (3 - c) * x * x + 1;
      if (x < 2) return -c * x * x * x + 5 * c * x * x - 8 * c * x + 4 * c;
      return 0;
    }
    case StampKernel::kLanczos: {  // three lobes
      if (x >= 3) return 0;
      if (x < kLanczosCentre) return 1;
      constexpr double pi = 3.14159265358979323846;
      return 3 * std::sin(pi * x) * std::sin(pi * x / 3) / (pi * pi * x * x);
    }
    case StampKernel::kBox:
    case StampKernel::kPoint:
      break;
  }
  return 0;
}

// The distance beyond which the kernel is zero, in the same units; the box
// reaches a whole pixel.
double KernelReach(StampKernel kernel) {
  switch (kernel) {
    case StampKernel::kBox:
    case StampKernel::kPoint:
    case StampKernel::kBilinear:
    case StampKernel::kFastBilinear:
      return 1;
    case StampKernel::kBicubic:
      return 2;
    case StampKernel::kLanczos:
      break;
  }
  return 3;
}

// How far the kernel is stretched over the stamp's pixels: by the scale
// when shrinking, except a fast bilinear scaler's, which never is.
double KernelStretch(StampKernel kernel, double scale) {
  return kernel == StampKernel::kFastBilinear ? 1.0 : std::min(1.0, scale);
}

// Weights of source pixels lo to hi - 1 in picture pixels first to first +
// pixels - 1. index(c) says where a kernel tap on source pixel c lands: the
// pixel from lo to hi - 1 that stands for it, or none (below lo).
template <typename Index>
AxisWeights Resample(StampKernel kernel, double origin, double scale, int first, int pixels, int lo,
                     int hi, Index index) {
  AxisWeights a;
  a.lo = lo;
  a.hi = hi;
  const int n = hi - lo;
  a.w.assign(static_cast<size_t>(pixels) * n, 0.0);
  const double stretch = KernelStretch(kernel, scale);
  const double reach = KernelReach(kernel) / stretch;
  for (int p = 0; p < pixels; ++p) {
    double* w = &a.w[static_cast<size_t>(p) * n];
    if (kernel == StampKernel::kBox) {
      for (int c = lo; c < hi; ++c) {
        w[c - lo] = Overlap(first + p, first + p + 1, origin + c * scale, origin + (c + 1) * scale);
      }
      continue;
    }
    // The pixel's centre on the stamp's grid.
    const double u = (first + p + 0.5 - origin) / scale;
    if (kernel == StampKernel::kPoint) {
      const int at = index(static_cast<int>(std::floor(u)));
      if (at >= lo) w[at - lo] = 1;
      continue;
    }
    double total = 0;
    for (int c = static_cast<int>(std::floor(u - reach));
         c <= static_cast<int>(std::ceil(u + reach)); ++c) {
      const double k = KernelAt(kernel, (c + 0.5 - u) * stretch);
      total += k;
      const int at = index(c);
      if (at >= lo) w[at - lo] += k;
    }
    if (total != 0) {
      for (int c = 0; c < n; ++c) w[c] /= total;
    }
  }
  return a;
}

}  // namespace

AxisWeights StampWeights(StampKernel kernel, double origin, double scale, int first, int pixels,
                         int count, bool repeatAfter) {
  return Resample(kernel, origin, scale, first, pixels, 0, count, [&](int c) {
    if (c >= 0 && c < count) return c;
    return c >= count && repeatAfter ? count - 1 : -1;
  });
}

AxisWeights SurroundWeights(StampKernel kernel, double origin, double scale, int first, int pixels,
                            int count, int size) {
  const double reach = KernelReach(kernel) / KernelStretch(kernel, scale);
  const int lo = -static_cast<int>(std::ceil(reach)) - 2;
  const int hi = count - lo;
  // The picture's edges on the stamp's grid.
  const double lowEdge = std::round(-origin / scale);
  const double highEdge = std::round((size - origin) / scale);
  return Resample(kernel, origin, scale, first, pixels, lo, hi, [&](int c) {
    double at = c;
    if (lowEdge < highEdge) at = std::min(std::max(at, lowEdge), highEdge - 1);
    return at >= lo && at < hi ? static_cast<int>(at) : lo - 1;
  });
}

double PictureReach(StampKernel kernel, double scale) {
  return KernelReach(kernel) * std::max(1.0, scale);
}
