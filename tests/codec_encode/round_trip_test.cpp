// SPDX-License-Identifier: GPL-3.0-or-later
// Re-encoding real ffmpeg-made frames (tests/data/samples.d/30-codec-encode.sh):
// untouched segments come back with the same quantised data; stamped
// macroblocks come back close to their pixels, within the segment budget, in
// a frame that ffmpeg decodes without complaint.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dv/codec_tables.h"
#include "dv/layout.h"
#include "dv/segment_codec.h"
#include "dv/segment_encoder.h"
#include "dv/transforms.h"
#include "dv/video_system.h"
#include "support/dv_fixture.h"

namespace qav {
namespace {

// One sample per row: the name serves as file stem, as label in the output and as source of the
// test name. The profile is held by reference, so it must outlive the table.
struct Clip {
  const char* name;
  const DvProfile& videoSystem;
  // Least PSNR of re-encoded stamped macroblocks. Heavy noise sits at the
  // coarsest steps, where coding decoded pixels again loses up to a step
  // per coefficient (quantisation truncates towards zero).
  double minPsnr;
};
const Clip kClips[] = {
    {"encode-pal-ildct", kDv625, 40.0},   {"encode-pal-detail", kDv625, 40.0},
    {"encode-pal-noise", kDv625, 28.0},   {"encode-ntsc-ildct", kDv525, 40.0},
    {"encode-ntsc-detail", kDv525, 40.0}, {"encode-ntsc-noise", kDv525, 28.0},
};

// A file that cannot be opened gives an empty vector rather than an error; SetUp's size check then
// reports it as a missing sample.
std::vector<uint8_t> readClip(const std::string& name) {
  std::ifstream in(std::string(QAV_TESTDATA) + "/" + name + ".dv", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the frame processor does before encoding: payload bits and QNO cleared.
void clearPayload(uint8_t* segment) {
  for (int i = 0; i < kMacroblocksPerSegment; ++i) {
    uint8_t* dif = segment + kDifBlockBytes * i;
    // The low four bits go and the high four stay, as do bytes 0 to 2, so the caller must start
    // from a copy of a coded segment for those to hold anything.
    dif[3] &= 0xF0;
    std::memset(dif + 4, 0, kDifBlockBytes - 4);
  }
}

// Takes the start of the frame, not of the segment, and adds the segment's offset itself. The
// quantised values are left as decoded: callers dequantise or convert to pixels on their own.
VideoSegmentRecord decodeAt(const uint8_t* frame, const DvProfile& videoSystem, int sequence, int segment) {
  VideoSegmentRecord rec{};
  rec.sequence = sequence;
  rec.segment = segment;
  rec.videoSystem = &videoSystem;
  (void)decodeSegment(rec, frame + segmentOffset(sequence, segment));
  return rec;
}

class ReEncode : public ::testing::TestWithParam<Clip> {
 protected:
  void SetUp() override {
    initCodecTables();
    data_ = readClip(GetParam().name);
    frameBytes_ = GetParam().videoSystem.frameBytes;
    // A fatal failure here keeps the test body from running, so the tests can count on at least
    // one whole frame.
    ASSERT_GE(data_.size(), static_cast<size_t>(frameBytes_)) << "missing sample " << GetParam().name;
  }
  // Rounds down: data of two and a half frames counts as two, and the tail is never read.
  int frames() const { return static_cast<int>(data_.size() / frameBytes_); }
  uint8_t* frame(int f) { return data_.data() + static_cast<size_t>(f) * frameBytes_; }
  int sequences() const { return GetParam().videoSystem.difSequences; }

  std::vector<uint8_t> data_;
  int frameBytes_ = 0;
};

// Decodes, dequantises, encodes and decodes again, then compares the two decoded records. Equal
// bytes are only counted, not demanded: the promise tested is about QNO, DCT mode, class and
// coefficients.
TEST_P(ReEncode, UntouchedSegmentsKeepTheirQuantisedData) {
  const DvProfile& system = GetParam().videoSystem;
  int segments = 0, byteIdentical = 0, with248 = 0;
  for (int f = 0; f < frames(); ++f) {
    for (int d = 0; d < sequences(); ++d) {
      for (int k = 0; k < kSegmentsPerSequence; ++k) {
        const uint8_t* original = frame(f) + segmentOffset(d, k);
        const VideoSegmentRecord first = decodeAt(frame(f), system, d, k);
        // Dequantising works in place, so it is done on a copy and the quantised values in the
        // first record remain for the comparison.
        VideoSegmentRecord rec = first;
        for (MacroblockRecord& mb : rec.macroblocks) {
          mb.pixelForm = false;
          dequantiseMacroblock(mb);
        }
        uint8_t out[kSegmentBytes];
        // Starting from the original keeps the bits that clearPayload spares, without which the
        // byte comparison below could not match.
        std::memcpy(out, original, sizeof out);
        clearPayload(out);
        encodeSegment(rec, out);

        VideoSegmentRecord again{};
        again.sequence = d;
        again.segment = k;
        again.videoSystem = &system;
        (void)decodeSegment(again, out);
        for (int m = 0; m < kMacroblocksPerSegment; ++m) {
          const MacroblockRecord& a = first.macroblocks[m];
          const MacroblockRecord& b = again.macroblocks[m];
          ASSERT_EQ(a.qno, b.qno) << "frame " << f << " seq " << d << " seg " << k << " mb " << m;
          for (int blk = 0; blk < kBlocksPerMacroblock; ++blk) {
            const BlockRecord& x = a.blocks[blk];
            const BlockRecord& y = b.blocks[blk];
            ASSERT_EQ(x.dctMode, y.dctMode);
            ASSERT_EQ(x.classNumber, y.classNumber);
            ASSERT_EQ(0, std::memcmp(x.coeff, y.coeff, sizeof x.coeff))
                << "frame " << f << " seq " << d << " seg " << k << " mb " << m << " block " << blk;
            // The mode counts as 1 for a 2-4-8 block, so the sum is the number of such blocks; the
            // check after the loops proves that the clip exercises that mode.
            with248 += x.dctMode;
          }
        }
        ++segments;
        byteIdentical += std::memcmp(out, original, sizeof out) == 0;
      }
    }
  }
  EXPECT_GT(with248, 0) << "the clip should hold 2-4-8 blocks";
  ::testing::Test::RecordProperty("byteIdenticalSegments", byteIdentical);
  std::printf("%s: %d of %d segments byte-identical, %d blocks 2-4-8\n", GetParam().name,
              byteIdentical, segments, with248);
}

// An error of 2 in every sample is one level: the mean square is 4 / 4 = 1, giving about 48.1 dB.
// Identical pictures return 99 in place of a division by zero. The sample count must not be zero.
double levelPsnr(double squaredSampleError, long samples) {
  // A sample is twice a level: compare levels, peak 255.
  const double mse = squaredSampleError / 4.0 / static_cast<double>(samples);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

bool runFfmpegQuietly(const std::string& path, std::string& messages) {
  // Messages at error level go to stderr, which is redirected because popen reads only stdout. The
  // path sits in single quotes, so it must not contain one.
  const std::string cmd = "ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) messages += buf;
  // A non-zero exit status also covers a shell that finds no ffmpeg.
  return pclose(p) == 0;
}

TEST_P(ReEncode, StampedMacroblocksStayCloseFitAndDecodeInFfmpeg) {
  const DvProfile& system = GetParam().videoSystem;
  // Results go into a copy, so each segment is decoded from the original data and never from
  // something already encoded again.
  std::vector<uint8_t> stampedClip = data_;
  for (int f = 0; f < frames(); ++f) {
    uint8_t* out = stampedClip.data() + static_cast<size_t>(f) * frameBytes_;
    double squaredError = 0;
    long samples = 0;
    int untouchedKept = 0;
    for (int d = 0; d < sequences(); ++d) {
      for (int k = 0; k < kSegmentsPerSequence; ++k) {
        const VideoSegmentRecord first = decodeAt(frame(f), system, d, k);
        VideoSegmentRecord rec = first;
        // Every segment gets stamped macroblocks: all five in some, one or
        // two in the others, so untouched neighbours share the budget.
        bool stamped[kMacroblocksPerSegment];
        // Filled for stamped macroblocks only; the entries of the others stay uninitialised and
        // must not be read.
        int16_t pixels[kMacroblocksPerSegment][kBlocksPerMacroblock][64];
        for (int m = 0; m < kMacroblocksPerSegment; ++m) {
          // In sequence 0, segment 0 stamps all five, segment 1 stamps macroblocks 1 and 3, and
          // segment 2 stamps only macroblock 2. Where both rules name the same one, as in sequence
          // 2, segment 1, a single macroblock is stamped.
          stamped[m] = (k % 3 == 0) || m == (d + k) % 5 || (k % 3 == 1 && m == (k + 2) % 5);
          MacroblockRecord& mb = rec.macroblocks[m];
          mb.pixelForm = stamped[m];
          if (!stamped[m]) {
            dequantiseMacroblock(mb);
            continue;
          }
          macroblockToPixels(mb);
          for (int b = 0; b < kBlocksPerMacroblock; ++b) {
            // The reference is taken before the transpose, in the layout macroblockToPixels
            // yields, so that the later decode can be compared index by index. The encoder is
            // given the transposed block.
            std::memcpy(pixels[m][b], mb.blocks[b].coeff, sizeof pixels[m][b]);
            transposeBlock(mb.blocks[b]);
          }
        }
        uint8_t* segment = out + segmentOffset(d, k);
        clearPayload(segment);
        encodeSegment(rec, segment);

        VideoSegmentRecord again = decodeAt(out, system, d, k);
        // With every QNO at 1 or below the search may have ended over budget
        // and codes were trimmed; otherwise the segment fitted as searched.
        bool mayBeTrimmed = true;
        // A single macroblock at QNO 2 or more makes this false, and the exact comparison of
        // neighbours then applies to the segment.
        for (const MacroblockRecord& mb : again.macroblocks) mayBeTrimmed &= mb.qno <= 1;
        int acBits = 0;
        for (int m = 0; m < kMacroblocksPerSegment; ++m) {
          MacroblockRecord& mb = again.macroblocks[m];
          ASSERT_EQ(mb.completeBlocks, kBlocksPerMacroblock)
              << "frame " << f << " seq " << d << " seg " << k << " mb " << m << ": codes dropped";
          for (const BlockRecord& b : mb.blocks) {
            int16_t scan[64];
            const uint8_t* toScan = naturalToScan(b.dctMode);
            // blockBits is given the values in scan order. They must be counted here, while still
            // quantised, because macroblockToPixels below overwrites them.
            for (int i = 0; i < 64; ++i) scan[toScan[i]] = b.coeff[i];
            acBits += blockBits(scan);
          }
          if (!stamped[m]) {
            // Untouched neighbours whose QNO the search left alone come back
            // exactly as they were decoded.
            const MacroblockRecord& was = first.macroblocks[m];
            // A changed QNO quantises differently and a trim may remove values, so in neither case
            // can equality be asked of the neighbour.
            if (mb.qno != was.qno || mayBeTrimmed) continue;
            ++untouchedKept;
            for (int b = 0; b < kBlocksPerMacroblock; ++b) {
              ASSERT_EQ(mb.blocks[b].classNumber, was.blocks[b].classNumber);
              ASSERT_EQ(mb.blocks[b].dctMode, was.blocks[b].dctMode);
              ASSERT_EQ(0, std::memcmp(mb.blocks[b].coeff, was.blocks[b].coeff, sizeof was.blocks[b].coeff))
                  << "frame " << f << " seq " << d << " seg " << k << " mb " << m << " block " << b;
            }
            continue;
          }
          macroblockToPixels(mb);
          for (int b = 0; b < kBlocksPerMacroblock; ++b) {
            for (int i = 0; i < 64; ++i) {
              const double e = mb.blocks[b].coeff[i] - pixels[m][b][i];
              squaredError += e * e;
            }
            samples += 64;
          }
        }
        // The budget is checked on the sum over all five macroblocks, so one may use more than an
        // even share if the others use less.
        ASSERT_LE(acBits, kSegmentAcBits) << "frame " << f << " seq " << d << " seg " << k;
      }
    }
    const double psnr = levelPsnr(squaredError, samples);
    std::printf("%s frame %d: stamped macroblocks %.2f dB, %d untouched neighbours kept their QNO\n",
                GetParam().name, f, psnr, untouchedKept);
    // Guards against an empty pass: without a neighbour that kept its QNO, the exact comparison
    // above would never have run in this frame.
    EXPECT_GT(untouchedKept, 0);
    EXPECT_GE(psnr, GetParam().minPsnr) << "frame " << f;
  }

  fixture::TempDir dir;
  const std::string path = dir.file(std::string(GetParam().name) + "-restamped.dv");
  {
    // The inner scope closes the stream, so the whole clip is written out before ffmpeg opens it.
    std::ofstream o(path, std::ios::binary);
    o.write(reinterpret_cast<const char*>(stampedClip.data()), static_cast<std::streamsize>(stampedClip.size()));
  }
  std::string messages;
  EXPECT_TRUE(runFfmpegQuietly(path, messages)) << messages;
  // Checked apart from the exit status, since ffmpeg can report damaged data, conceal it and still
  // exit with zero.
  EXPECT_EQ(messages, "");
}

INSTANTIATE_TEST_SUITE_P(Clips, ReEncode, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<Clip>& info) {
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so encode-pal-ildct becomes encode_pal_ildct. The results must
                           // stay unique across the table.
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace qav
