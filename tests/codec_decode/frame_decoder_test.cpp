// SPDX-License-Identifier: GPL-3.0-or-later
#include "dv/frame_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dv/codec_tables.h"
#include "dv/layout.h"
#include "dv/segment_codec.h"
#include "samples.h"
#include "segment_builder.h"

namespace qav {
namespace {

using testing::CodecClip;
using testing::kCodecClipFrames;
using testing::kCodecClips;

// PSNR is 10 log10(255² / mean squared error), with the mean taken as sum / count. A mean squared
// error of 1 gives about 48.1 dB.
double psnrFromSquaredError(double sum, double count) {
  // Identical pictures would divide by zero; 99 dB stands for a perfect match and clears every
  // limit used below.
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * count / sum);
}

double psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double e = static_cast<double>(a[i]) - b[i];
    sum += e * e;
  }
  return psnrFromSquaredError(sum, static_cast<double>(n));
}

// The two vectors hold the whole clip, while the three sizes describe one picture. sys is
// borrowed: it points at the videoSystem of the clip given to loadClip, which must outlive this
// struct.
struct ClipData {
  std::vector<uint8_t> dv, yuv;
  size_t lumaBytes, chromaBytes, pictureBytes;
  const DvProfile* sys;
};

ClipData loadClip(const CodecClip& clip) {
  ClipData c;
  c.sys = &clip.videoSystem;
  c.dv = testing::readSample(std::string(clip.name) + ".dv");
  c.yuv = testing::readSample(std::string(clip.name) + ".yuv");
  // A 576-line picture has 414720 luma bytes and 103680 in each chroma plane. Together that is
  // 622080, the step from one reference picture to the next.
  c.lumaBytes = 720u * c.sys->lines;
  c.chromaBytes = c.lumaBytes / 4;  // 4:2:0 and 4:1:1 alike
  c.pictureBytes = c.lumaBytes + 2 * c.chromaBytes;
  return c;
}

class FrameDecoding : public ::testing::TestWithParam<CodecClip> {};

// Both decoders run an inverse DCT of the same coefficients, so they agree
// closely; a placement or chroma-siting mistake costs far more. Our pixels
// come from the stamping transforms, whose integer inverse weights differ
// from the exact ones by up to 8 % at high frequencies; sharp colour edges
// feel that most, hence the lower bound on chroma.
TEST_P(FrameDecoding, MatchesFfmpegDecoding) {
  const CodecClip& clip = GetParam();
  const ClipData c = loadClip(clip);
  ASSERT_EQ(c.dv.size(), static_cast<size_t>(c.sys->frameBytes) * kCodecClipFrames) << clip.name;
  ASSERT_EQ(c.yuv.size(), c.pictureBytes * kCodecClipFrames) << clip.name;
  const bool is420 = clip.videoSystem == kDv625;
  for (int f = 0; f < kCodecClipFrames; ++f) {
    FrameImage image;
    ASSERT_TRUE(decodeFrame(c.dv.data() + f * c.sys->frameBytes, c.sys->frameBytes, clip.videoSystem, image).ok());
    ASSERT_EQ(image.width, 720);
    ASSERT_EQ(image.height, c.sys->lines);
    // 360 x 288 and 180 x 576 both make 103680 samples, so the size checks below cannot tell a
    // 4:2:0 plane from a 4:1:1 one; the dimensions have to be checked too.
    ASSERT_EQ(image.chromaWidth, is420 ? 360 : 180);
    ASSERT_EQ(image.chromaHeight, is420 ? c.sys->lines / 2 : c.sys->lines);
    ASSERT_EQ(image.cb.size(), c.chromaBytes);
    ASSERT_EQ(image.cr.size(), c.chromaBytes);
    const uint8_t* ref = c.yuv.data() + f * c.pictureBytes;
    // The reference stores each picture as planes in the order Y, Cb, Cr without padding, so the
    // plane offsets are sums of plane sizes.
    const double y = psnr(image.y.data(), ref, c.lumaBytes);
    const double cb = psnr(image.cb.data(), ref + c.lumaBytes, c.chromaBytes);
    const double cr = psnr(image.cr.data(), ref + c.lumaBytes + c.chromaBytes, c.chromaBytes);
    // 45 dB allows a mean squared error of about 2.1, and the 42 dB for chroma about 4.1.
    EXPECT_GE(y, 45.0) << clip.name << " frame " << f;
    EXPECT_GE(cb, 42.0) << clip.name << " frame " << f;
    EXPECT_GE(cr, 42.0) << clip.name << " frame " << f;
    std::printf("%s frame %d: PSNR Y %.2f Cb %.2f Cr %.2f dB\n", clip.name, f, y, cb, cr);
  }
}

// w(k) of the DV weighting, exactly.
double dvWeight(int k) {
  const double pi = 3.14159265358979323846;
  auto cs = [pi](int j) { return std::cos(j * pi / 16); };
  // The weights fall steadily with frequency: 1, 0.981, 0.924, 0.900, 0.875, 0.850, 0.765, 0.721.
  // Dividing by them restores the high frequencies.
  const double w[8] = {1.0,          cs(4) / (4 * cs(7) * cs(2)), cs(4) / (2 * cs(6)),
                       1 / (2 * cs(5)), 7.0 / 8,                  cs(4) / cs(3),
                       cs(4) / cs(2),   cs(4) / cs(1)};
  return w[k];
}

// Luminance of an 8-8 block from its decoded coefficients, in double
// precision with exact weights: checks segment decoding and placement
// independently of the stamping transforms.
void referenceBlock88(const BlockRecord& blk, int qno, double out[64]) {
  const double pi = 3.14159265358979323846;
  // The loops below add one cosine pattern per non-zero coefficient, so the output has to start
  // from zero.
  std::fill(out, out + 64, 0.0);
  for (int v = 0; v < 8; ++v) {
    for (int h = 0; h < 8; ++h) {
      const int k = 8 * v + h;
      if (blk.coeff[k] == 0) continue;
      // Weighted coefficient C = W F / 2 with W = w(v) w(h) / 2 (DC: 1/4).
      const double step = k == 0 ? 1 : (1 << quantShift(blk.classNumber, qno, areaOfIndex(0)[k]));
      // Undoes the quantiser shift: with shift 5 (class 3, qno 0, area 3) a stored 2 becomes 64.
      // The DC coefficient has step 1 whatever the class and qno.
      const double c = blk.coeff[k] * step;
      // The relation above solved for F. A DC of 40 becomes 320, and cv * ch = 1/8 brings it back
      // to 40 at every sample; the caller halves that and adds 128, giving level 148.
      const double f = k == 0 ? 8 * c : 4 * c / (dvWeight(v) * dvWeight(h));
      // sqrt(1/8) for frequency 0 and 1/2 for the others are the scale factors of the orthonormal
      // 8-point DCT.
      const double cv = v == 0 ? std::sqrt(0.125) : 0.5;
      const double ch = h == 0 ? std::sqrt(0.125) : 0.5;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          out[8 * y + x] += f * cv * ch * std::cos((2 * y + 1) * v * pi / 16) *
                            std::cos((2 * x + 1) * h * pi / 16);
        }
      }
    }
  }
}

TEST_P(FrameDecoding, DecodedCoefficientsReconstructFfmpegPicture) {
  const CodecClip& clip = GetParam();
  const ClipData c = loadClip(clip);
  ASSERT_EQ(c.yuv.size(), c.pictureBytes * kCodecClipFrames) << clip.name;
  // This test calls quantShift and areaOfIndex itself and never goes through decodeFrame, so it
  // builds the tables first.
  initCodecTables();
  for (int f = 0; f < kCodecClipFrames; ++f) {
    const uint8_t* frame = c.dv.data() + f * c.sys->frameBytes;
    const uint8_t* ref = c.yuv.data() + f * c.pictureBytes;
    double squaredError = 0;
    int samples = 0;
    for (int d = 0; d < c.sys->difSequences; ++d) {
      for (int k = 0; k < 27; ++k) {
        VideoSegmentRecord record{};
        record.sequence = d;
        record.segment = k;
        record.videoSystem = &clip.videoSystem;
        ASSERT_EQ(decodeSegment(record, frame + segmentOffset(d, k)), 0);
        for (int i = 0; i < 5; ++i) {
          const MacroblockRecord& mb = record.macroblocks[i];
          const MacroblockPlace p = macroblockPosition(clip.videoSystem, d, k, i);
          for (int b = 0; b < 4; ++b) {
            // referenceBlock88 knows the 8-8 transform and its area table; 2-4-8 blocks would need
            // another inverse, so they are left out of the measurement.
            if (mb.blocks[b].dctMode != 0) continue;
            double out[64];
            referenceBlock88(mb.blocks[b], mb.qno, out);
            // A 32 x 8 macroblock has its four luminance blocks in a row; a 16 x 16 one has them
            // two by two, so block 2 starts at the left edge, 8 lines down.
            const int x0 = p.width == 32 ? p.x + 8 * b : p.x + 8 * (b & 1);
            const int y0 = p.width == 32 ? p.y : p.y + 8 * (b >> 1);
            for (int y = 0; y < 8; ++y) {
              for (int x = 0; x < 8; ++x) {
                // The level is clamped like a stored pixel but not rounded, so the rounding of the
                // reference counts as error.
                const double level = std::clamp(128 + out[8 * y + x] / 2, 0.0, 255.0);
                const double e = level - ref[(y0 + y) * 720 + x0 + x];
                squaredError += e * e;
                ++samples;
              }
            }
          }
        }
      }
    }
    // Without this a clip with no 8-8 block would pass: a squared error of 0 yields 99 dB.
    ASSERT_GT(samples, 0);
    const double db = psnrFromSquaredError(squaredError, samples);
    // 55 dB means a mean squared error of about 0.21. Evenly spread rounding in the reference
    // alone costs 1/12, or about 58.9 dB, which leaves little room for real differences.
    EXPECT_GE(db, 55.0) << clip.name << " frame " << f;
    std::printf("%s frame %d: 8-8 blocks, exact weights: PSNR Y %.2f dB\n", clip.name, f, db);
  }
}

INSTANTIATE_TEST_SUITE_P(Clips, FrameDecoding, ::testing::ValuesIn(kCodecClips),
                         [](const auto& info) { return testing::clipTestName(info.param); });

// A frame of flat grey blocks (DC 0, EOB only) with one macroblock marked.
struct MarkedFrame {
  std::vector<uint8_t> bytes;
  MacroblockPlace place;
};

// Builds every segment of the frame from scratch and marks macroblock i of the chosen one. The
// marks differ from block to block, so swapped blocks show up as wrong levels at the returned
// place.
MarkedFrame markedFrame(const DvProfile& videoSystem, int sequence, int segment, int i) {
  initCodecTables();
  const DvProfile& sys = videoSystem;
  MarkedFrame m;
  m.bytes.assign(sys.frameBytes, 0);
  m.place = macroblockPosition(videoSystem, sequence, segment, i);
  for (int d = 0; d < sys.difSequences; ++d) {
    for (int k = 0; k < 27; ++k) {
      testing::SegmentBuilder s;
      s.allEmpty();
      if (d == sequence && k == segment) {
        // At qno 15 classes 0 to 2 have shift 0 in every area, so their AC values are not scaled.
        s.qno(i, 15);
        // Luminance blocks: DC 40, 80, 120, 160 (levels 148, 168, 188, 208).
        for (int b = 0; b < 4; ++b) s.header(i, b, 40 * (b + 1));
        // Cr: flat at level 108. Cb: first horizontal frequency, so that its
        // left half is brighter than its right half.
        s.header(i, 4, -40);
        s.header(i, 5, 0, 0, 0);
        testing::BlockCodes cb;
        // Run 0 puts the value 60 at scan position 1, which is natural index 1, the first
        // horizontal frequency. With DC 0 the block still averages about 128.
        cb.code(0, 60).eob();
        // Written at the start of the block's AC area, over the EOB that allEmpty left there.
        s.put(testing::acStart(i, 5), cb.bits);
      }
      std::copy(s.bytes, s.bytes + 400, m.bytes.begin() + segmentOffset(d, k));
    }
  }
  return m;
}

// Mean of a w x h rectangle. stride is the plane's full width; the rectangle must not be empty and
// must lie inside the plane, as nothing is checked here.
double meanOf(const std::vector<uint8_t>& plane, int stride, int x, int y, int w, int h) {
  double sum = 0;
  for (int r = y; r < y + h; ++r) {
    for (int c = x; c < x + w; ++c) sum += plane[r * stride + c];
  }
  return sum / (w * h);
}

TEST(FramePlacement, BlocksOfA32x8Macroblock) {
  const MarkedFrame m = markedFrame(kDv525, 2, 7, 1);
  ASSERT_EQ(m.place.width, 32);
  FrameImage image;
  ASSERT_TRUE(decodeFrame(m.bytes.data(), m.bytes.size(), kDv525, image).ok());
  for (int b = 0; b < 4; ++b) {
    EXPECT_EQ(meanOf(image.y, 720, m.place.x + 8 * b, m.place.y, 8, 8), 128 + 20 * (b + 1)) << b;
  }
  // The four marked blocks add 64 * 200 = 12800 to a plane of 128s, so a mark that also landed
  // elsewhere would change the total.
  EXPECT_EQ(meanOf(image.y, 720, 0, 0, 720, 480) * 720 * 480,
            128.0 * 720 * 480 + 64 * (20 + 40 + 60 + 80));
  // 4:1:1 chroma has a quarter of the width and the full height, so the 32 x 8 macroblock covers 8
  // x 8 chroma samples.
  const int cx = m.place.x / 4;
  EXPECT_EQ(meanOf(image.cr, 180, cx, m.place.y, 8, 8), 108);
  // The coefficient 60 gives a left half averaging about 142 and a right half about 114; the
  // limits leave room for inexact inverse weights.
  EXPECT_GT(meanOf(image.cb, 180, cx, m.place.y, 4, 8), 133);
  EXPECT_LT(meanOf(image.cb, 180, cx + 4, m.place.y, 4, 8), 123);
  EXPECT_EQ(meanOf(image.cr, 180, 0, 0, 180, 480) * 180 * 480, 128.0 * 180 * 480 - 64 * 20);
}

TEST(FramePlacement, RightEdgeMacroblockOf525) {
  const MarkedFrame m = markedFrame(kDv525, 3, 25, 4);
  // 720 is not a multiple of 32: the 32-wide macroblocks end at 704 and leave a 16-wide strip,
  // filled by 16 x 16 ones.
  ASSERT_EQ(m.place.width, 16);
  ASSERT_EQ(m.place.x, 704);
  FrameImage image;
  ASSERT_TRUE(decodeFrame(m.bytes.data(), m.bytes.size(), kDv525, image).ok());
  const int x = m.place.x, y = m.place.y;
  EXPECT_EQ(meanOf(image.y, 720, x, y, 8, 8), 148);         // Y0 top left
  EXPECT_EQ(meanOf(image.y, 720, x + 8, y, 8, 8), 168);     // Y1 top right
  EXPECT_EQ(meanOf(image.y, 720, x, y + 8, 8, 8), 188);     // Y2 bottom left
  EXPECT_EQ(meanOf(image.y, 720, x + 8, y + 8, 8, 8), 208); // Y3 bottom right
  // Chroma area 4 wide and 16 high: the block's left half on top, its right
  // half below.
  EXPECT_EQ(meanOf(image.cr, 180, 176, y, 4, 16), 108);
  EXPECT_GT(meanOf(image.cb, 180, 176, y, 4, 8), 133);
  EXPECT_LT(meanOf(image.cb, 180, 176, y + 8, 4, 8), 123);
  EXPECT_EQ(meanOf(image.cr, 180, 0, 0, 180, 480) * 180 * 480, 128.0 * 180 * 480 - 64 * 20);
}

TEST(FramePlacement, MacroblockOf625) {
  const MarkedFrame m = markedFrame(kDv625, 11, 13, 2);
  FrameImage image;
  ASSERT_TRUE(decodeFrame(m.bytes.data(), m.bytes.size(), kDv625, image).ok());
  const int x = m.place.x, y = m.place.y;
  EXPECT_EQ(meanOf(image.y, 720, x, y, 8, 8), 148);
  EXPECT_EQ(meanOf(image.y, 720, x + 8, y, 8, 8), 168);
  EXPECT_EQ(meanOf(image.y, 720, x, y + 8, 8, 8), 188);
  EXPECT_EQ(meanOf(image.y, 720, x + 8, y + 8, 8, 8), 208);
  // 4:2:0 halves both directions, so the 16 x 16 macroblock covers 8 x 8 chroma samples at half
  // its coordinates.
  EXPECT_EQ(meanOf(image.cr, 360, x / 2, y / 2, 8, 8), 108);
  EXPECT_GT(meanOf(image.cb, 360, x / 2, y / 2, 4, 8), 133);
  EXPECT_LT(meanOf(image.cb, 360, x / 2 + 4, y / 2, 4, 8), 123);
  EXPECT_EQ(meanOf(image.cr, 360, 0, 0, 360, 288) * 360 * 288, 128.0 * 360 * 288 - 64 * 20);
}

TEST(FrameDecodingInput, ShortFrameIsRefused) {
  // 143999 bytes: one short of a 625/50 frame, yet more than the 120000 of a 525/60 frame, which
  // the last check relies on.
  std::vector<uint8_t> frame(kDv625.frameBytes - 1, 0);
  FrameImage image;
  // A stale value, so that the 0 expected below proves that a refused frame resets the image.
  image.width = 1;
  EXPECT_FALSE(decodeFrame(frame.data(), frame.size(), kDv625, image).ok());
  EXPECT_EQ(image.width, 0);
  EXPECT_TRUE(image.y.empty());
  // The size given is ample, so the refusal must come from the null pointer.
  EXPECT_FALSE(decodeFrame(nullptr, 200000, kDv525, image).ok());
  // The same bytes are a whole 525/60 frame.
  EXPECT_TRUE(decodeFrame(frame.data(), frame.size(), kDv525, image).ok());
  EXPECT_EQ(image.y.size(), 720u * 480u);
}

}  // namespace
}  // namespace qav
