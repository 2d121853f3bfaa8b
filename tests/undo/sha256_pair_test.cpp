// SPDX-License-Identifier: GPL-3.0-or-later
// Sha256Pair against OpenSSL's one-shot SHA-256 of each whole stream, on each
// path (SHA-NI kernels, plain kernels, OpenSSL contexts, the automatic
// choice): the standard test messages,
// then random streams fed in random pieces with random differing stretches.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "undo/sha256_pair.h"

namespace qav {

const char* nameOf(Sha256PairPath path) {
  static const char* const kNames[] = {"automatic", "shaNi", "plain", "openSsl"};
  return kNames[static_cast<int>(path)];
}

// Test names and failure messages show the path by name.
void PrintTo(Sha256PairPath path, std::ostream* out) { *out << nameOf(path); }

namespace {

using Bytes = std::vector<uint8_t>;

std::string opensslHex(const Bytes& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) text += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
  return text;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Feeds both streams in pieces of 1..maxPiece bytes. Half the pieces equal in
// both go in once, through the same pointer, as a caller passes the bytes it
// did not change.
Sha256Pair::HexDigests hashInPieces(Sha256Pair& pair, const Bytes& first, const Bytes& second, size_t maxPiece,
                                    std::mt19937& rng) {
  std::uniform_int_distribution<size_t> piece(1, std::max<size_t>(maxPiece, 1));
  for (size_t at = 0; at < first.size();) {
    const size_t n = std::min(piece(rng), first.size() - at);
    const uint8_t* one = first.data() + at;
    const uint8_t* other = second.data() + at;
    const bool once = std::equal(one, one + n, other) && rng() % 2 == 0;
    pair.update(one, once ? one : other, n);
    at += n;
  }
  return pair.hexDigests();
}

// Random bytes, and a copy with random differing stretches that start and
// end anywhere (also inside a 64-byte block).
struct StreamPair {
  Bytes first, second;
};

StreamPair randomStreams(size_t size, int stretches, size_t maxStretch, std::mt19937& rng) {
  StreamPair s;
  s.first.resize(size);
  for (uint8_t& b : s.first) b = static_cast<uint8_t>(rng());
  s.second = s.first;
  if (size == 0) return s;
  std::uniform_int_distribution<size_t> start(0, size - 1), length(1, maxStretch);
  for (int i = 0; i < stretches; ++i) {
    const size_t from = start(rng), to = std::min(size, from + length(rng));
    for (size_t k = from; k < to; ++k) s.second[k] = static_cast<uint8_t>(s.first[k] ^ (1 + rng() % 255));
  }
  return s;
}

std::string pathName(const ::testing::TestParamInfo<Sha256PairPath>& info) { return nameOf(info.param); }

class Sha256PairTest : public ::testing::TestWithParam<Sha256PairPath> {
 protected:
  void SetUp() override {
    if (GetParam() == Sha256PairPath::shaNi && shaNiSha256PairKernels() == nullptr) {
      GTEST_SKIP() << "this processor or build has no SHA extensions";
    }
  }
};

TEST_P(Sha256PairTest, StandardMessagesOnBothStreams) {
  const std::vector<Bytes> messages = {
      {},
      bytesOf("abc"),
      bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
      bytesOf("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
              "nopqrstu"),
      Bytes(1000000, 'a'),
  };
  Sha256Pair pair(GetParam());
  std::mt19937 rng(1);
  for (const Bytes& message : messages) {
    SCOPED_TRACE(message.size());
    const std::string expected = opensslHex(message);
    pair.update(message.data(), message.size());
    const Sha256Pair::HexDigests whole = pair.hexDigests();
    EXPECT_EQ(whole.first, expected);
    EXPECT_EQ(whole.second, expected);
    // A copy: different pointers to equal bytes, in pieces.
    const Sha256Pair::HexDigests pieces = hashInPieces(pair, message, Bytes(message), 100, rng);
    EXPECT_EQ(pieces.first, expected);
    EXPECT_EQ(pieces.second, expected);
  }
}

TEST_P(Sha256PairTest, RandomStreamsInRandomPieces) {
  Sha256Pair pair(GetParam());  // one pair throughout: each digest starts it again
  std::mt19937 rng(7);
  const size_t maxPieces[] = {1, 63, 64, 65, 500, 6000};
  for (int trial = 0; trial < 300; ++trial) {
    const size_t size = rng() % 5001;
    const int stretches = trial % 4 == 0 ? 0 : static_cast<int>(1 + rng() % 8);
    const StreamPair s = randomStreams(size, stretches, 200, rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(size) + " bytes");
    const Sha256Pair::HexDigests got = hashInPieces(pair, s.first, s.second, maxPieces[trial % 6], rng);
    EXPECT_EQ(got.first, opensslHex(s.first));
    EXPECT_EQ(got.second, opensslHex(s.second));
  }
}

// Stamped-clip proportions: 400-byte stretches about every 2.4 KB, pieces of
// up to a megabyte.
TEST_P(Sha256PairTest, MegabyteStreams) {
  Sha256Pair pair(GetParam());
  std::mt19937 rng(11);
  for (size_t size : {size_t{3} << 20, (size_t{5} << 20) + 37}) {
    const StreamPair s = randomStreams(size, static_cast<int>(size / 2400), 400, rng);
    const Sha256Pair::HexDigests got = hashInPieces(pair, s.first, s.second, size_t{1} << 20, rng);
    EXPECT_EQ(got.first, opensslHex(s.first));
    EXPECT_EQ(got.second, opensslHex(s.second));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Sha256PairTest,
                         ::testing::Values(Sha256PairPath::automatic, Sha256PairPath::shaNi, Sha256PairPath::plain,
                                           Sha256PairPath::openSsl),
                         pathName);

}  // namespace
}  // namespace qav
