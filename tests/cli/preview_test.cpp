// SPDX-License-Identifier: GPL-3.0-or-later
// --preview: our decoder and stamp beside ffmpeg's decoding of the stamped
// file, the colour conversion, and the refusals.

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/data_file.h"
#include "avi/frame_reader.h"
#include "cli/preview.h"
#include "dv/video_system.h"
#include "run_process.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using cli::frameToRgb;
using test::ProcessResult;
using test::runProcess;

// Checks the preview picture by running the program, reading back the PNG it writes and comparing
// pixels. Two references serve for this: ffmpeg's decoding, compared by PSNR since two decoders
// may round differently, and the project's own decoder, where the match must be exact. Both
// references arrive as a FrameImage of separate planes and pass through frameToRgb before they are
// compared. Tests that run the program share a fixture with a scratch directory; those of the
// colour conversion need no files and build flat images in memory.
std::string sample(const char* name) { return std::string(QAV_TESTDATA) + "/" + name; }

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// Uses libpng's simplified interface: the first call reads the header, the second converts the
// pixels to the format set in between. The format must be set before PNG_IMAGE_SIZE, which depends
// on it: 720 by 576 in RGB gives 1,244,160 bytes. A row stride of 0 means rows without padding,
// which the index arithmetic in the tests relies on.
bool readPng(const std::string& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

// Higher is closer. Mismatched sizes or empty input return 0, so they fail a minimum, and 99
// stands in for the infinite value of identical pictures. The 40 dB asked for below corresponds to
// a mean squared error of about 6.5, or roughly 2.5 steps per component.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  // The bytes are promoted to int before the subtraction, so negative differences do not wrap.
  for (size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  const double mse = sum / a.size();
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// ffmpeg's decoding of one frame as planes, in the layout of our decoder.
// The raw planes pass through a file in the calling test's own folder.
bool ffmpegFrame(const std::string& avi, int frame, const DvProfile& profile, const fs::path& scratch,
                 FrameImage& image) {
  const std::string raw = (scratch / "ffmpeg-frame.yuv").string();
  const bool is420 = profile.chroma == ChromaLayout::Yuv420;
  image.width = 720;
  image.height = profile.lines;
  image.chromaWidth = is420 ? 360 : 180;
  image.chromaHeight = is420 ? profile.lines / 2 : profile.lines;
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + avi +
                              "' -vf 'select=eq(n\\," + std::to_string(frame) + ")' -frames:v 1 -f rawvideo -pix_fmt " +
                              (is420 ? "yuv420p" : "yuv411p") + " '" + raw + "'";
  if (std::system(command.c_str()) != 0) return false;
  std::FILE* f = std::fopen(raw.c_str(), "rb");
  if (f == nullptr) return false;
  image.y.resize(static_cast<size_t>(image.width) * image.height);
  image.cb.resize(static_cast<size_t>(image.chromaWidth) * image.chromaHeight);
  image.cr.resize(image.cb.size());
  const bool ok = std::fread(image.y.data(), 1, image.y.size(), f) == image.y.size() &&
                  std::fread(image.cb.data(), 1, image.cb.size(), f) == image.cb.size() &&
                  std::fread(image.cr.data(), 1, image.cr.size(), f) == image.cr.size();
  std::fclose(f);
  std::remove(raw.c_str());
  return ok;
}

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(sample("typei.avi"))) GTEST_SKIP() << "sample files missing";
    // ffmpeg is the independent reader of the pictures: without it the test fails, never skips.
    ASSERT_EQ(std::system("ffmpeg -version >/dev/null 2>&1"), 0) << "ffmpeg missing (apt-get install ffmpeg)";
    std::string pattern = (std::filesystem::temp_directory_path() / "qav-preview-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Assigned only once the directory exists: TearDown runs after a skipped or failed SetUp too,
    // and an empty root_ tells it to remove nothing.
    root_ = pattern;
    fs::create_directories(root_ / "out");
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(PreviewTest, StampedFrameMatchesFfmpegDecodingOfTheStampedFile) {
  // Our preview of frame N (decoded and stamped in memory) against ffmpeg's
  // decoding of frame N of the file the job wrote, both turned into RGB the
  // same way, so only the decoders and the stamp are compared.
  const struct {
    const char* name;
    const char* copyAs;
    const DvProfile& profile;
    int frame;
  } cases[] = {{"pal.avi", "pal clip.avi", kDv625, 10},
               {"ntsc.avi", "ntsc Grüße.avi", kDv525, 33},
               {"typei.avi", "typ I.avi", kDv625, 49},
               {"dvcpro25.avi", "dvcpro25.avi", kDvcpro25, 12},
               {"dvcpro25.dv", "dvcpro 25.dv", kDvcpro25, 24}};
  for (const auto& c : cases) {
    const fs::path input = root_ / c.copyAs;
    fs::copy_file(sample(c.name), input);
    const ProcessResult stamped = runProcess({"--config", "/dev/null", "-o", (root_ / "out").string(), input.string()});
    ASSERT_EQ(stamped.exitStatus, 0) << stamped.err;
    const fs::path png = root_ / (std::string(c.copyAs) + ".png");
    const ProcessResult preview = runProcess(
        {"--config", "/dev/null", "--preview", std::to_string(c.frame), "--png", png.string(), input.string()});
    ASSERT_EQ(preview.exitStatus, 0) << preview.err;
    EXPECT_EQ(preview.out, "");

    Picture ours;
    ASSERT_TRUE(readPng(png.string(), ours)) << c.name;
    FrameImage reference;
    ASSERT_TRUE(ffmpegFrame((root_ / "out" / c.copyAs).string(), c.frame, c.profile, root_, reference)) << c.name;
    EXPECT_EQ(ours.width, 720);
    EXPECT_EQ(ours.height, reference.height);
    const double db = psnr(ours.rgb, frameToRgb(reference));
    EXPECT_GE(db, 40.0) << c.name;
    RecordProperty(std::string("psnr_") + c.name, std::to_string(db));
  }
}

// Frame `index` of a DV file through our decoder, as RGB.
bool decodedFrameOf(const std::string& path, int index, std::vector<uint8_t>& rgb) {
  DataFile input;
  if (input.open(path, true) != 0) return false;
  FrameReader reader;
  if (!reader.open(input, nullptr).ok()) return false;
  FrameRecord record;
  do {
    if (!reader.nextFrame(record).ok() || !record.isFrame()) return false;
  } while (record.index < index);
  FrameImage image;
  if (!decodeFrame(record.dv(), record.dvBytes(), record.profile.layout(), image).ok()) return false;
  rgb = frameToRgb(image);
  return true;
}

TEST_F(PreviewTest, PreviewIsTheFrameTheJobWrites) {
  // Same options, same frame: the preview stamped in memory and the job's
  // stamped file decode to the very same picture, also when the text
  // depends on the frames before it (a frame number, a fade after a scene
  // change).
  const std::vector<std::vector<std::string>> optionSets = {
      {},
      {"--time", "--time-format", "8", "--position", "top-right"},
      {"--mode", "scene", "--scene-seconds", "2", "--fade", "--fade-seconds", "1", "--time"},
  };
  const fs::path input = root_ / "sessions.avi";
  fs::copy_file(sample("sessions.avi"), input);
  int set = 0;
  for (const auto& options : optionSets) {
    // Every option set writes the same out/sessions.avi, so the later jobs have to replace the
    // file of the one before.
    std::vector<std::string> args = {"--config", "/dev/null", "--overwrite", "-o", (root_ / "out").string(),
                                     input.string()};
    args.insert(args.end(), options.begin(), options.end());
    // The job must run before the previews of its set, since all four frames are compared with the
    // file it leaves behind.
    ASSERT_EQ(runProcess(args).exitStatus, 0);
    for (int frame : {0, 13, 26, 60}) {
      const fs::path png = root_ / ("set" + std::to_string(set) + "-" + std::to_string(frame) + ".png");
      std::vector<std::string> previewArgs = {"--config", "/dev/null", "--preview", std::to_string(frame),
                                              "--png", png.string(), input.string()};
      previewArgs.insert(previewArgs.end(), options.begin(), options.end());
      const ProcessResult preview = runProcess(previewArgs);
      ASSERT_EQ(preview.exitStatus, 0) << preview.err;
      Picture ours;
      ASSERT_TRUE(readPng(png.string(), ours));
      std::vector<uint8_t> written;
      ASSERT_TRUE(decodedFrameOf((root_ / "out" / "sessions.avi").string(), frame, written));
      // No tolerance is needed here: the same decoder is meant to see the same stamped frame on
      // both sides. Comparing inside EXPECT_TRUE avoids printing over a million bytes on a
      // mismatch.
      EXPECT_TRUE(ours.rgb == written) << "option set " << set << ", frame " << frame;
    }
    ++set;
  }
}

TEST_F(PreviewTest, OriginalShowsTheFrameAsRecorded) {
  // --original decodes the input as it is; without it the date shows in the
  // bottom left corner (the default position) and the rest stays alike.
  const fs::path input = root_ / "clip.avi";
  fs::copy_file(sample("pal.avi"), input);
  const fs::path stampedPng = root_ / "stamped.png";
  const fs::path originalPng = root_ / "original.png";
  ASSERT_EQ(runProcess({"--config", "/dev/null", "--preview", "10", "--png", stampedPng.string(), input.string()})
                .exitStatus,
            0);
  ASSERT_EQ(runProcess({"--config", "/dev/null", "--preview", "10", "--original", "--png", originalPng.string(),
                        input.string()})
                .exitStatus,
            0);
  Picture stamped, original;
  ASSERT_TRUE(readPng(stampedPng.string(), stamped));
  ASSERT_TRUE(readPng(originalPng.string(), original));
  FrameImage reference;
  ASSERT_TRUE(ffmpegFrame(input.string(), 10, kDv625, root_, reference));
  EXPECT_GE(psnr(original.rgb, frameToRgb(reference)), 40.0);

  auto meanDifference = [&](int top, int bottom, int left, int right) {
    double sum = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left * 3; x < right * 3; ++x) {
        const size_t at = static_cast<size_t>(y) * 720 * 3 + x;
        sum += std::abs(stamped.rgb[at] - original.rgb[at]);
      }
    return sum / ((bottom - top) * (right - left) * 3);
  };
  EXPECT_GT(meanDifference(460, 576, 0, 360), 5.0);   // the date's corner
  EXPECT_LT(meanDifference(0, 288, 0, 720), 0.5);     // the upper half
  EXPECT_LT(meanDifference(288, 576, 440, 720), 1.0);  // the lower right
}

TEST_F(PreviewTest, WritesOnlyThePictureAndRefusesMissingFrames) {
  const fs::path input = root_ / "clip.avi";
  fs::copy_file(sample("pal.avi"), input);
  const auto before = std::distance(fs::directory_iterator(root_), {});

  const ProcessResult past = runProcess(
      {"--config", "/dev/null", "--preview", "50", "--png", (root_ / "x.png").string(), input.string()});
  EXPECT_EQ(past.exitStatus, 1);
  EXPECT_NE(past.err.find("has 50 frames; frame 50 does not exist"), std::string::npos) << past.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), before);

  const ProcessResult last = runProcess(
      {"--config", "/dev/null", "--preview", "49", "--original", "--png", (root_ / "x.png").string(), input.string()});
  EXPECT_EQ(last.exitStatus, 0) << last.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), {}), before + 1);

  const fs::path text = root_ / "notes.txt";
  {
    std::ofstream notes(text);
    notes << std::string(200000, 'n');
  }
  const ProcessResult notDv = runProcess(
      {"--config", "/dev/null", "--preview", "0", "--png", (root_ / "y.png").string(), text.string()});
  EXPECT_EQ(notDv.exitStatus, 1);
  EXPECT_FALSE(fs::exists(root_ / "y.png"));
  fs::remove(text);

  // A missing input: named, with the system's reason.
  const ProcessResult missing = runProcess(
      {"--config", "/dev/null", "--preview", "0", "--png", (root_ / "z.png").string(), (root_ / "gone.avi").string()});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_NE(missing.err.find("Error: cannot open " + (root_ / "gone.avi").string() + ": No such file or directory"),
            std::string::npos)
      << missing.err;
  EXPECT_FALSE(fs::exists(root_ / "z.png"));

  const ProcessResult unwritable = runProcess(
      {"--config", "/dev/null", "--preview", "0", "--png", (root_ / "no" / "such" / "dir.png").string(), input.string()});
  EXPECT_EQ(unwritable.exitStatus, 1);
  // The system's reason.
  const std::string said =
      "Error: cannot write the picture " + (root_ / "no" / "such" / "dir.png").string() + ": No such file or directory";
  EXPECT_NE(unwritable.err.find(said), std::string::npos) << unwritable.err;
}

// A stamped preview that would carry no stamp is refused before anything is
// written: the stamp that stamping would refuse as off the picture, and a
// frame without a recording date. --original still writes such a frame.
TEST_F(PreviewTest, RefusesAStampedPreviewWithoutItsStamp) {
  const struct {
    const char* name;
    const char* sample;
    std::vector<std::string> options;
    const char* reason;
  } cases[] = {
      {"custom place below an NTSC picture", "ntsc.avi", {"--position", "custom", "--date-xy", "100,560"},
       "the stamp does not fit inside the picture of frame 3 of "},
      {"a muxer's default date", "epoch.avi", {}, " has no recording date and time, so it is never stamped"},
  };
  for (const auto& c : cases) {
    const fs::path input = root_ / c.sample;
    fs::copy_file(sample(c.sample), input, fs::copy_options::overwrite_existing);
    const fs::path png = root_ / "refused.png";
    std::vector<std::string> args = {"--config", "/dev/null", "--preview", "3", "--png", png.string(), input.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult refused = runProcess(args);
    EXPECT_EQ(refused.exitStatus, 1) << c.name;
    EXPECT_NE(refused.err.find(c.reason), std::string::npos) << c.name << ": " << refused.err;
    EXPECT_NE(refused.err.find("no picture was written"), std::string::npos) << c.name;
    EXPECT_FALSE(fs::exists(png)) << c.name;

    args.push_back("--original");
    EXPECT_EQ(runProcess(args).exitStatus, 0) << c.name;
    EXPECT_TRUE(fs::exists(png)) << c.name;
    fs::remove(png);
  }
  // A dated frame the schedule leaves bare is what the output shows there:
  // written, and said.
  const fs::path png = root_ / "bare.png";
  const ProcessResult bare = runProcess({"--config", "/dev/null", "--preview", "30", "--png", png.string(), "--mode",
                                         "scene", "--scene-seconds", "1", sample("typei.avi")});
  EXPECT_EQ(bare.exitStatus, 0) << bare.err;
  EXPECT_EQ(bare.err, "Warning: frame 30 shows no stamp: with --mode scene the stamp is off at this frame\n");
  EXPECT_TRUE(fs::exists(png));
}

// The picture has the frame's display aspect, as the desktop Preview shows
// it: a 16:9 frame's 720 samples are stretched across, a 4:3 frame's kept.
TEST_F(PreviewTest, PictureHasTheDisplayAspect) {
  const struct {
    const char* sample;
    int width, height;
  } cases[] = {{"pal-wide.avi", 1024, 576}, {"ntsc-wide.avi", 853, 480}, {"pal.avi", 720, 576}};
  for (const auto& c : cases) {
    const fs::path png = root_ / (std::string(c.sample) + ".png");
    const ProcessResult r =
        runProcess({"--config", "/dev/null", "--preview", "0", "--png", png.string(), sample(c.sample)});
    ASSERT_EQ(r.exitStatus, 0) << c.sample << ": " << r.err;
    Picture picture;
    ASSERT_TRUE(readPng(png.string(), picture)) << c.sample;
    EXPECT_EQ(picture.width, c.width) << c.sample;
    EXPECT_EQ(picture.height, c.height) << c.sample;
  }
}

TEST(StretchRgbAcross, KeepsTheEndsAndInterpolatesBetween) {
  // One row, black to white over two samples, stretched to four.
  const std::vector<uint8_t> rgb = {0, 0, 0, 200, 200, 200};
  const std::vector<uint8_t> wide = stretchRgbAcross(rgb, 2, 1, 4);
  ASSERT_EQ(wide.size(), 12u);
  const uint8_t expected[] = {0, 50, 150, 200};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(wide[x * 3], expected[x]) << x;
  EXPECT_EQ(stretchRgbAcross(rgb, 2, 1, 2), rgb);
  EXPECT_EQ(displayWidthFor(720, 576, true), 1024);
  EXPECT_EQ(displayWidthFor(720, 480, true), 853);
  EXPECT_EQ(displayWidthFor(720, 576, false), 720);
}

FrameImage uniformImage(const DvProfile& videoSystem, uint8_t y, uint8_t cb, uint8_t cr) {
  const DvProfile& system = videoSystem;
  FrameImage image;
  image.width = 720;
  image.height = system.lines;
  image.chromaWidth = videoSystem == kDv625 ? 360 : 180;
  image.chromaHeight = videoSystem == kDv625 ? system.lines / 2 : system.lines;
  image.y.assign(static_cast<size_t>(image.width) * image.height, y);
  image.cb.assign(static_cast<size_t>(image.chromaWidth) * image.chromaHeight, cb);
  image.cr.assign(image.cb.size(), cr);
  return image;
}

TEST(FrameToRgb, Bt601FromStudioRange) {
  const struct {
    uint8_t y, cb, cr;
    int r, g, b;
  } cases[] = {
      {16, 128, 128, 0, 0, 0},        {235, 128, 128, 255, 255, 255}, {126, 128, 128, 128, 128, 128},
      {81, 90, 240, 255, 0, 0},       {145, 54, 34, 0, 255, 0},       {41, 240, 110, 0, 0, 255},
      {0, 128, 128, 0, 0, 0},         {255, 128, 128, 255, 255, 255},
  };
  for (const DvProfile* row : {&kDv525, &kDv625}) {
    const DvProfile& system = *row;
    for (const auto& c : cases) {
      const std::vector<uint8_t> rgb = frameToRgb(uniformImage(system, c.y, c.cb, c.cr));
      ASSERT_EQ(rgb.size(), 720u * system.lines * 3);
      for (size_t at : {size_t(0), rgb.size() / 2 - 1, rgb.size() - 3}) {
        const size_t p = at - at % 3;
        EXPECT_NEAR(rgb[p], c.r, 2) << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
        EXPECT_NEAR(rgb[p + 1], c.g, 2) << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
        EXPECT_NEAR(rgb[p + 2], c.b, 2) << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
      }
    }
  }
}

TEST(FrameToRgb, ChromaIsInterpolatedBetweenSampleCentres) {
  // 4:1:1: one chroma sample per four pixels, centred between pixels 1 and 2
  // of its four. A step from Cr 128 to Cr 168 between chroma samples 0 and 1
  // rises linearly over pixels 2 to 5 and is whole from pixel 6.
  FrameImage image = uniformImage(kDv525, 126, 128, 128);
  for (int y = 0; y < image.chromaHeight; ++y)
    for (int x = 1; x < image.chromaWidth; ++x) image.cr[static_cast<size_t>(y) * image.chromaWidth + x] = 168;
  const std::vector<uint8_t> rgb = frameToRgb(image);
  auto red = [&](int x) { return rgb[static_cast<size_t>(x) * 3]; };
  EXPECT_EQ(red(0), red(1));
  EXPECT_LT(red(1), red(2));
  EXPECT_LT(red(2), red(3));
  EXPECT_LT(red(3), red(4));
  EXPECT_LT(red(4), red(5));
  EXPECT_LT(red(5), red(6));
  EXPECT_EQ(red(6), red(7));
  EXPECT_EQ(red(6), red(719));
  EXPECT_NEAR(red(3) + red(4), red(1) + red(6), 2);  // symmetric around the midpoint

  // 4:2:0: the same vertically, one chroma row per two lines.
  FrameImage pal = uniformImage(kDv625, 126, 128, 128);
  for (int y = 1; y < pal.chromaHeight; ++y)
    for (int x = 0; x < pal.chromaWidth; ++x) pal.cb[static_cast<size_t>(y) * pal.chromaWidth + x] = 168;
  const std::vector<uint8_t> palRgb = frameToRgb(pal);
  auto blue = [&](int line) { return palRgb[static_cast<size_t>(line) * 720 * 3 + 2]; };
  EXPECT_LT(blue(0), blue(1));
  EXPECT_LT(blue(1), blue(2));
  EXPECT_LT(blue(2), blue(3));
  EXPECT_EQ(blue(3), blue(575));
  EXPECT_NEAR(blue(1) + blue(2), blue(0) + blue(3), 2);
}

}  // namespace
}  // namespace qav
