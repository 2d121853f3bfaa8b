// SPDX-License-Identifier: GPL-3.0-or-later
// The stamped bytes, fixed: the SHA-256 of every output of a set of small
// clips, clean and damaged in every way tapes are, under each neighbour
// policy. Each output is also written with the plain and the SIMD kernels,
// by one thread and by several, and all four must be the same bytes.
//
// A change to the coder that should leave its output alone is proved by this
// table. A change that means to alter the output updates the table in the
// same commit (the failure prints the new digest) and says why.
//
// The clips come from ffmpeg; the date, the trimming and the damage are ours.
// Each input's digest is fixed too: another ffmpeg build that codes the clips
// differently skips its cases, since the outputs then cannot match.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "undo/sha256.h"
#include "run_process.h"
#include "support/dv_damage.h"
#include "support/dv_fixture.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using fixture::Bytes;
using fixture::TapeDamage;

// Builds small DV clips in memory, runs the stamping program on them as a separate process and
// holds the SHA-256 of what it writes against a table. Each row of kCases becomes one test: SetUp
// rebuilds the dated and perhaps damaged input, checks it against the row's input digest and
// writes it to a fresh temporary folder. The test body then has stamp run the program once per
// policy and variant, each into its own subfolder. A position in kPolicies picks both the
// --neighbours argument and the column of GoldenCase::output, so the two orders must change
// together.
constexpr const char* kPolicies[3] = {"keep", "exact", "requantise"};

// The rows of kCases fill this struct by position, so moving or inserting a field means editing
// each row.
struct GoldenCase {
  const char* name;
  const char* sample;  // raw DV made by make_samples
  // Serves three ends: cutting the sample into frames, giving damageVideo its frame size, and
  // working out the exact length that input and output must have.
  int frameBytes;
  int frames;          // the first ones of the sample
  // This flag, not the damage field, decides whether buildInput damages the clip. Clean rows pass
  // {} for damage, which is still some TapeDamage value and does not mean "none".
  bool damaged;
  TapeDamage damage;
  std::vector<std::string> options;
  // Taken after dating and damaging, so it is not the digest of the sample file. A change to the
  // date, kDamageShare, kDamageSeed or the fixture helpers' output changes it too, and the case
  // then skips until its digests are taken anew.
  const char* input;       // SHA-256 of the input the test builds
  // Lists the digests for keep, exact and requantise in that order. They need not differ: in the
  // two head_clog rows all three are the same.
  const char* output[3];   // SHA-256 of the output, per policy (kPolicies)
};

// The case's name, not its bytes, in the test's messages.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

constexpr bool kClean = false;
constexpr bool kDamaged = true;
constexpr double kDamageShare = 0.08;  // of the video DIF blocks
// The seed is fixed because the damaged input must come out the same on each run to match its
// digest in the table.
constexpr uint64_t kDamageSeed = 20;

// Returns the digest as text. The tests compare it with the table by content, so the table must
// use the same letter case as hexDigest.
std::string sha256Of(const Bytes& bytes) {
  Sha256 hash;
  hash.update(bytes.data(), bytes.size());
  return hash.hexDigest();
}

// The sample's first frames, dated 2004-07-03 21:50:38 (the clips made
// without a date carry ffmpeg's 1970, which is not stamped), then damaged.
Bytes buildInput(const GoldenCase& c) {
  const std::vector<Bytes> frames = fixture::loadDvFrames(fixture::testdata(c.sample), c.frameBytes, c.frames);
  Bytes dv;
  // Takes each frame by copy, since the loaded list is const and the two setters below change the
  // frame.
  for (Bytes frame : frames) {
    // The year goes in as two digits, so 4, 7, 3 stands for 2004-07-03. The subcode and the VAUX
    // get the same date and time, so the two places agree.
    fixture::setSubcodeRecording(frame, 4, 7, 3, 21, 50, 38);
    fixture::setVauxRecording(frame, 4, 7, 3, 21, 50, 38);
    dv.insert(dv.end(), frame.begin(), frame.end());
  }
  // Damage comes last and covers the joined frames in one call. Frame by frame, each call would
  // start from the same seed and would have no earlier frame at hand.
  if (c.damaged) fixture::damageVideo(dv, size_t(c.frameBytes), c.damage, kDamageShare, kDamageSeed);
  return dv;
}

// GoogleTest makes a new object of this class for each case, so root_ and input_ belong to one
// case and no two cases share a folder.
class GoldenOutputTest : public ::testing::TestWithParam<GoldenCase> {
 protected:
  void SetUp() override {
    const GoldenCase& c = GetParam();
    // A skip returns from SetUp at once and keeps the test body from running, but TearDown still
    // runs.
    if (!fixture::fileExists(fixture::testdata(c.sample)))
      GTEST_SKIP() << "sample files missing; run the make_samples test";
    const Bytes input = buildInput(c);
    // Must come before the digest check: a sample that is too short would also miss its digest,
    // and the case would skip where it should fail. Two PAL frames, for example, must give 2 *
    // 144000 = 288000 bytes.
    ASSERT_EQ(input.size(), size_t(c.frameBytes) * c.frames) << c.sample << " is shorter than the case needs";
    const std::string digest = sha256Of(input);
    if (digest != c.input)
      GTEST_SKIP() << c.sample << " is not the clip the table was made from (another ffmpeg build?): input "
                   << digest;
    // mkdtemp replaces the six X characters in place, so it needs a writable string that ends in
    // them.
    std::string pattern = (fs::temp_directory_path() / "qav-golden-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Set only once the folder exists, because TearDown deletes whatever root_ names.
    root_ = pattern;
    input_ = root_ / (std::string(c.name) + ".dv");
    fixture::writeFile(input_.string(), input);
  }
  // root_ is still empty when SetUp skipped or failed before making the folder, and there is then
  // nothing to remove.
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Stamps the input into a folder of its own and returns the output.
  Bytes stamp(const std::string& label, const char* policy, const char* threads, const test::Environment& env) {
    // The label must be unique within a case, as the output file has the same name in each run and
    // only the folder tells the runs apart.
    const fs::path out = root_ / label;
    fs::create_directories(out);
    // An empty configuration file keeps the settings of whoever runs the test from altering the
    // bytes.
    std::vector<std::string> args = {"--config", "/dev/null", "-q", "--no-progress", "--neighbours", policy,
                                     "--threads", threads, "-o", out.string()};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back(input_.string());
    const test::ProcessResult r = test::runProcess(args, "", env);
    // EXPECT rather than ASSERT, because the ASSERT macros cannot be used in a function that
    // returns a value. After a failed run the function therefore still goes on to read the output
    // file.
    EXPECT_EQ(r.exitStatus, 0) << label << ": " << r.err;
    return fixture::readFile((out / input_.filename()).string());
  }

  fs::path root_, input_;
};

// Makes twelve runs per case, four for each of the three policies. The run with one thread and no
// QAV_KERNELS setting is the reference: the other three are compared with it byte for byte, and
// only its digest is looked up in the table.
TEST_P(GoldenOutputTest, OutputBytesAreTheOnesInTheTable) {
  const GoldenCase& c = GetParam();
  for (int p = 0; p < 3; ++p) {
    const char* policy = kPolicies[p];
    const Bytes bytes = stamp(std::string(policy) + "-simd-1", policy, "1", {});
    // The output must be as long as the input, frame for frame. A wrong length ends the whole
    // case, so the remaining policies are not tried.
    ASSERT_EQ(bytes.size(), size_t(c.frameBytes) * c.frames) << policy;
    struct Variant {
      const char* label;
      const char* threads;
      test::Environment env;
    };
    // Together with the reference these complete the two by two grid of kernels and thread counts.
    const Variant others[] = {{"simd-3", "3", {}},
                              {"plain-1", "1", {"QAV_KERNELS=plain"}},
                              {"plain-3", "3", {"QAV_KERNELS=plain"}}};
    for (const Variant& v : others) {
      // Comparing inside EXPECT_TRUE keeps the contents of the buffers out of the failure message.
      EXPECT_TRUE(stamp(std::string(policy) + "-" + v.label, policy, v.threads, v.env) == bytes)
          << policy << ": the " << v.label << " output differs from simd-1 (kernels or threads changed the bytes)";
    }
    const std::string digest = sha256Of(bytes);
    // Catches a run that merely copies its input, even if that digest had been put in the table as
    // the expected output.
    EXPECT_NE(digest, c.input) << policy << ": nothing was stamped";
    EXPECT_EQ(digest, c.output[p]) << c.name << " under " << policy << " now gives " << digest
                                   << "; if the change is intended, put it in the table and say why";
  }
}

// These two lists must stay above kCases: objects in one source file are initialised from top to
// bottom, and the rows copy the lists while the table is being built.
const std::vector<std::string> kDateOnly;
const std::vector<std::string> kDateAndTime = {"--time"};

// clang-format off
const GoldenCase kCases[] = {
  {"pal_ildct", "encode-pal-ildct.dv", fixture::kPalFrameBytes, 2, kClean, {}, kDateOnly,
   "0856143a5f07a3215a89f0812628c3603cf625594ad47a5f82f5dcf214f6dd9c",
   {"e7645a18860706adc891705f54abc37df940d579de69eea146cdaba8d5881010",
    "7ec538ee7925d3bbfddf16bbd3383a5ae90715962e79b1df5852bf7877cd36a7",
    "77ad05fe6805f1bcda41f4fe5453d64dc89d2f90c1235aa23f3fca8b51286baf"}},
  {"pal_detail", "encode-pal-detail.dv", fixture::kPalFrameBytes, 2, kClean, {}, kDateOnly,
   "3c857ca78d346af280c31eb106c99fb2baf2ecd71f8ec2b0ab462d6a95631609",
   {"bb6bbcf1c1f66a24053741d0df25ccf99e148f0f641bc6049bbc9c9b591bb3b1",
    "14aab3ca72a20cd79b0a66a1d05a2c35f081d0e1dbfee7505164587a3687075e",
    "d23db0e0fefa84af9d5b7f78c1b0e9a83029345a29f21addfc351414c893cfed"}},
  {"pal_noise", "encode-pal-noise.dv", fixture::kPalFrameBytes, 2, kClean, {}, kDateOnly,
   "fc86d9abd8cf4ac8aeb13f872175f29506933d290bd9075e318f94f23d37bb89",
   {"0f15bed1c970823227fd7b810bdbb3b12027cba1ed47e8fa08c85b83a7b99172",
    "7fc860fe0a00de5b9baaafa4ad63e10070071d29e87d565c3d4157c2c9e71cf9",
    "c27139744907d6b649398fa773579603831451cb86bebdfb17b9b954c8e1ce62"}},
  {"pal_testsrc_date_time", "pal.dv", fixture::kPalFrameBytes, 3, kClean, {}, kDateAndTime,
   "0a1557dc773f57148a895e16262c251c74e318230ac28c75862e5fdb24b2c0b7",
   {"590df4dce33c1af99ede9f7c7d4c0a378d61d2fe06e77574a780bd9cc07300e9",
    "ec784aa1d01bc2e351ee8c480cf44528bb9de182bcad69bd98020225abff98aa",
    "59c022cd376b9da10eb8148a5f12304c05d1983ff4e3c8166984a8ef596078e7"}},
  {"ntsc_ildct", "encode-ntsc-ildct.dv", fixture::kNtscFrameBytes, 2, kClean, {}, kDateOnly,
   "393261fa0482f7171cdf7aec26399b56f24d4171ffae8ca9fb83ea5e0c412164",
   {"4dce80592f9a4b2b2e81b67a272d4770cb4d4409b828bebc139dad6d26b2eda3",
    "36f92cf76260dc80a1041a1ceee5f9ac8ecc869d3e1f7eec5684b74d3aea063b",
    "a9329ef39c17eb0fe045774a77f5becdcd262d13572bd994c980392fb94fb2d8"}},
  {"ntsc_detail", "encode-ntsc-detail.dv", fixture::kNtscFrameBytes, 2, kClean, {}, kDateOnly,
   "10d7750379dc908d989a71dea62f056ac86cae8f9b52ee6f309eff8e9c1490de",
   {"3f8dbbdacc26050b89a025c771653bc8d617cf750c59e02c8ae5d7cb47ffc880",
    "c42f4ba3d2eabda8655a3ad6540a3a98b284718cc932bfd65676fe6c19811558",
    "f5bab624f374af982498aa90db4f88e1211f6f3f14ab30bdc82cd7a79d6a07bd"}},
  {"ntsc_noise", "encode-ntsc-noise.dv", fixture::kNtscFrameBytes, 2, kClean, {}, kDateOnly,
   "d066ee365790cd39b2f7c52d2936d2cc3a0646ddbdd341eab52e5b818bfc1932",
   {"4cbe404d9120100fdf06638981a8409ec859cf43f62b057ef7b6e6f269595f3b",
    "8470b40afb4818caaed3e23b00d3fb145217f8637408c0aa5dee23046a662b80",
    "20c8d2011ee59d73f88e320b096c4f9ff8375e95869cde211f7b5266940a3b90"}},
  {"ntsc_testsrc_date_time", "ntsc.dv", fixture::kNtscFrameBytes, 3, kClean, {}, kDateAndTime,
   "34979b5a0c6eee402ccb656a845457db9939f44f63b2264ea50e6650c6968baa",
   {"2bd6e65cc9bc61157e65352081fffb04162c5a4a326430045f2b52f7a1496dd9",
    "6114a50ac01595e7393c6752bb17040b542cb08ca952c8bb58c2f0b1e7e3a110",
    "e949ea8486feb3da096e0f20bed245713d5d3fed6b2f4d87cb68029de7c134de"}},
  {"pal_ildct_zeroed", "encode-pal-ildct.dv", fixture::kPalFrameBytes, 2, kDamaged, TapeDamage::ZeroedPayload, kDateOnly,
   "f4ef509ebe3e0d80e691bfdf0b111877e320ee29b93d1bc382f3e5f6e21bc903",
   {"cccae6075d4cf173749708cdade0eab8c0a4c560472ca817854c63944cfa9c0c",
    "89ec93d861153c1b8a69c1db252b002c9488671e7badca678f004a413a87f39b",
    "27cda51c7c9649f1d9d94db052acb34434be908276e10eddc6bd4335188419fd"}},
  {"pal_ildct_flipped_bits", "encode-pal-ildct.dv", fixture::kPalFrameBytes, 2, kDamaged, TapeDamage::FlippedBits, kDateOnly,
   "f45786c35e34a4d7b7258b4b30aa49feef173860ad42ca20cb767f004845cb51",
   {"e4a13ddfd9ece7ace5c69018b567683478b94b68078431607e6c232d971afc49",
    "640ceb7c2a62d3729601f86ab8ff3cd41ac4bd52a9d8fbdd454afaa5eda6eac6",
    "6b7ca6babd600aad1ad250ab039b86af0f61c4ffe9200cc14e2bdf220f5e35b2"}},
  {"pal_ildct_random_payload", "encode-pal-ildct.dv", fixture::kPalFrameBytes, 2, kDamaged, TapeDamage::RandomPayload, kDateOnly,
   "1536d59b3e74bf623fca269d07da0fdbf909aeaf9e90e93b032b2bbbe10b2630",
   {"2723e593ddd29bae20cc339eab230316c01fa7cb05908f81117d567f8d0480b8",
    "d4e8c26fe5341a4a50c1ad8cec6278d696e4f14e0f71ba734eaeb1e50aadf023",
    "54484247012bee9b6269fa32c6140eea6d91fb822e5c7c23d5ae101c610e4c8a"}},
  {"pal_ildct_previous_frame", "encode-pal-ildct.dv", fixture::kPalFrameBytes, 2, kDamaged, TapeDamage::PreviousFrame, kDateOnly,
   "31112c60aec327b6d7c179123b3c9ea2404e74b984ff9188b7c48eec990455d6",
   {"6b0644513e403dc5fde591eacc309e81475860ae7d8d656bea562941b1d71897",
    "364b748fa916e5b1032207c9d64daad4a3f520e2364a0869102476fd13b30a48",
    "bacdc79963b67f8b30609569deb05dea9148b90c6d5a21e35f1409c611c474d0"}},
  {"pal_ildct_head_clog", "encode-pal-ildct.dv", fixture::kPalFrameBytes, 2, kDamaged, TapeDamage::HeadClog, kDateOnly,
   "27aceb707ec52887a31da056a3d593b426cd5adedc6b3857f543d370b72c06f5",
   {"504bfba05625f1054f4b5f014ab084b3a13bc2cf96f0024957d2966720a320ed",
    "504bfba05625f1054f4b5f014ab084b3a13bc2cf96f0024957d2966720a320ed",
    "504bfba05625f1054f4b5f014ab084b3a13bc2cf96f0024957d2966720a320ed"}},
  {"ntsc_ildct_zeroed", "encode-ntsc-ildct.dv", fixture::kNtscFrameBytes, 2, kDamaged, TapeDamage::ZeroedPayload, kDateOnly,
   "7f3fba9f4aca679dc1e79e0651c7052f65c5b8d775bca2aa4178efb56b2928d9",
   {"99bf0c344fa0c821b04e91b9cb4e531f091cc4a6c30e51ea59524525f2bf2216",
    "0ddb8557b1b409ea4cb8025b43c65541dc8128f39b0d3bfa68d515d7b8a90bac",
    "ade9091f7ea21627546f81238abe8ed9148e87e0124390c5814ab586299dae9e"}},
  {"ntsc_ildct_flipped_bits", "encode-ntsc-ildct.dv", fixture::kNtscFrameBytes, 2, kDamaged, TapeDamage::FlippedBits, kDateOnly,
   "4ae37b1129fb11b6edb06d357babff3f0288d3bbbd3252d16f80d11ef86c9848",
   {"9fc58126151b53eec20b5e83019dbb2d38a5d02a72765fdac5c161e1716d55c7",
    "a7b1172e48b6a3b693e4ae8dd5130aba5ea1aefc7880b0ef0b9bd533e6458a6a",
    "8b667a1cb6d9d35667f5e6167e4631ff9aca71438307f806e1fc6bb52d20bda2"}},
  {"ntsc_ildct_random_payload", "encode-ntsc-ildct.dv", fixture::kNtscFrameBytes, 2, kDamaged, TapeDamage::RandomPayload, kDateOnly,
   "0287331aad0bdbaba0f92a7d21bd5089c0beeb942df912a74272db606c883101",
   {"ce0d0600194eafd47020144d2eb6a2248806550d927c974aea10555f1f0236cc",
    "507994af07d9831d3bc71f37b73567ebbebf8f24ad476399e2017c4a90c36771",
    "887680047ddb48ab2509d639bd4578aca308e1601418a4d5756fe6ac672cbca9"}},
  {"ntsc_ildct_previous_frame", "encode-ntsc-ildct.dv", fixture::kNtscFrameBytes, 2, kDamaged, TapeDamage::PreviousFrame, kDateOnly,
   "5f56c3f09de30a05562bf196059314b0bf1a6a456f5105b19231fe865699f511",
   {"a418d873a5e388cfdb3ce1fe76ac9e81483341929ac490da02556e7d8b4f4a3b",
    "22df50c7595f5489d8431fac35641c135f6428a41bc430b10fe976102175bdc7",
    "1b0e532f2215b3c97f1080860c6ab154db0d6cef1b3634749c67a4f8d989013d"}},
  {"ntsc_ildct_head_clog", "encode-ntsc-ildct.dv", fixture::kNtscFrameBytes, 2, kDamaged, TapeDamage::HeadClog, kDateOnly,
   "8665d6ab3e6748aab8a1c190b5311d793884e07fe71a0d3b2c713db0be307e8a",
   {"139fc9f70f48d732d095e8d3e133c67437bb5bf45ccc8884050984fa1bd2cbdf",
    "139fc9f70f48d732d095e8d3e133c67437bb5bf45ccc8884050984fa1bd2cbdf",
    "139fc9f70f48d732d095e8d3e133c67437bb5bf45ccc8884050984fa1bd2cbdf"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Clips, GoldenOutputTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qav
