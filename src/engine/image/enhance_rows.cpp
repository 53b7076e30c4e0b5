// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/image/enhance_rows.h"

#include <cstdlib>

#include <opencv2/core/hal/intrin.hpp>

#include "engine/image/enhance_steps.h"

namespace corvanta::enhance::rows {

using namespace cv;  // the universal intrinsics read best unqualified

namespace {

#if CV_SIMD

// Luma of eight B, G, R pixels, exactly (299 R + 587 G + 114 B + 500) / 1000: the sum needs 18
// bits, so it is divided by 8 first (exact for a floor division) and the remaining division by
// 125 is a 16-bit multiply-high by ⌈2^22 / 125⌉, checked for every sum up to 255 500.
inline v_uint16 luma16(const v_uint16& b, const v_uint16& g, const v_uint16& r) {
    v_uint32 r0, r1, g0, g1, b0, b1;
    v_mul_expand(r, vx_setall_u16(299), r0, r1);
    v_mul_expand(g, vx_setall_u16(587), g0, g1);
    v_mul_expand(b, vx_setall_u16(114), b0, b1);
    const v_uint32 half = vx_setall_u32(500);
    // White gives 255 500, an eighth of which is 31 937: small enough for the signed view and the
    // 16-bit pack to leave it unchanged.
    const v_uint16 eighths = v_pack_u(v_reinterpret_as_s32((r0 + g0 + b0 + half) >> 3),
                                      v_reinterpret_as_s32((r1 + g1 + b1 + half) >> 3));
    // The high half of the product is a shift by 16, and 6 more make the 22 of the multiplier: 31
    // 937 becomes 16 352, then 255.
    return v_mul_hi(eighths, vx_setall_u16(33555)) >> 6;
}

inline void to_float(const v_uint16& v, v_float32& lo, v_float32& hi) {
    v_uint32 a, b;
    v_expand(v, a, b);
    // The lanes were widened from 16 bits, so reading them as signed cannot turn one negative.
    lo = v_cvt_f32(v_reinterpret_as_s32(a));
    hi = v_cvt_f32(v_reinterpret_as_s32(b));
}

// blend_value on four lanes: the same float operations in the same order.
inline v_int32 blend4(const v_float32& v, const v_float32& d, const v_float32& f) {
    const v_float32 x = d + f * (v - d);
    // Clamping comes before the added half, so truncation rounds half up and stays within 0-255: v
    // = 200, d = 100, f = 1.2 gives 220.
    return v_trunc(v_min(v_max(x, vx_setzero_f32()), vx_setall_f32(255.0f)) + vx_setall_f32(0.5f));
}

inline v_uint16 blend16(const v_uint16& v, const v_uint16& d, const v_float32& f) {
    v_float32 v0, v1, d0, d1;
    to_float(v, v0, v1);
    to_float(d, d0, d1);
    return v_pack_u(blend4(v0, d0, f), blend4(v1, d1, f));
}

inline v_uint8 blend8(const v_uint8& v, const v_uint16& d0, const v_uint16& d1,
                      const v_float32& f) {
    v_uint16 v0, v1;
    v_expand(v, v0, v1);
    // The blends are already within 0-255, so the narrowing pack loses nothing.
    return v_pack(blend16(v0, d0, f), blend16(v1, d1, f));
}

inline void load_pixels(const uchar* p, int channels, v_uint8& b, v_uint8& g, v_uint8& r,
                        v_uint8& a) {
    // With three channels `a` is left as the caller set it, which is why callers start it at zero.
    if (channels == 4)
        v_load_deinterleave(p, b, g, r, a);
    else
        v_load_deinterleave(p, b, g, r);
}

#endif

}  // namespace

std::uint64_t luma_sum(const uchar* src, int channels, int width) {
    std::uint64_t sum = 0;
    int x = 0;
#if CV_SIMD
    const int lanes = v_uint8::nlanes;
    v_uint32 acc = vx_setzero_u32();
    int rounds = 0;
    // Whole vectors only: a load past the row's end would read foreign memory, so the last width %
    // lanes pixels are left to the scalar loop.
    for (; x <= width - lanes; x += lanes) {
        v_uint8 b, g, r, a = vx_setzero_u8();
        load_pixels(src + x * channels, channels, b, g, r, a);
        v_uint16 b0, b1, g0, g1, r0, r1;
        v_expand(b, b0, b1);
        v_expand(g, g0, g1);
        v_expand(r, r0, r1);
        v_uint32 s0, s1;
        // Adding the two luma halves first is fine in 16 bits, as a lane reaches 510 at most.
        v_expand(luma16(b0, g0, r0) + luma16(b1, g1, r1), s0, s1);
        acc += s0 + s1;
        // Each lane gains at most 4 × 255 a round: empty it long before it could overflow.
        if (++rounds == 4096) {
            // After 4096 rounds a lane holds at most 4096 × 1020 = 4 177 920, so the sum across
            // the lanes also fits 32 bits before it joins the 64-bit total.
            sum += v_reduce_sum(acc);
            acc = vx_setzero_u32();
            rounds = 0;
        }
    }
    sum += v_reduce_sum(acc);
#endif
    // Goes on from the x the vector loop reached; without SIMD that is 0 and this loop does the
    // whole row.
    for (const uchar* p = src + x * channels; x < width; ++x, p += channels)
        sum += static_cast<std::uint64_t>(luma(p[0], p[1], p[2]));
    return sum;
}

// Moves each colour value along the line from its pixel's luma (factor 0) to itself (factor 1); a
// factor above 1 goes past it, for stronger colour.
void colour_blend(const uchar* src, uchar* dst, int channels, int width, float factor) {
    int x = 0;
#if CV_SIMD
    const int lanes = v_uint8::nlanes;
    const v_float32 f = vx_setall_f32(factor);
    for (; x <= width - lanes; x += lanes) {
        v_uint8 b, g, r, a = vx_setzero_u8();
        load_pixels(src + x * channels, channels, b, g, r, a);
        v_uint16 b0, b1, g0, g1, r0, r1;
        v_expand(b, b0, b1);
        v_expand(g, g0, g1);
        v_expand(r, r0, r1);
        // Both luma halves must be taken before b, g and r are overwritten below, or later
        // channels would blend against a changed grey.
        const v_uint16 y0 = luma16(b0, g0, r0);
        const v_uint16 y1 = luma16(b1, g1, r1);
        b = blend8(b, y0, y1, f);
        g = blend8(g, y0, y1, f);
        r = blend8(r, y0, y1, f);
        if (channels == 4)
            v_store_interleave(dst + x * channels, b, g, r, a);
        else
            v_store_interleave(dst + x * channels, b, g, r);
    }
#endif
    const uchar* p = src + x * channels;
    uchar* o = dst + x * channels;
    for (; x < width; ++x, p += channels, o += channels) {
        const float d = static_cast<float>(luma(p[0], p[1], p[2]));
        for (int c = 0; c < 3; ++c)
            o[c] = blend_value(static_cast<float>(p[c]), d, factor);
        // Alpha is carried over unblended.
        if (channels == 4)
            o[3] = p[3];
    }
}

// Blends each value with a smoothed one from its 3 × 3 neighbourhood. The first and last pixel of
// the row lack a neighbour and are not written, so the caller has to fill them. `dst` must not
// overlap the source rows, since neighbours are read after earlier values have been stored.
void sharpness_blend(const uchar* above, const uchar* here, const uchar* below, uchar* dst,
                     int channels, int width, float factor) {
    // One flat run over the interior values, the neighbours one pixel (`channels` values) away;
    // alpha is put back afterwards.
    const int n = channels;
    // Where the last pixel begins, the exclusive end of the run: 10 pixels of 3 channels cover
    // values 3 to 26. With a width of 1 or 2 nothing is written.
    const int last = (width - 1) * channels;
    int i = channels;
#if CV_SIMD
    const int lanes = v_uint8::nlanes;
    const v_float32 f = vx_setall_f32(factor);
    // ⌊(sum + 6) / 13⌋ as a multiply-high by ⌈2^16 / 13⌉, exact for every sum up to 13 × 255.
    const v_uint16 by13 = vx_setall_u16(5042);
    const v_uint16 six = vx_setall_u16(6);
    // The right-hand neighbours of the final vector end at last + n - 1, the row's last value, so
    // no load leaves the row.
    for (; i + lanes <= last; i += lanes) {
        v_uint16 s0 = vx_setzero_u16(), s1 = vx_setzero_u16();
        const auto add = [&](const uchar* p) {
            v_uint16 lo, hi;
            v_expand(vx_load(p), lo, hi);
            s0 += lo;
            s1 += hi;
        };
        for (const uchar* row : {above, below}) {
            add(row + i - n);
            add(row + i);
            add(row + i + n);
        }
        add(here + i - n);
        add(here + i + n);
        v_uint16 v0, v1;
        v_expand(vx_load(here + i), v0, v1);
        // The centre weighs 5 and its eight neighbours 1 each, 13 together; with the 6 for
        // rounding a lane reaches 3321 at most, well within 16 bits.
        s0 += v0 * vx_setall_u16(5) + six;
        s1 += v1 * vx_setall_u16(5) + six;
        v_store(dst + i,
                v_pack(blend16(v0, v_mul_hi(s0, by13), f), blend16(v1, v_mul_hi(s1, by13), f)));
    }
#endif
    for (; i < last; ++i) {
        // A centre of 100 among neighbours of 80 sums to 1140; (1140 + 6) / 13 gives 88, and a
        // factor of 1.2 then makes 88 + 1.2 × 12 = 102.4, stored as 102.
        const int sum = above[i - n] + above[i] + above[i + n] + here[i - n] + 5 * here[i] +
                        here[i + n] + below[i - n] + below[i] + below[i + n];
        const float s = static_cast<float>((sum + 6) / 13);  // rounded half up
        dst[i] = blend_value(static_cast<float>(here[i]), s, factor);
    }
    if (channels == 2 || channels == 4) {
        // Starts at the alpha of the second pixel, the first one the run touched: index 3 for two
        // channels, 7 for four.
        for (int a = channels + channels - 1; a < last; a += channels)
            dst[a] = here[a];
    }
}

// Adds `percent` hundredths of the difference from the blurred value, but only where that
// difference exceeds `threshold`; elsewhere the source value is kept.
void unsharp(const uchar* src, const uchar* blurred, uchar* dst, int values, int percent,
             int threshold) {
    int i = 0;
#if CV_SIMD
    // The float quotient truncates to the integer one while |d · percent| / 100 stays far
    // from float's precision limit; beyond that every value takes the scalar path.
    if (std::abs(percent) <= 1000) {
        const int lanes = v_uint8::nlanes;
        const v_float32 scale = vx_setall_f32(static_cast<float>(percent));
        const v_float32 hundred = vx_setall_f32(100.0f);
        // Differences lie within 0-255, so clamping changes no outcome: -1 still lets all of them
        // through, 255 none, and the value fits a short.
        const v_int16 limit = vx_setall_s16(static_cast<short>(std::clamp(threshold, -1, 255)));
        const auto sharpen = [&](const v_uint16& v16, const v_uint16& b16) {
            const v_int16 v = v_reinterpret_as_s16(v16);
            const v_int16 d = v - v_reinterpret_as_s16(b16);
            v_int32 d0, d1, v0, v1;
            v_expand(d, d0, d1);
            v_expand(v, v0, v1);
            // Multiplied before dividing, as in the scalar path: the product is at most 255 000,
            // which a float holds exactly.
            const v_int32 q0 = v_trunc(v_cvt_f32(d0) * scale / hundred);
            const v_int32 q1 = v_trunc(v_cvt_f32(d1) * scale / hundred);
            // Compared as signed, because a limit of -1 read as unsigned would be 65 535 and block
            // everything.
            const v_int16 changed = v_reinterpret_as_s16(v_abs(d)) > limit;
            return v_select(changed, v_pack(v0 + q0, v1 + q1), v);
        };
        for (; i <= values - lanes; i += lanes) {
            v_uint16 v0, v1, b0, b1;
            v_expand(vx_load(src + i), v0, v1);
            v_expand(vx_load(blurred + i), b0, b1);
            // Sums may lie outside 0-255 here; the saturating pack does the clamping that
            // std::clamp does below.
            v_store(dst + i, v_pack_u(sharpen(v0, b0), sharpen(v1, b1)));
        }
    }
#endif
    for (; i < values; ++i) {
        const int d = src[i] - blurred[i];
        // The division truncates toward zero: 100 against a blur of 105 at 50 percent gives -250 /
        // 100 = -2, so 98.
        const int sharpened = std::clamp(src[i] + d * percent / 100, 0, 255);
        dst[i] = static_cast<uchar>(std::abs(d) > threshold ? sharpened : src[i]);
    }
}

void step_hue(uchar* hsv, int width) {
    int x = 0;
#if CV_SIMD
    // (h + 1) mod 256 is the byte's own wrap-around; the plain vector + would saturate at 255.
    const int lanes = v_uint8::nlanes;
    const v_uint8 one = vx_setall_u8(1);
    for (; x <= width - lanes; x += lanes) {
        v_uint8 h, s, v;
        v_load_deinterleave(hsv + x * 3, h, s, v);
        h = v_add_wrap(h, one);
        v_store_interleave(hsv + x * 3, h, s, v);
    }
#endif
    // Stepping by 3 from a pixel's first byte touches the hue alone; saturation and value stay as
    // they are.
    for (uchar* p = hsv + x * 3; x < width; ++x, p += 3)
        *p = static_cast<uchar>(stepped_hue(*p));
}

}  // namespace corvanta::enhance::rows
