// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding of one video segment into quantised coefficients: each block's
// own area first, then the spare space of its macroblock, then the spare
// space of the whole segment, with codes that may be split between areas.

#include <cstring>

#include "dv/bit_reader.h"
#include "dv/block_code_list_bits.h"
#include "dv/codec_tables.h"
#include "dv/segment_codec.h"
#include "dv/video_system.h"
#include "dv/vlc.h"

namespace qav {
namespace {

enum class BlockOutcome { Complete, NoSpareSpace, Error };
enum class JoinOutcome { Found, NothingFound, Error };

class SegmentDecoder {
 public:
  SegmentDecoder(VideoSegmentRecord& record, const uint8_t* bytes, SegmentPasses passes)
      : rec_(record), passes_(passes) {
    reader_.start(bytes);
  }

  int run() {
    for (int i = 0; i < kMacroblocksPerSegment; ++i) readMacroblock(i);
    // pass 2: spare space of each macroblock
    bool errorSeen = false;
    for (int i = 0; i < kMacroblocksPerSegment; ++i) {
      MacroblockRecord& mb = rec_.macroblocks[i];
      if (mb.completeBlocks == kBlocksPerMacroblock || mb.invalidCode) continue;
      if (continueMacroblock(2, i) == BlockOutcome::Error) errorSeen = true;
    }
    if (errorSeen || passes_ == SegmentPasses::OwnBlocks) return noteUnfinishedBlocks(0);
    // pass 3: spare space of the whole segment
    for (int i = 0; i < kMacroblocksPerSegment; ++i) {
      if (rec_.macroblocks[i].completeBlocks == kBlocksPerMacroblock) continue;
      switch (continueMacroblock(3, i)) {
        case BlockOutcome::Complete: break;
        case BlockOutcome::NoSpareSpace: return noteUnfinishedBlocks(0);
        case BlockOutcome::Error: return noteUnfinishedBlocks(-1);
      }
    }
    return noteUnfinishedBlocks(0);
  }

 private:
  // pass 1: each block's own area
  void readMacroblock(int i) {
    MacroblockRecord& mb = rec_.macroblocks[i];
    const int base = kMacroblockBits * i;
    const int rows = rec_.videoSystem->superBlockRows;
    reader_.seek(base + kQnoBit - 4);
    const uint32_t staQno = reader_.read(8);
    mb.sta = static_cast<int>(staQno >> 4);    // STA
    mb.qno = static_cast<int>(staQno & 0xF);   // QNO
    mb.damage = mb.sta != 0 ? kDamageSta : 0;
    mb.ownBlockDamage = 0;
    mb.spillsOut = false;
    mb.holdsSpill = false;
    mb.superBlockRow = (rec_.sequence + kSuperBlockRowShift[i]) % rows;
    mb.superBlockColumn = kSuperBlockColumnOf[i];
    mb.macroblockNumber = rec_.segment;
    mb.invalidCode = false;
    mb.completeBlocks = 0;
    for (int b = 0; b < kBlocksPerMacroblock; ++b) {
      BlockRecord& blk = mb.blocks[b];
      reader_.seek(base + kBlockAreaStart[b]);
      int dc = static_cast<int>(reader_.read(9));  // DC, 9-bit two's complement
      if (dc > 255) dc -= 512;
      // In 16-byte pieces: a few vector stores, where the compiler makes
      // one clear of the block a string instruction, slow to start.
      for (int k = 0; k < 64; k += 8) std::memset(blk.coeff + k, 0, sizeof(int16_t) * 8);
      blk.coeff[0] = static_cast<int16_t>(dc);
      blk.dctMode = static_cast<int>(reader_.read(1));      // DCT mode
      blk.classNumber = static_cast<int>(reader_.read(2));  // class number
      blk.scanCursor = 1;
      blk.bitPos = base + kBlockAcStart[b];
      blk.bitEnd = base + kBlockAcEnd[b];
      blk.complete = false;
      blk.spillMark = false;
      blk.codeCount = 0;
      blk.codeBits[0] = 0;  // the empty string
      readOwnArea(mb, blk);
    }
  }

  // The codes of the block's own area, then what ended them.
  void readOwnArea(MacroblockRecord& mb, BlockRecord& blk) {
    const uint32_t next16 = readCodesWithinArea(blk, blk);
    const VlcDecodeResult r = vlcDecode(next16, blk.bitEnd - blk.bitPos);
    switch (r.kind) {
      case VlcKind::Eob:
        blk.bitPos += kEobBits;
        finish(mb, blk);
        break;
      case VlcKind::Code:  // its run passes the block's end
        blk.bitPos += r.length;
        blk.scanCursor += r.run;
        mb.invalidCode = true;
        noteDamage(mb, kDamageRunPastEnd, true);
        break;
      case VlcKind::Invalid:
        mb.invalidCode = true;
        noteDamage(mb, kDamageInvalidCode, true);
        break;
      case VlcKind::NeedMoreBits:  // the code continues in spare space
        break;
    }
  }

  // Passes 2 and 3 for the incomplete blocks of macroblock i, in order; the
  // first block that cannot finish ends the macroblock's turn.
  BlockOutcome continueMacroblock(int pass, int i) {
    MacroblockRecord& mb = rec_.macroblocks[i];
    for (BlockRecord& blk : mb.blocks) {
      if (blk.complete) continue;
      const BlockOutcome outcome = continueBlock(pass, i, blk);
      if (outcome != BlockOutcome::Complete) return outcome;
    }
    return BlockOutcome::Complete;
  }

  BlockOutcome continueBlock(int pass, int i, BlockRecord& blk) {
    MacroblockRecord& mb = rec_.macroblocks[i];
    BlockRecord* source = &blk;
    reader_.seek(blk.bitPos);
    for (;;) {
      // What ended the codes within the area, or a code joined from
      // pushed-back bits.
      const uint32_t next16 = reader_.hasPushedBack() ? reader_.peek16() : readCodesWithinArea(blk, *source);
      const VlcDecodeResult r = vlcDecode(next16, source->bitEnd - source->bitPos);
      switch (r.kind) {
        case VlcKind::Code:
          consume(*source, r.length);
          if (!store(blk, r, next16)) return fail(mb, kDamageRunPastEnd, pass);
          break;
        case VlcKind::Eob:
          consume(*source, kEobBits);
          finish(mb, blk);
          return BlockOutcome::Complete;
        case VlcKind::Invalid:
          return fail(mb, kDamageInvalidCode, pass);
        case VlcKind::NeedMoreBits: {
          mark(*source);
          BlockRecord* spare = nullptr;
          switch (join(pass, i, *source, spare)) {
            case JoinOutcome::Found:
              source = spare;
              if (pass == 3) noteSpill(mb, *spare);
              break;
            case JoinOutcome::NothingFound: return BlockOutcome::NoSpareSpace;
            case JoinOutcome::Error: return fail(mb, kDamageInvalidCode, pass);
          }
          break;
        }
      }
    }
  }

  // Places the codes that lie wholly within area from area.bitPos on, and
  // leaves the reader after them (any bits pushed back are dropped). It
  // stops before anything else, which the caller decodes again: EOB, a code
  // that continues elsewhere, an invalid code, a run past the block's end.
  // The codes' bits go to the block's string as one run. Returns the next
  // 16 bits after them (what the reader's peek16 would return).
  uint32_t readCodesWithinArea(BlockRecord& blk, BlockRecord& area) {
    const int start = area.bitPos;
    const int stringStart = blk.codeCount > 0 ? blk.codeEnd[blk.codeCount - 1] : 0;
    const AreaStop stop = placeCodes(reader_.bytes(), start, area.bitEnd, stringStart - start, blk);
    int stringEnd = stringStart;
    appendByteRun(blk.codeBits, stringEnd, reader_.bytes(), start, stop.pos - start);
    area.bitPos = stop.pos;
    reader_.seek(stop.pos);
    return stop.next16;
  }

  // Where placeCodes stopped, and the 16 bits from there on.
  struct AreaStop {
    int pos;
    uint32_t next16;
  };

  // The loop of readCodesWithinArea, from segment position pos to end;
  // returns the position after the last code placed and the bits there. A function of its
  // own, kept out of the caller, so that its state stays in registers. The
  // codes are read through a window of 64 bits held in a register: each
  // code costs shifts, where a load would lengthen the chain from one code's
  // length to the next code's bits. Positions are counted in the block's
  // string (toString turns a segment position into one there), the one the
  // code ends are stored in. The block's cursor is kept in locals, as the
  // byte stores of the code positions may alias its fields.
  __attribute__((noinline)) static AreaStop placeCodes(const uint8_t* bytes, int pos, int end, int toString,
                                                  BlockRecord& blk) {
    using namespace vlc_detail;
    int cursor = blk.scanCursor;
    int count = blk.codeCount;
    const uint8_t* toNatural = kScanToNatural[blk.dctMode];
    int at = toString + pos;  // in the string
    const int atEnd = toString + end;
    // The window is kept shifted to the position, so that the next code's
    // bits are one shift of a code's length away from the last code's entry.
    int used = pos & 7;  // bits the window was shifted by since its load
    uint64_t window = loadWindow(bytes, pos) << used;
    for (;;) {
      const uint32_t next16 = static_cast<uint32_t>(window >> 48);
      // A plain table code's entry holds its signed value, so the loop needs
      // neither the kinds nor the sign bit; the escapes (and what ends the
      // loop) are decoded in full.
      const LookupEntry e = lookupCode(next16);
      int length = entryLength(e);
      int position = cursor + entryRun(e);
      int amplitude = entryAmplitude(e);
      if ((e & kKindMask) != 0 || ((atEnd - at - length) | (kLastScanPosition - position)) < 0) {
        if ((e & kKindMask) == 0) return stopAt(blk, cursor, count, at - toString, next16);
        const VlcDecodeResult r = vlcDecode(next16, atEnd - at);
        if (r.kind != VlcKind::Code || cursor + r.run > kLastScanPosition) {
          return stopAt(blk, cursor, count, at - toString, next16);
        }
        length = r.length;
        position = cursor + r.run;
        amplitude = r.amplitude;
      }
      at += length;
      blk.coeff[toNatural[position]] = static_cast<int16_t>(amplitude);
      blk.codePosition[count] = static_cast<uint8_t>(position);
      blk.codeEnd[count] = static_cast<uint16_t>(at);
      ++count;
      cursor = position + 1;
      used += length;
      window <<= length;
      if (used > 48) {  // fewer than 16 bits left in the window
        pos = at - toString;
        used = pos & 7;
        window = loadWindow(bytes, pos) << used;
      }
    }
  }

  static AreaStop stopAt(BlockRecord& blk, int cursor, int count, int pos, uint32_t next16) {
    blk.scanCursor = cursor;
    blk.codeCount = count;
    return AreaStop{pos, next16};
  }

  // The 64 bits from pos's byte on. pos is at most the segment's end, and
  // 8 bytes of zeros follow the segment's bytes.
  static uint64_t loadWindow(const uint8_t* bytes, int pos) {
    uint64_t v;
    std::memcpy(&v, bytes + (pos >> 3), sizeof v);
    return bigEndian64(v);
  }

  // Finds where the code that starts in [source.bitPos, source.bitEnd)
  // continues. On success the reader holds the code's leading bits in front
  // of the spare block's data, and the spare block's bitPos counts them.
  JoinOutcome join(int pass, int i, BlockRecord& source, BlockRecord*& spare) {
    int leftoverBits = source.bitEnd - source.bitPos;
    uint32_t leftover = reader_.read(leftoverBits);
    for (;;) {
      spare = findSpareArea(pass, i);
      if (spare == nullptr) {
        clearSpillMarks(false);
        return JoinOutcome::NothingFound;
      }
      mark(*spare);
      const int spareBits = spare->bitEnd - spare->bitPos;
      reader_.seek(spare->bitPos);
      reader_.pushBack(leftover, leftoverBits);
      const VlcDecodeResult r = vlcDecode(reader_.peek16(), spareBits + leftoverBits);
      switch (r.kind) {
        case VlcKind::Code:
        case VlcKind::Eob: {
          const int spareStart = spare->bitPos;
          clearSpillMarks(true);
          spare->bitPos = spareStart - leftoverBits;
          return JoinOutcome::Found;
        }
        case VlcKind::NeedMoreBits:
          // The whole spare area belongs to the code as well.
          leftover = reader_.read(leftoverBits + spareBits);
          leftoverBits += spareBits;
          break;
        case VlcKind::Invalid:
          clearSpillMarks(false);
          return JoinOutcome::Error;
      }
    }
  }

  BlockRecord* findSpareArea(int pass, int i) {
    if (BlockRecord* b = spareAreaOf(rec_.macroblocks[i])) return b;
    if (pass < 3) return nullptr;
    for (MacroblockRecord& mb : rec_.macroblocks) {
      if (mb.completeBlocks != kBlocksPerMacroblock) continue;
      if (BlockRecord* b = spareAreaOf(mb)) return b;
    }
    return nullptr;
  }

  // A third-pass join whose spare area lies in another macroblock's DIF block.
  void noteSpill(MacroblockRecord& mb, const BlockRecord& spare) {
    if (&spare >= mb.blocks && &spare < mb.blocks + kBlocksPerMacroblock) return;
    for (MacroblockRecord& other : rec_.macroblocks) {
      if (&spare >= other.blocks && &spare < other.blocks + kBlocksPerMacroblock) other.holdsSpill = true;
    }
    mb.spillsOut = true;
  }

  static BlockRecord* spareAreaOf(MacroblockRecord& mb) {
    for (BlockRecord& b : mb.blocks) {
      if (b.complete && b.bitPos < b.bitEnd && !b.spillMark) return &b;
    }
    return nullptr;
  }

  // Marks an area a code being joined runs through; the marked ones are
  // listed, so that clearing does not walk every block of the segment.
  void mark(BlockRecord& b) {
    if (b.spillMark) return;
    b.spillMark = true;
    marked_[markedCount_++] = &b;
  }

  // Clears every mark; with usedUp, the marked areas are also spent.
  void clearSpillMarks(bool usedUp) {
    for (int k = 0; k < markedCount_; ++k) {
      BlockRecord& b = *marked_[k];
      if (usedUp) b.bitPos = b.bitEnd;
      b.spillMark = false;
    }
    markedCount_ = 0;
  }

  void consume(BlockRecord& area, int bits) {
    reader_.skip(bits);
    area.bitPos += bits;
  }

  // Places a decoded (run, amplitude) at the block's scan cursor and notes
  // where its code ends in the block's string; false when the run passes the
  // block's end.
  static bool place(BlockRecord& blk, const uint8_t* toNatural, int& cursor, int& count, const VlcDecodeResult& r,
                    int codeEnd) {
    cursor += r.run;
    if (cursor > kLastScanPosition) return false;
    blk.coeff[toNatural[cursor]] = static_cast<int16_t>(r.amplitude);
    blk.codePosition[count] = static_cast<uint8_t>(cursor);
    blk.codeEnd[count] = static_cast<uint16_t>(codeEnd);
    ++count;
    ++cursor;
    return true;
  }

  // A code read on its own (one joined from bits in two areas): placed, and
  // its bits (the top of next16) appended to the block's string.
  static bool store(BlockRecord& blk, const VlcDecodeResult& r, uint32_t next16) {
    int stringEnd = blk.codeCount > 0 ? blk.codeEnd[blk.codeCount - 1] : 0;
    const int start = stringEnd;
    if (!place(blk, kScanToNatural[blk.dctMode], blk.scanCursor, blk.codeCount, r, start + r.length)) return false;
    appendBits(blk.codeBits, stringEnd, (next16 & 0xFFFF) >> (16 - r.length), r.length);
    return true;
  }

  // The damage record is kept where the errors are found anyway, off the
  // loops that read sound codes.
  static void noteDamage(MacroblockRecord& mb, DamageKind kind, bool inOwnBlock) {
    mb.damage |= kind;
    if (inOwnBlock) mb.ownBlockDamage |= kind;
  }

  // A code error in pass 2 (which reads the macroblock's own DIF block only)
  // or pass 3.
  static BlockOutcome fail(MacroblockRecord& mb, DamageKind kind, int pass) {
    noteDamage(mb, kind, pass == 2);
    return BlockOutcome::Error;
  }

  // Every block still without its EOB when decoding ends lost the rest of its
  // codes: a sound segment completes each block.
  int noteUnfinishedBlocks(int result) {
    for (MacroblockRecord& mb : rec_.macroblocks) {
      if (mb.completeBlocks != kBlocksPerMacroblock) mb.damage |= kDamageNoEob;
    }
    return result;
  }

  static void finish(MacroblockRecord& mb, BlockRecord& blk) {
    blk.scanCursor = 64;
    blk.complete = true;
    mb.completeBlocks += 1;
  }

  VideoSegmentRecord& rec_;
  const SegmentPasses passes_;
  SegmentBitReader reader_;
  BlockRecord* marked_[kMacroblocksPerSegment * kBlocksPerMacroblock];  // the areas with spillMark set
  int markedCount_ = 0;
};

}  // namespace

const char* damageKindName(DamageKind kind) {
  switch (kind) {
    case kDamageSta: return "sta";
    case kDamageInvalidCode: return "invalid code";
    case kDamageRunPastEnd: return "run past end";
    case kDamageNoEob: return "no EOB";
  }
  return "";
}

int decodeSegment(VideoSegmentRecord& record, const uint8_t* segmentBytes, SegmentPasses passes) {
  initCodecTables();
  return SegmentDecoder(record, segmentBytes, passes).run();
}

}  // namespace qav
